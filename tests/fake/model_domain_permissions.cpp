// The model's knowledge of a domain's permissions context (see
// model_domain_permissions.h).
#include "fake/model_domain_permissions.h"

#include <strings.h>

#include <sstream>

#include "fake/model_aacl.h"
#include "fake/model_domain.h"

namespace fake {

namespace {

// Shows and changes the rights that administrator users and groups hold on the domain whose
// permissions context is open. The rights live in the access-control store, one context per
// administrator and domain, so the listing reads the same state that aacl_permission changes. Both
// commands take the domain from the request's path and decline with an empty string elsewhere.
const std::regex kPermissionsPath(R"(domain:([^/]+)/permissions)", std::regex::icase);

// The domain whose permissions context the request stands in, "" elsewhere.
std::string domain_of(const Request &r)
{
    std::smatch m;
    return std::regex_match(r.path, m, kPermissionsPath) ? m[1].str() : std::string();
}

std::string level_path(const std::string &kind, const std::string &name, const std::string &domain)
{
    return "aacl:" + kind + ":" + name + "/domain:" + domain;
}

// Backslashes are escaped as well as quotes, so that an escaped quote can be told from a backslash
// before the closing quote.
std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string listing(Model &m, const std::string &domain, const Request &r)
{
    std::string out;
    for (const char *kind : {"user", "group"})
        for (const auto &i : m.context(std::string("aacl:") + kind + "s").items) {
            std::string path = level_path(kind, i.key, domain);
            // Must come before context(), which would create the level and make the administrator
            // appear here from then on.
            if (!m.has_context(path))
                continue;
            std::string allow, deny;
            // Any value other than allow counts as deny. A blank follows each name, the last too,
            // giving Allow (a b ).
            for (const auto &p : m.context(path).items)
                (p.value == "allow" ? allow : deny) += p.key + " ";
            out += std::string("Admin-") + kind + " " + quoted(i.key) + ":\r\n  Allow (" + allow + ")\r\n  Deny (" +
                   deny + ")\r\n";
        }
    return out + r.ok();
}

} // namespace

void install_domain_permissions(Model &m)
{
    m.add_context(domain_config_rule("PERMISSIONS", "permissions", 5));

    m.on(R"(LIST\s+PERMISSIONS)", [](Request &r) {
        std::string domain = domain_of(r);
        return domain.empty() ? std::string() : listing(r.model, domain, r);
    });
    m.on(R"((GRANT|REVOKE|DENY)\s+permission\s+\((.*)\)\s+to\s+admin-(user|group)\s+name\s+(\S+))", [](Request &r) {
        std::string domain = domain_of(r);
        if (domain.empty())
            return std::string();
        std::string verb = r.match[1], kind = r.match[3], name = r.match[4];
        const Settings::Item *known = r.model.context("aacl:" + kind + "s").find(name);
        if (!known)
            return r.err("Admin " + kind + " '" + name + "' does not exist");
        // REVOKE gives the empty state, neither allow nor deny.
        std::string state = strcasecmp(verb.c_str(), "GRANT") == 0  ? "allow"
                            : strcasecmp(verb.c_str(), "DENY") == 0 ? "deny"
                                                                    : "";
        std::istringstream names(r.match[2].str());
        std::string permission;
        bool any = false;
        while (names >> permission) {
            // Uses the administrator's key as stored, not the name as typed.
            aacl_permission(r.model, kind, known->key, domain, permission, state);
            any = true;
        }
        // Empty parentheses, or blanks alone between them, change nothing and get the error.
        return any ? r.ok() : r.err("No permission given");
    });
}

} // namespace fake
