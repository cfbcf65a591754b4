// The model's knowledge of the user database and the resolver (see
// model_directory.h).
#include "fake/model_directory.h"
#include "fake/model_seed.h"

#include <algorithm>
#include <cstdlib>

namespace fake {

namespace {

const std::string kUserdb = "server/userdb";
const std::string kDnr = "server/dnr";
const std::string kConnector = "/ldapconnector:";
const std::string kNameserver = "/nameserver:";

int major_of(const Model &m) { return std::atoi(m.version.c_str()); }

const Seed kUserdbDefaults[] = {
    {"logLevel", "0", false}, {"logType", "file", true}, {"logHost", "", true}, {"maxThreads", "4", false}};
const Seed kDnrDefaults[] = {{"logType", "file", true}, {"logLevel", "0", false}, {"logHost", "", true},
                             {"timeout", "5", false},   {"retries", "3", false},  {"cacheSize", "1000", false}};

void connector_defaults(Settings &s, const std::string &name, const std::string &uri) {
    s.set("name", name);
    s.set("ldapURI1", uri);
    for (const char *k : {"ldapURI2", "ldapURI3", "ldapURI4", "ldapURI5"})
        s.set(k, "");
    s.set("serverType", "openldap");
    s.set("timeout", "30", false);
    s.set("pollingInterval", "300", false);
    s.set("transientErrorRetryInterval", "60", false);
    s.set("synchronizationDirection", "ldapToQuorel");
    s.set("synchronizationConflictResolution", "ldapWins");
    s.set("accountBaseDN", "");
    s.set("groupBaseDN", "");
    s.set("useCustomSchema", "no", false);
    s.set("customSchemaFile", "");
    s.set("bindDN", "");
    s.set("bindPass", "");
    s.set("ignoreLDAPDeletes", "no", false);
    s.set("clusteredSetup", "no", false);
    s.set("quorelHostField", "");
    s.set("searchDomainAliases", "no", false);
    s.set("replicaId", "0", false);
}

void nameserver_defaults(Settings &s, const std::string &priority, const std::string &address) {
    s.set("priority", priority, false);
    s.set("address", address);
    s.set("timeout", "5", false);
    s.set("retries", "3", false);
}

// The direct children of a context whose key begins with marker, as the
// text after the marker.
std::vector<std::string> children(Model &m, const std::string &owner, const std::string &marker) {
    std::vector<std::string> out;
    const std::string prefix = owner + marker;
    for (const std::string &p : m.paths(prefix)) {
        if (p.find('/', prefix.size()) == std::string::npos)
            out.push_back(p.substr(prefix.size()));
    }
    return out;
}

ContextRule connector_rule(bool add) {
    ContextRule r;
    r.pattern = add ? R"(ADD\s+ldapConnector\s+name\s+(\S+)\s+ldapURI\s+(\S+))" : R"(UPDATE\s+ldapConnector\s+name\s+(\S+))";
    r.prompt = "ldapconnector";
    r.key = "ldapconnector:$1";
    r.parent = "userdb";
    r.parent_commit = true;
    r.title = "general parameters for the ldapConnector: $1:";
    r.check_at = [add](Model &m, const std::string &path, const std::vector<std::string> &g) {
        if (major_of(m) < 4)
            return std::string("Unknown command");
        bool exists = m.has_context(path);
        if (exists && add)
            return "LDAP connector '" + g[1] + "' already exists";
        if (!exists && !add)
            return "LDAP connector '" + g[1] + "' does not exist";
        return std::string();
    };
    if (add)
        r.on_enter = [](Model &, const std::string &, const std::vector<std::string> &g, Settings &s) {
            connector_defaults(s, g[1], g[2]);
        };
    return r;
}

ContextRule nameserver_rule(bool add) {
    ContextRule r;
    r.pattern = std::string(add ? "ADD" : "UPDATE") + R"(\s+nameserver\s+priority\s+(-?[0-9]+))";
    r.prompt = "nameserver";
    r.key = "nameserver:$1";
    r.parent = "dnr";
    r.title = "general parameters for the nameserver: $1:";
    r.check_at = [add](Model &m, const std::string &path, const std::vector<std::string> &g) {
        bool exists = m.has_context(path);
        if (exists && add)
            return "Nameserver with priority " + g[1] + " already exists";
        if (!exists && !add)
            return "Nameserver with priority " + g[1] + " does not exist";
        return std::string();
    };
    if (add)
        r.on_enter = [](Model &, const std::string &, const std::vector<std::string> &g, Settings &s) {
            nameserver_defaults(s, g[1], "127.0.0.1");
        };
    r.on_commit_at = [](Model &m, const std::string &path, const std::vector<std::string> &) {
        m.follow_key(path, kNameserver, "priority");
    };
    return r;
}

} // namespace

void install_directory(Model &m) {
    m.add_service(kUserdb, settings_of(kUserdbDefaults));
    m.add_service(kDnr, settings_of(kDnrDefaults));
    if (!m.has_context(kUserdb + kConnector + "corp"))
        connector_defaults(m.context(kUserdb + kConnector + "corp"), "corp", "ldap://ldap.example.com:389");
    const std::pair<const char *, const char *> seeded[] = {{"10", "192.0.2.53"}, {"20", "198.51.100.53"}};
    for (const auto &ns : seeded) {
        if (!m.has_context(kDnr + kNameserver + ns.first))
            nameserver_defaults(m.context(kDnr + kNameserver + ns.first), ns.first, ns.second);
    }

    // The service's commit applies its connectors' changes: a new name
    // moves the connector.
    ContextRule userdb;
    userdb.pattern = R"(CONFIG\s+userdb)";
    userdb.prompt = "userdb";
    userdb.parent = "server";
    userdb.on_commit_at = [](Model &mm, const std::string &path, const std::vector<std::string> &) {
        for (const std::string &name : children(mm, path, kConnector))
            mm.follow_key(path + kConnector + name, kConnector, "name");
    };
    m.add_context(userdb);
    m.add_context(connector_rule(true));
    m.add_context(connector_rule(false));
    m.add_context(nameserver_rule(true));
    m.add_context(nameserver_rule(false));

    m.on(R"(LIST\s+ldapConnectors)", [](Request &r) {
        if (r.path != kUserdb)
            return std::string();
        if (major_of(r.model) < 4)
            return r.err("Unknown command");
        std::string rows;
        for (const std::string &name : children(r.model, r.path, kConnector))
            rows += name + " | " + r.model.context(r.path + kConnector + name).get("ldapURI1") + "\r\n";
        return "The list of Ldap Connectors for this service:\r\nname | ldapURI1\r\n"
               "------------------------------\r\n" +
               rows + r.ok();
    });
    m.on(R"(REMOVE\s+ldapConnector\s+name\s+(\S+))", [](Request &r) {
        if (r.path != kUserdb)
            return std::string();
        if (major_of(r.model) < 4)
            return r.err("Unknown command");
        std::string path = r.path + kConnector + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("LDAP connector '" + r.match[1].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });

    m.on(R"(LIST\s+NAMESERVERS)", [](Request &r) {
        if (r.path != kDnr)
            return std::string();
        std::vector<std::string> priorities = children(r.model, r.path, kNameserver);
        std::sort(priorities.begin(), priorities.end(),
                  [](const std::string &a, const std::string &b) { return std::atoi(a.c_str()) < std::atoi(b.c_str()); });
        std::string rows;
        for (const std::string &p : priorities)
            rows += p + " | " + r.model.context(r.path + kNameserver + p).get("address") + "\r\n";
        return "The list of nameServers for the DNR service:\r\npriority | address\r\n"
               "------------------------------\r\n" +
               rows + r.ok();
    });
    m.on(R"(REMOVE\s+nameserver\s+priority\s+(\S+))", [](Request &r) {
        if (r.path != kDnr)
            return std::string();
        std::string path = r.path + kNameserver + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Nameserver with priority " + r.match[1].str() + " does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    // A name server's priority is its key: a new one must be free.
    m.on(R"(SET\s+priority\s+(-?[0-9]+))", [](Request &r) {
        size_t at = r.path.rfind(kNameserver);
        if (at == std::string::npos || r.path.compare(0, at, kDnr) != 0)
            return std::string();
        std::string target = kDnr + kNameserver + r.match[1].str();
        if (target != r.path && r.model.has_context(target))
            return r.err("Nameserver with priority " + r.match[1].str() + " already exists");
        return std::string();
    });
}

} // namespace fake
