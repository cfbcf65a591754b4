// The model's knowledge of quotas, mailbox quotas and public folders (see
// model_quotas.h).
#include "fake/model_quotas.h"

#include <strings.h>

#include <memory>
#include <set>

namespace fake {

namespace {

// The levels of a quotas context, by its path.
const std::regex kDefaults(R"(domain:[^/]+/accountdefaultquotas)");
// Account and class levels, which, like the domain defaults, show the extended settings from
// version 5 on.
const std::regex kExtended(R"(domain:[^/]+/(?:account|accountclass):[^/]+/quotas)");
// Levels whose seeded values are marked as inherited from version 5 on.
const std::regex kInheriting(R"(domain:[^/]+/(account|accountclass):[^/]+/quotas)");
// Classes have quotas but no mailboxes, so owner_of() has to exclude them.
const std::regex kClassQuotas(R"(domain:[^/]+/accountclass:[^/]+/quotas)");
// Does not cover "domain:a.com/accountdefaultquotas", which lacks the "/quotas" ending; SHOW
// therefore tests kDefaults as well.
const std::regex kQuotas(R"(.+/quotas)");
const std::regex kFolders(R"(domain:[^/]+/(?:account:[^/]+/public-folders|public-folder))");
const std::string kQuotasTail = "/quotas";

struct State {
    std::set<std::string> seeded; // owners whose mailboxes were seeded
};

// What a level of version 5 and later shows besides the six settings.
void add_extended(Settings &s) {
    s.set("quotaLimitThreshold", "90", false);
    s.set("quotaLimitNotificationInterval", "24", false);
    s.set("quotaLimitNotificationSubject", "Mailbox almost full");
    s.set("quotaLimitNotificationBody", "Please clean up");
    s.set("quotaLimitNotificationEnabled", "yes", false);
    s.set("quotaLimitNotificationFileName", "quota.txt");
    s.set("filteredEmailSizeQuota", "0", false);
    s.set("filteredEmailCountQuota", "0", false);
    s.set("autopurgeAgeLimit", "0", false);
    s.set("autopurgeFolders", "");
}

// Builds the starting settings of a level without storing them. Other quota levels, such as
// "domain:a.com/public-folder/quotas", get the six basic settings at any version.
Settings seed_of(const std::string &path, int major) {
    Settings s;
    s.set("mboxCount", "100", false);
    s.set("totalMessageCount", "10000", false);
    s.set("totalMessageSize", "1073741824", false);
    s.set("messageCount", "5000", false);
    s.set("messageSize", "10485760", false);
    s.set("quotaSendMessageThreshold", "95", false);
    if (major >= 5 && (std::regex_match(path, kDefaults) || std::regex_match(path, kExtended)))
        add_extended(s);
    return s;
}

// The context whose mailboxes a command lists: the folder or the owner of
// the quotas; "" where there are none.
std::string owner_of(const std::string &path) {
    // A folder is its own owner, while for quotas the ending is cut off:
    // "domain:a.com/account:bob/quotas" gives "domain:a.com/account:bob".
    if (std::regex_match(path, kFolders))
        return path;
    if (std::regex_match(path, kQuotas) && !std::regex_match(path, kDefaults) && !std::regex_match(path, kClassQuotas))
        return path.substr(0, path.size() - kQuotasTail.size());
    return "";
}

Settings &mailboxes(Model &m, State &st, const std::string &owner) {
    const std::string at = owner + "/mboxes";
    // An owner is seeded at most once, so removing every mailbox does not bring INBOX and Sent
    // back. The insert runs first and marks the owner even if a test has already stored its
    // mailboxes, which are then kept as they are.
    if (st.seeded.insert(owner).second && !m.has_context(at)) {
        Settings &s = m.context(at);
        s.set("INBOX", "");
        s.set("Sent", "");
    }
    return m.context(at);
}

std::string unquote(const std::string &s) {
    // The length test keeps a single quote character from being taken for both the opening and the
    // closing one.
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The name of the context at path, as the server's titles give it.
std::string title_name(const std::string &path) {
    // "domain:a.com/account:bob" gives "bob". Where no colon is found, npos + 1 wraps to 0 and the
    // whole segment is kept, as with "public-folder".
    std::string last = path.substr(path.rfind('/') + 1);
    return last.substr(last.find(':') + 1);
}

} // namespace

void install_quotas(Model &m) {
    auto st = std::make_shared<State>();

    // Defaults the first time a context is shown.
    m.on(R"(SHOW)", [](Request &r) {
        // This handler fills in settings and then returns an empty string in every case; it does
        // not produce the listing itself.
        if (std::regex_match(r.path, kQuotas) || std::regex_match(r.path, kDefaults)) {
            Settings &s = r.settings();
            // Settings that a test or an earlier command has stored are not overwritten.
            if (s.items.empty()) {
                const int major = major_of(r.model);
                s = seed_of(r.path, major);
                if (major >= 5 && std::regex_match(r.path, kInheriting)) {
                    // The stored values carry the inherited mark, while add_inheritance() below
                    // receives a fresh, unmarked seed for the same path.
                    for (auto &i : s.items)
                        i.inherited = true;
                    r.model.add_inheritance(r.path, seed_of(r.path, major));
                }
            }
        } else if (std::regex_match(r.path, kFolders)) {
            Settings &s = r.settings();
            if (s.items.empty())
                s.set("name", "Public");
        }
        return std::string();
    });

    m.on(R"(LIST\s+MBOXES)", [st](Request &r) {
        const std::string owner = owner_of(r.path);
        if (owner.empty())
            return std::string();
        std::string out = "The list of Mboxes for " + title_name(owner) + ":\r\n";
        for (const auto &i : mailboxes(r.model, *st, owner).items)
            out += i.key + "\r\n";
        return out + r.ok();
    });

    m.on(R"(SHOW\s+MBOXQUOTA\s+mboxName\s+(.+))", [st](Request &r) {
        const std::string owner = owner_of(r.path);
        // owner_of() also accepts a folder's own context, which is right for listing mailboxes but
        // not for quotas, so folders are excluded here; their quotas are handled one level down,
        // in "/quotas".
        if (owner.empty() || std::regex_match(r.path, kFolders))
            return std::string();
        const std::string name = unquote(r.match[1].str());
        const Settings::Item *box = mailboxes(r.model, *st, owner).find(name);
        if (!box)
            return r.err("Mailbox '" + name + "' does not exist");
        // The stored key, not the typed name, builds the path, so SHOW and SET address the same
        // quota.
        Settings v = r.view(owner + "/mboxquota:" + box->key);
        // A mailbox without a quota of its own shows 0 for both figures.
        auto figure = [&](const char *key) { return v.has(key) ? v.get(key) : std::string("0"); };
        return "Quota parameters for " + title_name(owner) + ": " + box->key + ":\r\n  messageCount = " +
               figure("messageCount") + "\r\n  messageSize = " + figure("messageSize") + "\r\n" + r.ok();
    });

    m.on(R"(SET\s+MboxQuota\s+mboxName\s+(\S+)\s+messageCount\s+(-?\d+)\s+messageSize\s+(-?\d+))", [st](Request &r) {
        const std::string owner = owner_of(r.path);
        if (owner.empty() || std::regex_match(r.path, kFolders))
            return std::string();
        const Settings::Item *box = mailboxes(r.model, *st, owner).find(r.match[1].str());
        if (!box)
            return r.err("Mailbox '" + r.match[1].str() + "' does not exist");
        // Both figures go into the request's staged settings rather than straight into the model's
        // context.
        Settings &staged = r.staged(owner + "/mboxquota:" + box->key);
        staged.set("messageCount", r.match[2].str(), false);
        staged.set("messageSize", r.match[3].str(), false);
        return r.ok();
    });

    m.on(R"(ADD\s+MBOX\s+(\S+))", [st](Request &r) {
        if (!std::regex_match(r.path, kFolders))
            return std::string();
        // Seeding comes before the duplicate check, so adding "INBOX" to an unused folder is
        // refused.
        Settings &boxes = mailboxes(r.model, *st, r.path);
        const std::string name = r.match[1].str();
        if (boxes.has(name))
            return r.err("Mailbox '" + name + "' already exists");
        boxes.set(name, "");
        return r.ok();
    });

    m.on(R"(REMOVE\s+MBOX\s+(.+))", [st](Request &r) {
        if (!std::regex_match(r.path, kFolders))
            return std::string();
        Settings &boxes = mailboxes(r.model, *st, r.path);
        const std::string name = unquote(r.match[1].str());
        for (auto it = boxes.items.begin(); it != boxes.items.end(); ++it)
            if (strcasecmp(it->key.c_str(), name.c_str()) == 0) {
                // Erasing invalidates the iterator, so the loop must end here. Case is ignored:
                // "inbox" removes "INBOX".
                boxes.items.erase(it);
                return r.ok();
            }
        return r.err("Mailbox '" + name + "' does not exist");
    });
}

} // namespace fake
