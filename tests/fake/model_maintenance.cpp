// The model's knowledge of a domain's maintenance (see model_maintenance.h).
#include "fake/model_maintenance.h"

#include <fnmatch.h>

namespace fake {

namespace {

// Recognises maintenance commands typed in a domain's context, records the accepted ones as items
// of the "maintenance" context and answers with a wait notice and the status. Every handler goes
// through one wrapper, which returns an empty string unless the current path is a bare domain
// path. Commands with nothing to look up go straight to the shared recording helper, while the
// storage and repair commands consult the model's state first.
const std::regex kDomainPath(R"(domain:[^/]+)");
const std::string kWait = "This operation might take some time. Please wait....\r\n";

// Accepts a maintenance command in a domain's context, noting it.
std::string note(Request &r)
{
    r.model.context("maintenance").items.push_back({r.path, r.line, true, false});
    return kWait + r.ok();
}

} // namespace

void install_maintenance(Model &m)
{
    auto in_domain = [](Model::Handler h) {
        // The whole path has to match: "domain:a.com" reaches the handler,
        // "domain:a.com/account:bob" does not.
        return [h](Request &r) { return !std::regex_match(r.path, kDomainPath) ? std::string() : h(r); };
    };
    m.on(R"(COMPACT\s+ALL(\s+forced)?)", in_domain(note));
    m.on(R"(UPGRADE\s+Storage(\s+forced)?)", in_domain(note));
    m.on(R"(SYNCCONTACTS)", in_domain(note));
    m.on(R"(RESET\s+ldapSynchronization)", in_domain(note));
    m.on(R"(PURGE\s+(account|public)\s+folders\s+\S+(\s+\S*)?)", in_domain(note));
    m.on(R"(COMPACT\s+Storage\s+usid\s+(\S+)(\s+forced)?)", in_domain([](Request &r) {
             // The identifier is compared exactly, and an unknown one is refused without being
             // recorded.
             for (const auto &s : r.model.context(r.path + "/storages").items)
                 if (s.key == r.match[1].str())
                     return note(r);
             return r.err("No such storage '" + r.match[1].str() + "'");
         }));
    m.on(R"(REPAIR\s+ACCOUNTS\s+(\S+))", in_domain([](Request &r) {
             std::string out = kWait;
             const std::string base = r.path + "/account:";
             for (const std::string &p : r.model.paths(base)) {
                 std::string name = p.substr(base.size());
                 // Paths below an account, such as "bob/quotas", are skipped so that they are not
                 // reported as accounts; fnmatch returns 0 on a match.
                 if (name.find('/') != std::string::npos || fnmatch(r.match[1].str().c_str(), name.c_str(), 0) != 0)
                     continue;
                 out += "Checking account " + name + "\r\n";
                 out += "  - repaired account " + name + " created\r\n";
             }
             // A pattern that matches no account is recorded and accepted too.
             r.model.context("maintenance").items.push_back({r.path, r.line, true, false});
             return out + r.ok();
         }));
}

} // namespace fake
