// The model's knowledge of accounts and forwarders (see model_account.h).
#include "fake/model_account.h"

#include <strings.h>

#include "fake/model_names.h"

namespace fake {

namespace {

// Registers handlers that answer account and forwarder commands from the model's settings store. A
// handler runs when its pattern matches the command, then tests the request's path against one of
// these expressions. An empty string means the command is not its concern, or that the built-in
// rules should carry on; any other string is the full reply. Settings live under the context's own
// path, while aliases and addresses are kept in separate contexts below it, so they don't appear
// among the settings that SHOW prints.
const std::regex kDomainPath(R"(domain:[^/]+)");
const std::regex kAccountPath(R"(domain:[^/]+/account:([^/]+))");
const std::regex kForwarderPath(R"(domain:[^/]+/forwarder:([^/]+))");

// The whole path has to match, and [^/]+ stops at a slash, so kAccountPath accepts
// "domain:a.com/account:joe" but not "domain:a.com/account:joe/contactinfo".
bool in(const Request &r, const std::regex &path) { return std::regex_match(r.path, path); }

// Returns the name captured from the path. The patterns require at least one character there, so
// an empty result can only mean that the path is of another kind.
std::string object_of(const Request &r, const std::regex &path)
{
    std::smatch m;
    return std::regex_match(r.path, m, path) ? m[1].str() : std::string();
}

// Sets the keys a context does not hold yet, in this order.
struct Seed {
    const char *key, *value;
    bool quoted;
    // Lowest major version that has the key; 0 gives it to every version.
    int since;
};
void seed(Settings &s, const Model &m, std::initializer_list<Seed> items)
{
    // Stored values win, so a SET made before the first SHOW survives. On version 4 an item with
    // since 5 is skipped.
    for (const Seed &i : items)
        if (major_of(m) >= i.since && !s.has(i.key))
            s.set(i.key, i.value, i.quoted);
}

// The name goes in first because SHOW prints items in stored order. Below version 5 the four items
// marked 5 stay out, leaving the name and seven others.
void seed_account(Settings &s, const Model &m, const std::string &name)
{
    if (!s.has("name"))
        s.set("name", name);
    seed(s, m,
         {{"services", "(smtpIncoming smtpOutgoing pop3 imap webmail)", false, 0},
          {"password", "", true, 0},
          {"senderNotInAbookActionType", "accept", false, 5},
          {"accountClassName", "", true, 5},
          {"customerReference", "", true, 0},
          {"publishContactInfo", "no", false, 0},
          {"accountType", "regular", false, 5},
          {"filteringOption", "none", false, 5},
          {"mustChangePass", "no", false, 0},
          {"twoFactorConfigured", "no", false, 0},
          {"twoFactorKey", "", true, 0}});
}

// Builds the whole reply for an object that is not in the store, which the built-in SHOW therefore
// can't print. A quoted item comes out as password = "", an unquoted one as accountType = regular.
std::string show_of(const std::string &title, const Settings &s, const Request &r)
{
    std::string out = title + "\r\n";
    for (const Settings::Item &i : s.items)
        out += i.quoted ? i.key + " = \"" + i.value + "\"\r\n" : i.key + " = " + i.value + "\r\n";
    return out + r.ok();
}

} // namespace

// The handlers capture nothing and take all their state from the Request, so installing them on
// several models shares no data between these.
void install_account(Model &m)
{
    // Opening: an existing object by UPDATE, a new one by ADD (the built-in
    // rules enter the context once these let the command through).
    m.on(R"((ADD|UPDATE)\s+(ACCOUNT|FORWARDER)\s+NAME\s+(\S+).*)", [](Request &r) {
        if (!in(r, kDomainPath))
            return std::string();
        bool add = strcasecmp(r.match[1].str().c_str(), "ADD") == 0;
        std::string kind = strcasecmp(r.match[2].str().c_str(), "ACCOUNT") == 0 ? "account" : "forwarder";
        // From version 5 on, forwarders are refused for both ADD and UPDATE, before the store is
        // consulted.
        if (kind == "forwarder" && major_of(r.model) >= 5)
            return r.err("Unknown command");
        // This is the path the object's own context has: in "domain:a.com", ADD ACCOUNT NAME joe
        // looks for "domain:a.com/account:joe".
        bool exists = r.model.has_context(r.path + "/" + kind + ":" + r.match[3].str());
        if (add && exists)
            return r.err("Object '" + r.match[3].str() + "' already exists");
        if (!add && !exists)
            return r.err("Object '" + r.match[3].str() + "' does not exist");
        return std::string();
    });

    // Defaults the first time a context is shown.  An account waiting to be
    // added shows its defaults without existing yet.
    m.on(R"(SHOW)", [](Request &r) {
        std::string account = object_of(r, kAccountPath);
        if (!account.empty()) {
            // The defaults go into a local Settings, so showing a pending account writes nothing
            // to the store, where the check on ADD and UPDATE would look for an existing object.
            if (!r.model.has_context(r.path)) {
                Settings fresh;
                seed_account(fresh, r.model, account);
                return show_of("general parameters for the account context:", fresh, r);
            }
            // Here the defaults are stored, and the empty return lets the built-in SHOW print them
            // with whatever was set earlier.
            seed_account(r.settings(), r.model, account);
            return std::string();
        }
        std::string forwarder = object_of(r, kForwarderPath);
        if (!forwarder.empty()) {
            if (!r.model.has_context(r.path)) {
                Settings fresh;
                fresh.set("name", forwarder);
                fresh.set("enable", "yes", false);
                return show_of("general parameters for the forwarder context:", fresh, r);
            }
            Settings &s = r.settings();
            if (!s.has("name"))
                s.set("name", forwarder);
            if (!s.has("enable"))
                s.set("enable", "yes", false);
            return std::string();
        }
        // Static, so each expression is compiled once rather than on every SHOW. These paths get
        // this far because the account pattern rejects anything below the account.
        static const std::regex card(R"(domain:[^/]+/account:[^/]+/contactinfo)");
        static const std::regex mail(R"(domain:[^/]+/account:[^/]+/webmaildata)");
        if (in(r, card)) {
            seed(r.settings(), r.model,
                 {{"firstName", "", true, 0},
                  {"lastName", "", true, 0},
                  {"personalEmail", "", true, 0},
                  {"company", "", true, 0},
                  {"contactNotes", "", true, 0}});
        } else if (in(r, mail)) {
            // The last two keys need version 6, so version 5 shows six of the eight.
            seed(r.settings(), r.model,
                 {{"skin", "default", true, 0},
                  {"pageSize", "20", false, 0},
                  {"saveToSent", "yes", false, 0},
                  {"language", "en", true, 0},
                  {"signature", "", true, 0},
                  {"timeZone", "Europe/Paris", true, 0},
                  {"replyTo", "", true, 6},
                  {"enableNewEmailNotification", "no", false, 6}});
        }
        return std::string();
    });

    // The two settings whose command key is not the key the account shows.
    m.on(R"(SET\s+(passwd|filteringOptions)\s+(.*))", [](Request &r) {
        if (!in(r, kAccountPath))
            return std::string();
        std::string value = r.match[2];
        // The size test comes first because the value may be empty, where front() is not allowed,
        // and because a lone quote would otherwise count as both the opening and the closing one.
        // "abc" in quotes is stored as abc.
        bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (quoted)
            value = value.substr(1, value.size() - 2);
        bool password = strcasecmp(r.match[1].str().c_str(), "passwd") == 0;
        // The key is translated to the one seed_account uses, so SHOW prints the new value instead
        // of a default. Quoting follows the key, not what was typed: the password is stored as
        // quoted, the filtering option as unquoted.
        r.settings().set(password ? "password" : "filteringOption", value, password);
        return r.ok();
    });

    // Aliases of an account, addresses of a forwarder.
    m.on(R"(LIST\s+aliases)", [](Request &r) {
        if (!in(r, kAccountPath))
            return std::string();
        // LIST reads the same "/aliases" context that ADD and REMOVE alias change, so the two
        // paths must stay identical; "/addresses" works likewise for forwarders.
        return names_reply(r.model, r.path + "/aliases", "The list of aliases for this account:", r);
    });
    m.on(R"((ADD|REMOVE)\s+alias\s+(\S+))", [](Request &r) {
        if (!in(r, kAccountPath))
            return std::string();
        return change_names(r.model, r.path + "/aliases", strcasecmp(r.match[1].str().c_str(), "ADD") == 0,
                            r.match[2], r);
    });
    m.on(R"(LIST\s+addresses)", [](Request &r) {
        if (!in(r, kForwarderPath))
            return std::string();
        return names_reply(r.model, r.path + "/addresses", "The list of addresses for this forwarder:", r);
    });
    m.on(R"((ADD|REMOVE)\s+ADDRESS\s+(\S+))", [](Request &r) {
        if (!in(r, kForwarderPath))
            return std::string();
        return change_names(r.model, r.path + "/addresses", strcasecmp(r.match[1].str().c_str(), "ADD") == 0,
                            r.match[2], r);
    });

    // The registry information and the commands that act at once.
    m.on(R"(SHOW\s+REGISTRYINFORMATION)", [](Request &r) {
        if (!in(r, kAccountPath))
            return std::string();
        // Fixed text, the same for every account and unaffected by earlier commands.
        return "The registry information:\r\n"
               "Creation Date = 2024-01-15 09:30:00\r\n"
               "Modification Date = 2024-02-01 17:05:12\r\n"
               "Messages Count = 0\r\n"
               "Mbox size = 0\r\n"
               "Mbox message count = 0\r\n"
               "Mbox folder count = 5\r\n" +
               r.ok();
    });
    m.on(R"(RESET\s+ldapAssociation|INHERIT\s+SETTINGS\s+FROM\s+(domainDefaults|accountClass\s+\S+))", [](Request &r) {
        if (!in(r, kAccountPath))
            return std::string();
        // Within an account, older versions get an explicit error rather than an empty string,
        // which would pass the command on to other rules.
        return major_of(r.model) >= 5 ? r.ok() : r.err("Unknown command");
    });
    m.on(R"(PURGE\s+account\s+folders\s+\S.*)", [](Request &r) {
        // Accepted without changing anything in the store.
        return in(r, kAccountPath) ? r.ok() : std::string();
    });
}

} // namespace fake
