// The model's knowledge of domains (see model_domain.h).
#include "fake/model_domain.h"

#include <fnmatch.h>
#include <strings.h>

namespace fake {

namespace {

// Lists domains and handles their aliases, the names of the objects inside them and the removal of
// those objects. install_domain registers handlers that decide by the request's path: an empty
// path for the domain lists, a domain's own path for aliases and objects. An empty answer declines
// the request, which lets SHOW fill in default settings here and leave the printing to the
// built-in command. The kKinds table ties the words of LIST and REMOVE to the paths of the
// objects. domain_config_rule builds CONFIG contexts that check the server's version.
const std::regex kDomainPath(R"(domain:([^/]+))");

// The domain whose own context the request stands in, "" elsewhere.
std::string domain_of(const Request &r)
{
    std::smatch m;
    // The whole path must match, so inside domain:d/account:joe the result is empty and the
    // domain's commands are declined.
    return std::regex_match(r.path, m, kDomainPath) ? m[1].str() : std::string();
}

bool matches(const std::string &filter, const std::string &name)
{
    // fnmatch returns 0 on a match, and FNM_CASEFOLD, a GNU extension, ignores case: SH* finds
    // shop.example. An empty filter, from a command without one, accepts each name.
    return filter.empty() || fnmatch(filter.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

void seed_domain(Model &m, const std::string &path, const std::string &name)
{
    Settings &s = m.context(path);
    // Settings already present mean the context was filled or changed before, and they must not be
    // overwritten. The same guard stands in seed_spe and seed_migration.
    if (!s.items.empty())
        return;
    s.set("name", name);
    s.set("assignedIP", "0.0.0.0");
    s.set("services", "(pop3 imap smtpIncoming smtpOutgoing webmail)", false);
    s.set("showWebmailLogin", "yes", false);
    s.set("publishRcptContacts", "no", false);
    s.set("createUsersFromLdap", "no", false);
    // At version 5 and below the setting is left out altogether rather than left empty.
    if (major_of(m) >= 6)
        s.set("sharedFoldersNamespace", "Shared Folders");
    s.set("enableLDAPSync", "no", false);
    s.set("ldapSyncConnectorName", "");
    s.set("enableAppender", "no", false);
    s.set("appenderText", "");
    s.set("catchAllAccountName", "");
    s.set("catchAllFolderName", "");
    s.set("catchAllType", "none");
    s.set("quotaLimitNotificationInterval", "1d");
    s.set("quotaLimitNotificationMessageSubject", "Quota warning");
    s.set("quotaLimitNotificationMessageBody", "");
    s.set("customerReference", "");
    s.set("defaultTimeZone", "Europe/Paris");
    s.set("defaultLanguage", "en");
    s.set("disposableMetadataQuotaThreshold", "90", false);
    s.set("enableGravatar", "no", false);
    s.set("brandingName", "");
}

void seed_spe(Settings &s)
{
    if (!s.items.empty())
        return;
    s.set("enable", "no", false);
    s.set("minimumLength", "8", false);
    s.set("maximumLength", "64", false);
    s.set("requiredCharacters", "");
}

void seed_migration(Settings &s)
{
    if (!s.items.empty())
        return;
    s.set("enable", "no", false);
    s.set("remoteImapHost", "");
    s.set("remoteImapPort", "143", false);
    s.set("remoteSmtpHost", "");
    s.set("remoteSmtpPort", "25", false);
    s.set("defaultAccountClassName", "");
}

// The name lists of a domain: command word, path key of the objects, title.
struct Kind {
    // key is the element in the store's paths and remove the word after REMOVE. They are separate
    // because they can differ in case: folderRcpt is typed, folderrcpt is stored.
    const char *word, *key, *title, *remove;
};
const Kind kKinds[] = {
    {"ACCOUNTS", "account", "The list of Accounts for this domain:", "account"},
    {"LISTS", "list", "The list of Mail Lists for this domain:", "list"},
    {"FORWARDERS", "forwarder", "The list of Forwarders for this domain:", "forwarder"},
    {"GROUPS", "group", "The list of groups for this domain:", "group"},
    {"FOLDERRCPTS", "folderrcpt", "The list of Folder Recipients for this domain:", "folderRcpt"},
};

std::string object_names(Model &m, const std::string &domain, const Kind &k, const std::string &filter)
{
    std::string base = "domain:" + domain + "/" + k.key + ":";
    std::string out;
    for (const std::string &p : m.paths(base)) {
        std::string name = p.substr(base.size());
        // paths() can also give contexts below an object: domain:d/account:joe/filters leaves
        // joe/filters after the base is cut off. A slash in the rest marks these, so joe is listed
        // once.
        if (name.find('/') == std::string::npos && matches(filter, name))
            out += name + "\r\n";
    }
    return out;
}

} // namespace

ContextRule domain_config_rule(const std::string &word, const std::string &key, int since)
{
    ContextRule r;
    r.pattern = R"(CONFIG\s+)" + word;
    r.prompt = word;
    r.key = key;
    r.parent = "domain";
    // since is captured by value because the rule outlives this call. With since 5, version 4 gets
    // the error and version 5 the empty string that admits it.
    r.check = [since](Model &model, const std::vector<std::string> &) {
        return major_of(model) < since ? std::string("Unknown command") : std::string();
    };
    return r;
}

void install_domain(Model &m)
{
    // Default settings the first time a context is shown.
    m.on(R"(SHOW)", [](Request &r) {
        std::smatch g;
        static const std::regex spe(R"(domain:[^/]+/spe)", std::regex::icase);
        static const std::regex mig(R"(domain:[^/]+/migrationdata)", std::regex::icase);
        if (std::regex_match(r.path, g, kDomainPath))
            seed_domain(r.model, r.path, g[1]);
        else if (std::regex_match(r.path, spe))
            seed_spe(r.settings());
        else if (std::regex_match(r.path, mig))
            seed_migration(r.settings());
        return std::string(); // the built-in SHOW answers
    });

    // The domain lists of the top level; "LIST ALLDOMAINS" adds each state.
    m.on(R"(LIST\s+(DOMAINS|ALLDOMAINS)(?:\s+(\S+))?)", [](Request &r) {
        if (!r.path.empty())
            return std::string();
        bool all = strcasecmp(r.match[1].str().c_str(), "ALLDOMAINS") == 0;
        std::string out = "The list of domains for the server:\r\n";
        out += all ? "name            Status\r\n" : "name\r\n";
        out += "------------------------------\r\n";
        for (const std::string &d : r.model.domain_names()) {
            // An unmatched group converts to an empty string, which matches() takes as no filter.
            if (!matches(r.match[2], d))
                continue;
            out += d;
            if (all)
                out += r.model.domain_enabled(d) ? "    enabled" : "    disabled";
            out += "\r\n";
        }
        return out + r.ok();
    });

    // Aliases: listed, added and removed at once.
    m.on(R"(LIST\s+aliases)", [](Request &r) {
        std::string d = domain_of(r);
        if (d.empty())
            return std::string();
        std::string out = "The list of aliases for this domain:\r\n";
        for (const auto &i : r.model.context("domain:" + d + "/aliases").items)
            out += i.key + "\r\n";
        return out + r.ok();
    });
    m.on(R"((ADD|REMOVE)\s+alias\s+(\S+))", [](Request &r) {
        std::string d = domain_of(r);
        if (d.empty())
            return std::string();
        Settings &aliases = r.model.context("domain:" + d + "/aliases");
        std::string name = r.match[2];
        bool add = strcasecmp(r.match[1].str().c_str(), "ADD") == 0;
        auto it = aliases.items.begin();
        // One search serves both verbs: the end iterator means absent, which ADD needs and REMOVE
        // rejects. Ignoring case makes Shop.example and shop.example the same alias.
        while (it != aliases.items.end() && strcasecmp(it->key.c_str(), name.c_str()) != 0)
            ++it;
        if (add) {
            if (it != aliases.items.end())
                return r.err("Alias '" + name + "' already exists");
            aliases.items.push_back({name, "", true});
        } else {
            if (it == aliases.items.end())
                return r.err("Alias '" + name + "' does not exist");
            aliases.items.erase(it);
        }
        return r.ok();
    });

    // The names of the objects inside the domain, and their removal.
    m.on(R"(LIST\s+(ACCOUNTS|LISTS|FORWARDERS|GROUPS|FOLDERRCPTS)(?:\s+(\S+))?)", [](Request &r) {
        std::string d = domain_of(r);
        if (d.empty())
            return std::string();
        // The title and the path key come from the table row whose word was typed, in whatever
        // case. A word added to the pattern but not to the table would fall through the loop and
        // decline the command.
        for (const Kind &k : kKinds)
            if (strcasecmp(k.word, r.match[1].str().c_str()) == 0)
                return std::string(k.title) + "\r\n" + object_names(r.model, d, k, r.match[2]) + r.ok();
        return std::string();
    });
    m.on(R"(REMOVE\s+(account|list|forwarder|group|folderRcpt)\s+name\s+(\S+))", [](Request &r) {
        std::string d = domain_of(r);
        if (d.empty())
            return std::string();
        for (const Kind &k : kKinds) {
            if (strcasecmp(k.remove, r.match[1].str().c_str()) != 0)
                continue;
            // REMOVE folderRcpt name x looks for domain:d/folderrcpt:x. The table's key is used,
            // not the typed word, since the store spells it in lower case.
            std::string path = "domain:" + d + "/" + k.key + ":" + r.match[2].str();
            if (!r.model.has_context(path))
                return r.err("Object '" + r.match[2].str() + "' does not exist");
            r.model.erase_context(path);
            return r.ok();
        }
        return std::string();
    });
}

} // namespace fake
