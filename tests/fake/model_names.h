// Lists of names the model keeps as the items of one context (aliases,
// addresses, removed headers, subscribers): listed, added and removed.
#pragma once

#include <strings.h>

#include "fake/model.h"

namespace fake {

// The reply to a LIST command: the title, one name a line, the status.
inline std::string names_reply(Model &m, const std::string &path, const std::string &title, const Request &r)
{
    std::string out = title + "\r\n";
    for (const Settings::Item &i : m.context(path).items)
        out += i.key + "\r\n";
    return out + r.ok();
}

// Adds or removes a name (compared without regard to case); a name added
// twice or removed while missing is refused.
inline std::string change_names(Model &m, const std::string &path, bool add, const std::string &name,
                                const Request &r)
{
    Settings &names = m.context(path);
    auto it = names.items.begin();
    while (it != names.items.end() && strcasecmp(it->key.c_str(), name.c_str()) != 0)
        ++it;
    if (add) {
        if (it != names.items.end())
            return r.err("'" + name + "' already exists");
        names.items.push_back({name, "", true});
    } else {
        if (it == names.items.end())
            return r.err("'" + name + "' does not exist");
        names.items.erase(it);
    }
    return r.ok();
}

} // namespace fake
