// Pieces the model's services share for objects that live as child contexts
// keyed by a value of theirs (a priority, an address, a name): the context
// an ADD or UPDATE enters, the listing of the keys, and the REMOVE and
// SET priority of objects keyed by their priority.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"

namespace fake {

// A context a fixed command enters below the context named `parent`.
inline ContextRule plain_context(const std::string &pattern, const std::string &prompt, const std::string &parent) {
    ContextRule r;
    r.pattern = pattern;
    r.prompt = prompt;
    r.parent = parent;
    return r;
}

// A kind of keyed object: what ADD and UPDATE of one look like and do.
struct KeyedObject {
    std::string pattern;   // after ADD or UPDATE; its first group is the key
    std::string add_extra; // what ADD takes after the key, if anything
    std::string prompt, key, title;
    std::string parent = "+";
    bool parent_commit = false;
    // The object as the server's errors name it ("Rule with priority 10").
    std::function<std::string(const std::string &key)> named;
    // A refusal that comes before the object's existence is looked at; empty
    // to go on.  May be empty.
    std::function<std::string(Model &, const std::string &path, const std::vector<std::string> &g, bool add)>
        refuse;
    // The settings an added object starts with.
    std::function<void(Settings &, const std::vector<std::string> &g)> defaults;
    // The key marker and the setting the key follows once a commit changed
    // it; none where the marker is empty.
    std::string marker, follows;
    std::string renamed_by; // as in ContextRule
};

// An object keyed by its priority: "ADD|UPDATE <word> priority N" enters
// it as "<prompt>:N" below the context named `parent`; a commit that
// changed its priority moves it.
inline KeyedObject priority_keyed(const std::string &word, const std::string &prompt, const std::string &parent) {
    KeyedObject o;
    o.pattern = R"(\s+)" + word + R"(\s+priority\s+(-?[0-9]+))";
    o.prompt = prompt;
    o.key = prompt + ":$1";
    o.parent = parent;
    o.title = "general parameters for the " + prompt + ": $1:";
    o.marker = "/" + prompt + ":";
    o.follows = "priority";
    return o;
}

// The context rule of ADD (`add`) or UPDATE of such an object: ADD refuses
// one that exists, UPDATE one that does not.
inline ContextRule keyed_rule(const KeyedObject &o, bool add) {
    ContextRule r;
    r.pattern = std::string(add ? "ADD" : "UPDATE") + o.pattern + (add ? o.add_extra : std::string());
    r.prompt = o.prompt;
    r.key = o.key;
    r.parent = o.parent;
    r.parent_commit = o.parent_commit;
    r.title = o.title;
    r.renamed_by = o.renamed_by;
    r.check_at = [o, add](Model &m, const std::string &path, const std::vector<std::string> &g) {
        if (o.refuse) {
            std::string refused = o.refuse(m, path, g, add);
            if (!refused.empty())
                return refused;
        }
        bool exists = m.has_context(path);
        if (exists && add)
            return o.named(g[1]) + " already exists";
        if (!exists && !add)
            return o.named(g[1]) + " does not exist";
        return std::string();
    };
    if (add && o.defaults)
        r.on_enter = [o](Model &, const std::string &, const std::vector<std::string> &g, Settings &s) {
            o.defaults(s, g);
        };
    if (!o.marker.empty())
        r.on_commit_at = [o](Model &m, const std::string &path, const std::vector<std::string> &) {
            m.follow_key(path, o.marker, o.follows);
        };
    return r;
}

// Adds the rules of ADD and UPDATE of the object.
inline void add_keyed(Model &m, const KeyedObject &o) {
    m.add_context(keyed_rule(o, true));
    m.add_context(keyed_rule(o, false));
}

// The direct children of a context whose key begins with marker, as the
// text after the marker, in path order.
inline std::vector<std::string> children(Model &m, const std::string &owner, const std::string &marker) {
    std::vector<std::string> out;
    const std::string prefix = owner + marker;
    for (const std::string &p : m.paths(prefix)) {
        if (p.find('/', prefix.size()) == std::string::npos)
            out.push_back(p.substr(prefix.size()));
    }
    return out;
}

// The same of children keyed by their priority, by number.
inline std::vector<std::string> by_priority(Model &m, const std::string &owner, const std::string &marker) {
    std::vector<std::string> out = children(m, owner, marker);
    std::sort(out.begin(), out.end(),
              [](const std::string &a, const std::string &b) { return std::atoi(a.c_str()) < std::atoi(b.c_str()); });
    return out;
}

// REMOVE of an object keyed by its priority below `owner` (`remove` is the
// command's pattern, its first group the priority), and the SET priority
// inside one, which must leave the new priority free.
inline void priority_commands(Model &m, const std::string &owner, const std::string &marker,
                              const std::string &remove, std::function<std::string(const std::string &)> named) {
    m.on(remove, [owner, marker, named](Request &r) {
        if (r.path != owner)
            return std::string();
        std::string path = owner + marker + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err(named(r.match[1].str()) + " does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    m.on(R"(SET\s+priority\s+(-?[0-9]+))", [owner, marker, named](Request &r) {
        size_t at = r.path.rfind(marker);
        if (at == std::string::npos || r.path.compare(0, at, owner) != 0)
            return std::string();
        std::string target = owner + marker + r.match[1].str();
        if (target != r.path && r.model.has_context(target))
            return r.err(named(r.match[1].str()) + " already exists");
        return std::string();
    });
}

} // namespace fake
