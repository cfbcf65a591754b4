// The model's knowledge of the server context (see model_server.h).
#include "fake/model_server.h"

namespace fake {

namespace {

// Gives the model a server context with default settings, POP3, IMAP and CLI services, user maps
// and a configuration listing. The seed tables are combined by defaults, which install_server uses
// both to fill an empty server context and to register the services. User maps are opened through
// two context rules that differ in whether the map must exist, while listing and removal work
// directly on the stored paths. The command handlers answer in the "server" path and return an
// empty string elsewhere, which passes the command on.
struct Seed {
    const char *key, *value;
    bool quoted;
};

const Seed kServer[] = {
    {"services", "(smtpIncoming smtpOutgoing pop3 imap webmail cli log)", false},
    {"sslRandomFile", "/var/lib/quorel/random", true},
    {"smtpFiltersFile", "/etc/quorel/filters.conf", true},
    {"primaryDomain", "example.com", true},
    {"enableIOSynchronization", "no", false},
    {"defaultTimeZone", "Europe/Paris", true},
    {"defaultLanguage", "en", true},
    {"serverName", "mail.example.com", true},
    {"serverDataLocation", "/var/lib/quorel", true},
    {"maxIndexingThreads", "4", false},
    {"sendStatisticsEmail", "no", false},
    {"postmasterStatisticsEmailAddress", "postmaster@example.com", true},
    {"maxMigrationThreads", "2", false},
};

// The settings the CLI service shares with POP3 and IMAP come first.
const Seed kCommon[] = {
    {"logType", "file", true},          {"logLevel", "3", false},   {"logHost", "", true},
    {"maxConnThreads", "100", false},   {"minConnThreads", "5", false},
    {"maxErrors", "10", false},         {"maxAuthErrors", "3", false},
};
// These go to POP3 and IMAP. The CLI service returns from defaults before they are added.
const Seed kMailbox[] = {
    {"allowStartTls", "yes", false},
    {"secureConnAllowLogin", "yes", false},
    {"secureConnAuthTypes", "PLAIN LOGIN CRAM-MD5", false},
    {"plainConnAllowLogin", "no", false},
    {"plainConnAuthTypes", "CRAM-MD5", false},
    {"userdbConnectorType", "internal", true},
    {"userdbConnectorName", "", true},
};
const Seed kImapOnly[] = {{"imapIdEnabled", "yes", false}, {"imapShowAllFolders", "no", false}};
const Seed kCliOnly[] = {{"maxAuthCommands", "20", false}};

template <size_t N>
void put(Settings &s, const Seed (&seeds)[N])
{
    // Settings are added in table order, so the order of the put calls decides the order in which
    // a context lists them.
    for (const Seed &x : seeds)
        s.set(x.key, x.value, x.quoted);
}

// The default settings of a context path this model serves.
Settings defaults(const std::string &path)
{
    // Builds the list from shared parts. "server/imap" gets 7 common settings, 7 mailbox settings,
    // the greeting and 2 of its own, 17 in total; "server/pop3" stops at 15 and "server/cli" at 8.
    // The server itself shares none of the common ones and returns first.
    Settings s;
    if (path == "server") {
        put(s, kServer);
        return s;
    }
    put(s, kCommon);
    if (path == "server/cli") {
        put(s, kCliOnly);
        return s;
    }
    put(s, kMailbox);
    s.set("greetingsText", path == "server/pop3" ? "Quorel POP3 ready" : "Quorel IMAP4rev1 ready", true);
    if (path == "server/imap")
        put(s, kImapOnly);
    return s;
}

const char *const kServices[] = {"server/pop3", "server/imap", "server/cli"};

const std::string kUsermap = "server/usermap:";

ContextRule usermap_rule(const std::string &verb, bool must_exist)
{
    ContextRule r;
    r.pattern = verb + R"(\s+Usermap\s+name\s+(\S+))";
    r.prompt = "usermap";
    // $1 stands for the name captured by the pattern, so the map "staff" is stored as
    // "server/usermap:staff", the path that the check, LIST and REMOVE build from kUsermap.
    r.key = "usermap:$1";
    r.parent = "server";
    r.parent_commit = true;
    r.title = "general parameters for the usermap: $1:";
    // The flag is captured by value because the rule outlives this call. An empty result lets the
    // context open; other text is the reason for refusing it.
    r.check = [must_exist](Model &m, const std::vector<std::string> &g) {
        bool exists = m.has_context(kUsermap + g[1]);
        if (exists && !must_exist)
            return "Usermap '" + g[1] + "' already exists";
        if (!exists && must_exist)
            return "Usermap '" + g[1] + "' does not exist";
        return std::string();
    };
    return r;
}

} // namespace

void install_server(Model &m)
{
    Settings &server = m.context("server");
    // Settings that a test stored before this call are kept whole; the defaults are not merged
    // into them.
    if (server.items.empty())
        server = defaults("server");
    for (const char *path : kServices)
        m.add_service(path, defaults(path));

    m.add_context(usermap_rule("ADD", false));
    m.add_context(usermap_rule("UPDATE", true));

    m.on(R"(LIST\s+Usermaps)", [](Request &r) {
        if (r.path != "server")
            return std::string();
        std::string out = "The list of User Maps for this service:\r\nname | type\r\n";
        // The stored path carries the prefix, which is cut off for the reply:
        // "server/usermap:staff" is listed as "staff".
        for (const std::string &p : r.model.paths(kUsermap))
            out += p.substr(kUsermap.size()) + "\r\n";
        return out + r.ok();
    });
    m.on(R"(REMOVE\s+Usermap\s+name\s+(\S+))", [](Request &r) {
        if (r.path != "server")
            return std::string();
        std::string path = kUsermap + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Usermap '" + r.match[1].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    m.on(R"(SHOW\s+config)", [](Request &r) {
        if (r.path != "server")
            return std::string();
        std::string out;
        // The search by prefix also reaches the services and user maps below the server. A line
        // joins path and key with a dot, as in "server/pop3.logLevel = 3", and leaves string
        // values without quotes.
        for (const std::string &p : r.model.paths("server")) {
            for (const Settings::Item &i : r.model.context(p).items)
                out += p + "." + i.key + " = " + i.value + "\r\n";
        }
        return out + r.ok();
    });
    // Outside the server context the empty answer leaves SAVE CONFIG to the model's built-in
    // command.
    m.on(R"(SAVE\s+CONFIG(\s+.*)?)", [](Request &r) { return r.path == "server" ? r.ok() : std::string(); });
}

} // namespace fake
