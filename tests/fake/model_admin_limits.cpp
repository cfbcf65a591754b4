// The model's knowledge of a domain's administrator limits (see
// model_admin_limits.h).
#include "fake/model_admin_limits.h"

#include <strings.h>


#include "fake/model_domain.h"
#include "fake/model_names.h"

namespace fake {

namespace {

// Adds the administrator limits context to the model, with its default settings and two lists of
// names. SHOW fills in missing defaults and leaves the printing to the built-in rule, while LIST,
// ADD and REMOVE look up the list a command word names and work on a context of its own below the
// limits path. Outside that path the handlers return an empty string, so other rules can answer.
const std::regex kLimitsPath(R"(domain:[^/]+/adminlimits)", std::regex::icase);

bool in_limits(const Request &r) { return std::regex_match(r.path, kLimitsPath); }

// The default of every setting a test did not store before.
void seed(Settings &s)
{
    // Writes only missing keys, so repeated SHOW commands never overwrite a value set in between.
    auto set = [&s](const char *key, const char *value, bool quoted) {
        if (!s.has(key))
            s.set(key, value, quoted);
    };
    const char *const counts[] = {
        "maxAccounts", "maxMaillists", "maxGroups", "maxFolderRecipients", "maxAccountClasses",
        "maxAccountMessageSizeQuota", "maxAccountMessageCountQuota", "maxAccountFolderCountQuota",
        "maxAccountFolderMessageSizeQuota", "maxAccountFolderMessageCountQuota", "maxMaillistMessageSizeQuota",
        "maxMaillistMessageCountQuota", "maxMaillistFolderCountQuota", "maxMaillistFolderMessageSizeQuota",
        "maxMaillistFolderMessageCountQuota", "maxPublicFolderMessageSizeQuota", "maxPublicFolderMessageCountQuota",
        "maxPublicFolderFolderCountQuota", "maxPublicFolderFolderMessageSizeQuota",
        "maxPublicFolderFolderMessageCountQuota"};
    for (const char *key : counts)
        set(key, "0", false);
    set("availableServices", "(pop3 imap smtpIncoming smtpOutgoing webmail)", false);
    set("maxSubdomains", "0", false);
    set("subdomainStorageLocation", "", true);
    set("subdomainObjectStorageLocation", "", true);
    set("purgeConstraint", "none", true);
    set("purgeFolders", "Trash", false);
    for (const char *key : {"maxActiveSyncMailboxCount", "maxIAMailboxCount", "maxKASMailboxCount",
                            "maxKAVMailboxCount", "maxOutlookConnectorMailboxCount",
                            "maxPersonalOrganizerMailboxCount", "maxSharingMailboxCount"})
        set(key, "0", false);
}

// The list a command word names: its store below the context and its title.
struct List {
    // The word is the singular used by ADD and REMOVE, the key is the last part of the store path,
    // and the title heads the LIST reply.
    const char *word, *key, *title;
};
const List kLists[] = {
    {"subdomainMessageStorageLocation", "locations", "The list of message storage locations for subdomains:"},
    {"reservedRcpt", "rcpts", "The list of reserved recipients:"},
};

// Accepts the singular or the word with an "s" added, in any case: "reservedRcpts" fails the first
// comparison, passes the second and yields the "rcpts" entry. The pointer refers to the static
// table, so it stays valid; an unknown word gives nullptr.
const List *list_named(const std::string &word)
{
    for (const List &l : kLists)
        if (strcasecmp(word.c_str(), l.word) == 0 || strcasecmp(word.c_str(), (std::string(l.word) + "s").c_str()) == 0)
            return &l;
    return nullptr;
}

} // namespace

void install_admin_limits(Model &m)
{
    m.add_context(domain_config_rule("adminLimits", "adminlimits", 5));

    m.on(R"(SHOW)", [](Request &r) {
        if (in_limits(r))
            seed(r.settings());
        return std::string(); // the built-in SHOW answers
    });
    m.on(R"(LIST\s+(subdomainMessageStorageLocations|reservedRcpts))", [](Request &r) {
        const List *l = list_named(r.match[1]);
        // The null test must come before l->key and l->title are read.
        if (!in_limits(r) || !l)
            return std::string();
        return names_reply(r.model, r.path + "/" + l->key, l->title, r);
    });
    // Both forms act at once: the value as one word or in single quotes.
    m.on(R"((ADD|REMOVE)\s+(subdomainMessageStorageLocation|reservedRcpt)\s+(?:'([^']*)'|(\S+)))", [](Request &r) {
        const List *l = list_named(r.match[2]);
        if (!in_limits(r) || !l)
            return std::string();
        // Testing matched rather than emptiness tells '' (an empty value in quotes) from the
        // unquoted form. 'a b' gives a b with its blank, which the one-word form can't hold.
        std::string value = r.match[3].matched ? r.match[3].str() : r.match[4].str();
        bool add = strcasecmp(r.match[1].str().c_str(), "ADD") == 0;
        // In "domain:a.com/adminlimits", a reservedRcpt change goes to
        // "domain:a.com/adminlimits/rcpts", the context LIST reads.
        return change_names(r.model, r.path + "/" + l->key, add, value, r);
    });
}

} // namespace fake
