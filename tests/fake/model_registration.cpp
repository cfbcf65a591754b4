// The model's knowledge of domain registrations (see model_registration.h).
#include "fake/model_registration.h"

#include <strings.h>

namespace fake {

namespace {

// Answers SHOW in the contexts that create or edit a domain, changes its message storage locations
// and prints registry information. The handlers find the request's place from its path:
// registration_of turns it into a store key, block builds the reply from that key and the command
// that opened the context, and ADD or REMOVE edits the "/locations" list that block prints last. A
// handler that returns an empty string declines the command, so each one tests the path before it
// does anything else.
const std::regex kRegistrationPath(R"(registration:([^/]+))");
const std::regex kLocationPath(R"(location:([^/]+))");
const std::regex kDomainPath(R"(domain:[^/]+)");
const std::regex kCreateDomain(R"(CREATE\s+DOMAIN\s+NAME\s+'([^']*)'\s+DOMAINLOCATION\s+'([^']*)'\s+)"
                               R"(POSTMASTERPASSWD\s+'([^']*)')",
                               std::regex::icase);
const std::regex kCreateSubdomain(R"(CREATE\s+SUBDOMAIN\s+PREFIX\s+'([^']*)'\s+PARENTDOMAIN\s+'([^']*)'\s+)"
                                  R"(POSTMASTERPASSWD\s+'([^']*)')",
                                  std::regex::icase);

std::string unquoted(const std::string &v)
{
    // The length test keeps a lone quote from counting as both ends: 'a b' in quotes gives a b,
    // while a single ' comes back unchanged.
    return v.size() >= 2 && v.front() == '\'' && v.back() == '\'' ? v.substr(1, v.size() - 2) : v;
}

// The store path of the registration the request stands in, "" elsewhere.
std::string registration_of(Request &r)
{
    std::smatch g;
    if (std::regex_match(r.path, g, kRegistrationPath))
        return r.path;
    if (std::regex_match(r.path, g, kLocationPath)) {
        // With no domain at that location the name is empty. The result must then be empty too, or
        // callers would read and write under a bare "registration:" key.
        std::string name = r.model.domain_at(g[1]);
        return name.empty() ? std::string() : "registration:" + name;
    }
    return std::string();
}

// The block SHOW answers: what the enter command carried, under what was
// committed since.
std::string block(Request &r, const std::string &path)
{
    std::vector<std::string> stack = r.model.stack();
    // The newest stack entry is the command that opened this context, and its values are parsed
    // out again below. It needs a named string because the match results in g point into it.
    const std::string enter = stack.empty() ? std::string() : stack.back();
    std::smatch g;
    Settings shown;
    std::string header = "domain editing parameters:";
    // The name is what follows the first colon, so "registration:new.org" gives "new.org".
    const std::string name = path.substr(path.find(':') + 1);
    if (std::regex_match(enter, g, kCreateSubdomain)) {
        header = "subdomain creation parameters:";
        shown.set("prefix", g[1], false);
        shown.set("parentDomain", g[2], false);
        shown.set("postmasterPasswd", g[3], false);
        shown.set("domainLocation", "/var/quorel/domains/" + name, false);
    } else {
        // The two creation patterns capture in different orders: here group 2 is the location and
        // group 3 the password. A command that fits neither pattern gets values derived from the
        // name and an empty password.
        if (std::regex_match(enter, g, kCreateDomain)) {
            header = "domain creation parameters:";
            shown.set("name", g[1], false);
            shown.set("postmasterPasswd", g[3], false);
            shown.set("domainLocation", g[2], false);
        } else {
            shown.set("name", name, false);
            shown.set("postmasterPasswd", "", false);
            shown.set("domainLocation", "/var/quorel/domains/" + name, false);
        }
    }
    shown.set("domainObjectsLocation", "/var/quorel/objects/" + name, false);
    if (major_of(r.model) >= 6)
        shown.set("groupwareSupport", "no", false);
    // Committed settings go in last so that they replace the values set above under the same key.
    // Done earlier, the enter command's values would hide them.
    for (const auto &i : r.model.context(path).items)
        shown.set(i.key, unquoted(i.value), false);
    std::string out = header + "\r\n";
    for (const auto &i : shown.items)
        out += "  " + i.key + " = " + i.value + "\r\n";
    out += "message storage locations:\r\n";
    for (const auto &i : r.model.context(path + "/locations").items)
        out += i.key + "\r\n";
    return out + r.ok();
}

} // namespace

void install_registration(Model &m)
{
    m.on(R"(SHOW)", [](Request &r) {
        std::string path = registration_of(r);
        return path.empty() ? std::string() : block(r, path);
    });
    m.on(R"((ADD|REMOVE)\s+MessagesLocation\s+'([^']*)')", [](Request &r) {
        std::string path = registration_of(r);
        if (path.empty())
            return std::string();
        Settings &locations = r.model.context(path + "/locations");
        const std::string where = r.match[2];
        // Locations are compared exactly, so two spellings that differ in case are two locations.
        // The search ends at end() when nothing matches, which ADD needs and REMOVE refuses.
        auto it = locations.items.begin();
        while (it != locations.items.end() && it->key != where)
            ++it;
        // Handler patterns match without regard to case, so the captured verb may be "add" as well
        // as "ADD".
        if (strcasecmp(r.match[1].str().c_str(), "ADD") == 0) {
            if (it != locations.items.end())
                return r.err("Location '" + where + "' already exists");
            locations.items.push_back({where, "", false});
        } else {
            if (it == locations.items.end())
                return r.err("Location '" + where + "' does not exist");
            locations.items.erase(it);
        }
        return r.ok();
    });
    m.on(R"(SHOW\s+REGISTRYINFORMATION)", [](Request &r) {
        if (!std::regex_match(r.path, kDomainPath))
            return std::string();
        return "The registry information:\r\n"
               "Creation Date = 2024-01-15 09:30:00\r\n"
               "Modification Date = 2024-02-01 17:05:12\r\n"
               "Access Date = 2024-03-02 08:00:00\r\n" +
               r.ok();
    });
}

} // namespace fake
