// The model's knowledge of mailing lists, groups and folder recipients (see
// model_maillist.h).
#include "fake/model_maillist.h"

#include <strings.h>

#include "fake/model_names.h"

namespace fake {

namespace {

// Models mailing lists, groups and folder recipients as contexts below a domain, with their
// members and removed headers in sub-contexts. object_rule builds the ADD and UPDATE context of
// all three kinds, and install_subscribers adds the one for a list's users. Defaults arrive by two
// ways: on entering an ADD, and on SHOW for objects that are stored without them. The path
// patterns exclude further slashes, so a command for a list is not accepted in a context below it.
const std::regex kListPath(R"(domain:[^/]+/list:[^/]+)");
const std::regex kGroupPath(R"(domain:[^/]+/group:[^/]+)");
const std::regex kFolderPath(R"(domain:[^/]+/folderrcpt:[^/]+)");
const std::regex kListMailPath(R"(domain:[^/]+/list:[^/]+/webmaildata)");

bool in(const Request &r, const std::regex &path) { return std::regex_match(r.path, path); }

// Ignores letter case. Any other verb counts as the opposite, so the patterns have to limit the
// verbs to a pair.
bool is_add(const std::string &verb) { return strcasecmp(verb.c_str(), "ADD") == 0; }

struct Seed {
    const char *key, *value;
    bool quoted;
};

// Fills gaps key by key and never replaces a value, so it can run on every SHOW: a list stored
// with only "moderate" keeps that value and receives the rest.
void seed(Settings &s, std::initializer_list<Seed> items)
{
    for (const Seed &i : items)
        if (!s.has(i.key))
            s.set(i.key, i.value, i.quoted);
}

void seed_list(Settings &s)
{
    seed(s, {{"services", "(smtpIncoming webmail)", false},
             {"password", "", true},
             {"subscribeRcpt", "", true},
             {"unsubscribeRcpt", "", true},
             {"requestRcpt", "", true},
             {"enabledRcpts", "subscribe", false},
             {"description", "", true},
             {"adminConfirm", "no", false},
             {"publishContactInfo", "no", false},
             {"rewriteFrom", "no", false},
             {"senderAllow", "members", true},
             {"moderate", "none", true},
             {"ctypeAllow", "", true},
             {"adminEmail", "", true}});
    // The header, body and message texts all start empty and quoted.
    for (const char *key : {"addHeader", "bodyBegin", "bodyEnd", "unknownCommand", "invalidUserName", "notAUser",
                            "badConfirmation", "userAlreadySubscribed", "invalidFormat", "requestNeedsConfirmation",
                            "requestNeedsAdminConfirmation", "autoRejectResponse", "welcome", "goodbye",
                            "subscribeDenied"})
        if (!s.has(key))
            s.set(key, "", true);
}

void seed_group(Settings &s)
{
    seed(s, {{"enable", "yes", false},
             {"publishContactInfo", "no", false},
             {"distributeEmailTo", "members", true},
             {"membersSendMailAsGroup", "no", false},
             {"receiveEmailFrom", "anyone", true}});
}

void seed_folder(Settings &s)
{
    seed(s, {{"enable", "yes", false},
             {"mboxName", "", true},
             {"publishContactInfo", "no", false},
             {"domainSendMailAs", "no", false}});
}

// An object of a domain, opened by UPDATE or added by ADD.  `seeds` fills
// the settings a new object starts with.
ContextRule object_rule(const std::string &word, const std::string &extra, const std::string &prompt,
                        void (*seeds)(Settings &), int since)
{
    // The verb is group 1 and the name group 2; groups in extra start at 3. The prompt doubles as
    // the path prefix, so UPDATE LIST NAME news opens "list:news", and it has to agree with the
    // path patterns above.
    ContextRule r;
    r.pattern = R"((ADD|UPDATE)\s+)" + word + R"(\s+NAME\s+(\S+))" + extra;
    r.prompt = prompt;
    r.key = prompt + ":$2";
    r.parent = "domain";
    r.renamed_by = "name";
    // since is the first major version that knows the object, and 0 admits every version. It is
    // captured by value because the rule outlives this call.
    r.check_at = [since](Model &m, const std::string &path, const std::vector<std::string> &g) {
        if (major_of(m) < since)
            return std::string("Unknown command");
        bool exists = m.has_context(path);
        if (is_add(g[1]) && exists)
            return "Object '" + g[2] + "' already exists";
        if (!is_add(g[1]) && !exists)
            return "Object '" + g[2] + "' does not exist";
        return std::string();
    };
    r.on_enter = [seeds](Model &, const std::string &, const std::vector<std::string> &g, Settings &start) {
        // UPDATE adds nothing here; missing defaults of a stored object are filled in by the SHOW
        // handler.
        if (!is_add(g[1]))
            return;
        start.set("name", g[2]);
        seeds(start);
    };
    return r;
}

// The subscriber sub-context of a list: the entry lands in the list's
// subscribers when DONE is accepted; the sub-context itself keeps nothing.
std::string users_path(const std::string &path) { return path.substr(0, path.rfind('/')) + "/users"; }

Settings::Item *subscriber(Model &m, const std::string &path, const std::string &email)
{
    return m.context(users_path(path)).find(email);
}

void install_subscribers(Model &m)
{
    ContextRule add;
    // The x delimiter is needed because a parenthesis followed by a quote occurs inside the
    // pattern.
    add.pattern = R"x(ADD\s+USER\s+EMAIL\s+"([^"]*)"\s+NAME\s+"([^"]*)")x";
    add.prompt = "user";
    add.key = "user:$1";
    add.parent = "list";
    add.check_at = [](Model &model, const std::string &path, const std::vector<std::string> &g) {
        return subscriber(model, path, g[1]) ? "User '" + g[1] + "' already subscribed" : std::string();
    };
    add.on_enter = [](Model &, const std::string &, const std::vector<std::string> &g, Settings &start) {
        start.set("name", g[2]);
    };
    // Takes the name from the sub-context, not from the command, so a name changed before DONE is
    // the one stored. It has to be read before the context is erased.
    add.on_commit_at = [](Model &model, const std::string &path, const std::vector<std::string> &g) {
        model.context(users_path(path)).set(g[1], model.context(path).get("name"));
        model.erase_context(path);
    };
    m.add_context(add);

    ContextRule update;
    update.pattern = R"x(UPDATE\s+USER\s+EMAIL\s+"([^"]*)")x";
    update.prompt = "user";
    update.key = "user:$1";
    update.parent = "list";
    update.check_at = [](Model &model, const std::string &path, const std::vector<std::string> &g) {
        return subscriber(model, path, g[1]) ? std::string() : "User '" + g[1] + "' is not subscribed";
    };
    update.on_enter = [](Model &model, const std::string &path, const std::vector<std::string> &g, Settings &start) {
        // Dereferences without a test and so relies on check_at having refused an email that is
        // not subscribed.
        start.set("name", subscriber(model, path, g[1])->value);
    };
    update.on_commit_at = [](Model &model, const std::string &path, const std::vector<std::string> &g) {
        // Overwrites the value of the existing entry, which keeps its email and its place in the
        // listing.
        subscriber(model, path, g[1])->value = model.context(path).get("name");
        model.erase_context(path);
    };
    m.add_context(update);
}

} // namespace

void install_maillist(Model &m)
{
    // An added list starts with the password and address of its command.
    ContextRule list = object_rule("LIST", R"((?:\s+passwd\s+(\S+)\s+adminEmail\s+(\S+))?)", "list", seed_list, 0);
    // The init capture copies the old on_enter before the assignment replaces it, so base is the
    // handler from object_rule and not this lambda itself.
    list.on_enter = [base = list.on_enter](Model &model, const std::string &path, const std::vector<std::string> &g,
                                           Settings &start) {
        base(model, path, g, start);
        // Groups 3 and 4 belong to one optional part of the command, so testing the email is
        // enough to know that the password was given as well. Without that part the seeded empty
        // values stay.
        if (is_add(g[1]) && g.size() > 4 && !g[4].empty()) {
            start.set("password", g[3]);
            start.set("adminEmail", g[4]);
        }
    };
    m.add_context(list);
    // Groups exist from major version 5 only; the other two kinds have no lower limit.
    m.add_context(object_rule("GROUP", "", "group", seed_group, 5));
    m.add_context(object_rule("FOLDERRCPT", "", "folderrcpt", seed_folder, 0));
    install_subscribers(m);

    // Defaults of objects the store holds only by name.
    m.on(R"(SHOW)", [](Request &r) {
        // Comes before the has_context test, since webmail data has to appear even if nothing was
        // ever stored for it.
        if (in(r, kListMailPath)) // a list always has its webmail data
            seed(r.settings(), {{"skin", "default", true}, {"pageSize", "20", false}, {"language", "en", true}});
        // Keeps SHOW from inventing settings for an object the store does not hold.
        if (!r.model.has_context(r.path))
            return std::string();
        if (in(r, kListPath))
            seed_list(r.settings());
        else if (in(r, kGroupPath))
            seed_group(r.settings());
        else if (in(r, kFolderPath))
            seed_folder(r.settings());
        // The handler only completes the settings; the empty string means it gives no answer
        // itself.
        return std::string();
    });

    // A list's removed headers and subscribers.
    m.on(R"(LIST\s+RemoveHeaders)", [](Request &r) {
        if (!in(r, kListPath))
            return std::string();
        return names_reply(r.model, r.path + "/removeheaders", "The list of headers to be removed for this list:", r);
    });
    m.on(R"((ADD|REMOVE)\s+REMOVEHEADER\s+(\S+))", [](Request &r) {
        if (!in(r, kListPath))
            return std::string();
        return change_names(r.model, r.path + "/removeheaders", is_add(r.match[1]), r.match[2], r);
    });
    m.on(R"(LIST\s+users)", [](Request &r) {
        if (!in(r, kListPath))
            return std::string();
        std::string out = "The list of Users for this mail list:\r\nemail | name\r\n------------\r\n";
        // Reads the context users_path points to, so both places have to use the same "/users"
        // suffix. The key is the email and the value the name.
        for (const Settings::Item &i : r.model.context(r.path + "/users").items)
            out += i.key + " | " + i.value + "\r\n";
        return out + r.ok();
    });
    m.on(R"(REMOVE\s+USER\s+EMAIL\s+(\S+))", [](Request &r) {
        if (!in(r, kListPath))
            return std::string();
        // Subscribers are plain keys with a value, so the general name removal works on them too;
        // false selects removal.
        return change_names(r.model, r.path + "/users", false, r.match[1], r);
    });

    // A group's members and its reset.
    m.on(R"(LIST\s+addresses)", [](Request &r) {
        if (!in(r, kGroupPath))
            return std::string();
        return names_reply(r.model, r.path + "/addresses", "The list of addresses for this group:", r);
    });
    m.on(R"((ADD|REMOVE)\s+ADDRESS\s+(\S+))", [](Request &r) {
        if (!in(r, kGroupPath))
            return std::string();
        return change_names(r.model, r.path + "/addresses", is_add(r.match[1]), r.match[2], r);
    });
    m.on(R"(RESET\s+ldapAssociation)", [](Request &r) {
        // Acknowledged inside a group without changing anything in the model.
        return in(r, kGroupPath) ? r.ok() : std::string();
    });

    m.on(R"(SHOW\s+REGISTRYINFORMATION)", [](Request &r) {
        if (!in(r, kListPath) && !in(r, kGroupPath) && !in(r, kFolderPath))
            return std::string();
        // A fixed text for all three kinds of object; neither the date nor the count is taken from
        // the store.
        return "The registry information:\r\n"
               "Creation Date = 2024-03-04 10:00:00\r\n"
               "Messages Count = 12\r\n" +
               r.ok();
    });
}

} // namespace fake
