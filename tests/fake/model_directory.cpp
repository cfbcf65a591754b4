// The model's knowledge of the user database and the resolver (see
// model_directory.h).
#include "fake/model_directory.h"
#include "fake/model_keyed.h"
#include "fake/model_seed.h"

#include <cstdlib>

namespace fake {

namespace {

// Models two services on the settings store, the user database with its LDAP connectors and the
// resolver with its name servers. install_directory registers both with their defaults, seeds one
// connector and two name servers where the store lacks them, then adds the contexts and the list
// and remove commands. Connectors are keyed by name and name servers by priority; the key is part
// of the path, so changing it means moving the context. New and renamed connectors land with the
// user database's commit, while removing one acts at once.
const std::string kUserdb = "server/userdb";
const std::string kDnr = "server/dnr";
const std::string kConnector = "/ldapconnector:";
const std::string kNameserver = "/nameserver:";

const Seed kUserdbDefaults[] = {
    {"logLevel", "0", false}, {"logType", "file", true}, {"logHost", "", true}, {"maxThreads", "4", false}};
const Seed kDnrDefaults[] = {{"logType", "file", true}, {"logLevel", "0", false}, {"logHost", "", true},
                             {"timeout", "5", false},   {"retries", "3", false},  {"cacheSize", "1000", false}};

// Fills both the seeded connector and one made by ADD, so the two have the same set of settings.
// Callers give the name and the first URI; the other four are present but empty.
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

KeyedObject connector() {
    KeyedObject o;
    o.pattern = R"(\s+ldapConnector\s+name\s+(\S+))";
    // Follows the name pattern on ADD, so the URI is group 2 and reaches connector_defaults as
    // g[2].
    o.add_extra = R"(\s+ldapURI\s+(\S+))";
    o.prompt = "ldapconnector";
    o.key = "ldapconnector:$1";
    o.parent = "userdb";
    o.parent_commit = true;
    o.title = "general parameters for the ldapConnector: $1:";
    o.named = [](const std::string &name) { return "LDAP connector '" + name + "'"; };
    // The result is the refusal text, empty to let the command through.
    o.refuse = [](Model &m, const std::string &, const std::vector<std::string> &, bool) {
        return major_of(m) < 4 ? std::string("Unknown command") : std::string();
    };
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { connector_defaults(s, g[1], g[2]); };
    return o;
}

std::string nameserver_named(const std::string &priority) { return "Nameserver with priority " + priority; }

KeyedObject nameserver() {
    KeyedObject o = priority_keyed("nameserver", "nameserver", "dnr");
    o.named = nameserver_named;
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { nameserver_defaults(s, g[1], "127.0.0.1"); };
    return o;
}

} // namespace

void install_directory(Model &m) {
    m.add_service(kUserdb, settings_of(kUserdbDefaults));
    m.add_service(kDnr, settings_of(kDnrDefaults));
    // The test must come before context(), which creates what it is asked for. A connector already
    // in the store keeps its changed settings.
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
    // Goes through all connectors, not just changed ones: with its name set to main,
    // ldapconnector:corp becomes ldapconnector:main. The path passed in is the user database's
    // own.
    userdb.on_commit_at = [](Model &mm, const std::string &path, const std::vector<std::string> &) {
        for (const std::string &name : children(mm, path, kConnector))
            mm.follow_key(path + kConnector + name, kConnector, "name");
    };
    m.add_context(userdb);
    add_keyed(m, connector());
    add_keyed(m, nameserver());

    m.on(R"(LIST\s+ldapConnectors)", [](Request &r) {
        // Elsewhere the empty answer declines the command. This test precedes the version test so
        // that an old server's error is given only in the user database.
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
        // Checked before erasing so that an unknown name gets an error instead of a silent OK.
        if (!r.model.has_context(path))
            return r.err("LDAP connector '" + r.match[1].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });

    m.on(R"(LIST\s+NAMESERVERS)", [](Request &r) {
        if (r.path != kDnr)
            return std::string();
        std::string rows;
        // Priorities are numbers kept as text, and text order would put 100 before 20, so this
        // uses by_priority where the connector listing uses children.
        for (const std::string &p : by_priority(r.model, r.path, kNameserver))
            rows += p + " | " + r.model.context(r.path + kNameserver + p).get("address") + "\r\n";
        return "The list of nameServers for the DNR service:\r\npriority | address\r\n"
               "------------------------------\r\n" +
               rows + r.ok();
    });
    // A name server's priority is its key: a new one must be free.
    priority_commands(m, kDnr, kNameserver, R"(REMOVE\s+nameserver\s+priority\s+(\S+))", nameserver_named);
}

} // namespace fake
