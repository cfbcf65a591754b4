// The model's knowledge of the administrative access-control list (see
// model_aacl.h).
#include "fake/model_aacl.h"

#include <strings.h>

#include <cctype>
#include <set>
#include <vector>

namespace fake {

namespace {

// Plays the administrative access-control list on a Model. Its data sits in settings under paths
// beginning "aacl:", apart from the "aacl/..." paths of the open contexts, so handlers change it
// at once instead of staging it. A registry per kind lists the names; each object has a home with
// its description, parents and password, and its permission sets lie below that. install_aacl
// seeds the data and registers the enter rules and command handlers. Those handlers turn the
// current path into an object through principal_at and return an empty string where the command is
// not theirs.
const std::string kNotice = "+OK: *** The changes made in the permissions context and its subcontextes\r\n"
                            "* are effective immediately (no DONE or COMMIT required)\r\n";

// Registry path for a kind: "user" gives "aacl:users". Its keys are the object names and their
// values stay empty.
std::string registry(const std::string &kind) { return "aacl:" + kind + "s"; }
// The object's own settings: "user" and "joe" give "aacl:user:joe". Permission sets hang below it
// as "/server" or "/domain:<name>", so erasing or moving this path takes them along.
std::string home(const std::string &kind, const std::string &name) { return "aacl:" + kind + ":" + name; }

// The registry alone decides existence; the home path is not consulted. Whatever adds, renames or
// removes an object must therefore keep both in step.
bool exists(Model &m, const std::string &kind, const std::string &name) {
    return m.context(registry(kind)).has(name);
}

// The stored spelling of a name (names compare without regard to case).
std::string spelled(Model &m, const std::string &kind, const std::string &name) {
    const Settings::Item *i = m.context(registry(kind)).find(name);
    // An unknown name comes back unchanged, so callers that need a real object check exists()
    // first.
    return i ? i->key : name;
}

// Removes the first item whose key matches without regard to case; a missing key is no error.
void erase_item(Settings &s, const std::string &key) {
    for (auto it = s.items.begin(); it != s.items.end(); ++it)
        if (strcasecmp(it->key.c_str(), key.c_str()) == 0) {
            s.items.erase(it);
            // The erase invalidates the iterator, so the loop must not go on.
            return;
        }
}

// Splits on whitespace runs, so leading, trailing and repeated blanks yield no empty words. Parent
// lists are stored as one blank-separated string and read back through this.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        // The cast matters: std::isspace is undefined for negative char values, which bytes above
        // 127 can be.
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            i++;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            j++;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Reverse of words(): joins with single blanks, and an empty list gives "", the stored form of "no
// parents".
std::string joined(const std::vector<std::string> &list) {
    std::string out;
    for (const std::string &w : list)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// The server's reading of a permission list: a name that begins with a
// capitalised "Manage" or "Activate" runs on over the following words until
// one that begins another name (one of those two, or a camel-case word
// beginning in lower case); every other word is a name of its own.
std::vector<std::string> permission_names(const std::string &text) {
    // Needs both a lower-case first letter and a capital later on; an all-lower-case word does not
    // count and is absorbed by a preceding "Manage".
    auto camel = [](const std::string &w) {
        if (w.empty() || !std::islower(static_cast<unsigned char>(w[0])))
            return false;
        for (char c : w)
            if (std::isupper(static_cast<unsigned char>(c)))
                return true;
        return false;
    };
    // Compared with case, so "manage" in lower case is an ordinary word and starts no multi-word
    // name.
    auto opens = [](const std::string &w) { return w == "Manage" || w == "Activate"; };
    std::vector<std::string> out;
    std::vector<std::string> list = words(text);
    for (size_t i = 0; i < list.size(); i++) {
        std::string name = list[i];
        if (opens(list[i]))
            while (i + 1 < list.size() && !opens(list[i + 1]) && !camel(list[i + 1]))
                name += " " + list[++i];
        out.push_back(name);
    }
    return out;
}

// The object whose context a path names ("aacl/admin-user:joe"), following
// renames made there; kind empty when the path is no administrator's.
struct Principal {
    std::string kind, name;
};
// Callers test for an empty kind to learn that the path is no administrator's or that the object
// has since been removed. The name returned has the registry's spelling, whatever spelling the
// enter command used.
Principal principal_at(Model &m, const std::string &path) {
    static const std::regex at(R"(aacl/admin-(user|group):([^/]+))", std::regex::icase);
    std::smatch g;
    if (!std::regex_match(path, g, at))
        return {};
    Principal p{g[1].str(), g[2].str()};
    // An open context keeps the path it was entered by, so after joe became jim and then bob,
    // "admin-user:joe" is followed through both steps to bob. The bound ends the walk should the
    // entries ever form a circle.
    for (int hops = 0; hops < 100; hops++) {
        std::string next = m.context("aacl:renamed").get(p.kind + ":" + p.name);
        if (next.empty())
            break;
        p.name = next;
    }
    if (!exists(m, p.kind, p.name))
        return {};
    p.name = spelled(m, p.kind, p.name);
    return p;
}

// Text as wide as the column or wider still gets one blank, so it never runs into the next column.
// At width 16, "GroupName" gets 7 blanks.
std::string padded(const std::string &text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A two-column table; the resource listing has no title line.
std::string listing(const std::string &title, const std::string &first, const std::string &second,
                    const std::vector<std::pair<std::string, std::string>> &rows, const Request &r) {
    // The dashes repeat the length of each heading, not of the column: "ResName" is underlined by
    // seven.
    std::string out = (title.empty() ? "" : title + "\r\n") + padded(first, 16) + second + "\r\n" + padded(std::string(first.size(), '-'), 16) +
                      std::string(second.size(), '-') + "\r\n";
    for (const auto &row : rows)
        out += padded(row.first, 16) + row.second + "\r\n";
    return out + r.ok();
}

// Rows for one kind in registry order, name beside description; for users the description serves
// as the display name.
std::vector<std::pair<std::string, std::string>> rows_of(Model &m, const std::string &kind) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto &i : m.context(registry(kind)).items)
        rows.push_back({i.key, m.context(home(kind, i.key)).get("description")});
    return rows;
}

// The permission levels of an object: "server", then its domains in order.
std::vector<std::string> levels(Model &m, const std::string &kind, const std::string &name) {
    std::vector<std::string> out;
    const std::string base = home(kind, name);
    if (m.has_context(base + "/server"))
        out.push_back("server");
    for (const std::string &p : m.paths(base + "/domain:"))
        out.push_back(p.substr(base.size() + 8));
    return out;
}

// The exact word "server" selects the server-wide set; any other text is taken as a domain name.
std::string level_path(const std::string &kind, const std::string &name, const std::string &level) {
    return home(kind, name) + (level == "server" ? "/server" : "/domain:" + level);
}

std::string allow_deny(const Settings &s) {
    std::string allow, deny;
    for (const auto &i : s.items)
        (i.value == "allow" ? allow : deny) += i.key + " ";
    return "  Allow: (" + allow + ")\r\n  Deny: (" + deny + ")\r\n";
}

// The object and every group above it, each once.
void with_ancestors(Model &m, const std::string &kind, const std::string &name, std::vector<Principal> &out,
                    std::set<std::string> &seen) {
    if (!seen.insert(kind + ":" + name).second || !exists(m, kind, name))
        return;
    out.push_back({kind, spelled(m, kind, name)});
    for (const std::string &g : words(m.context(home(kind, name)).get("parents")))
        with_ancestors(m, "group", g, out, seen);
}

// Shows only the sets stored for the object itself; what it gains from its groups appears in
// effective().
std::string show(Model &m, const Principal &p, const Request &r) {
    Settings &s = m.context(home(p.kind, p.name));
    std::string out = (p.kind == "user" ? "User: " : "Group: ") + p.name + "\r\n";
    out += (p.kind == "user" ? "Display name: " : "Description: ") + s.get("description") + "\r\n";
    out += "Parents: " + s.get("parents") + "\r\n";
    for (const std::string &level : levels(m, p.kind, p.name)) {
        out += level == "server" ? "Permissions on Server:\r\n" : "Permissions on Domain \"" + level + "\":\r\n";
        out += allow_deny(m.context(level_path(p.kind, p.name, level)));
    }
    return out + r.ok();
}

// Deny wins over allow, wherever either comes from.
std::string effective(Model &m, const Principal &p, const std::string &level, const Request &r) {
    std::vector<Principal> all;
    std::set<std::string> seen;
    with_ancestors(m, p.kind, p.name, all, seen);
    Settings merged;
    for (const Principal &q : all) {
        std::string path = level_path(q.kind, q.name, level);
        // An object without a set on this level contributes nothing.
        if (!m.has_context(path))
            continue;
        for (const auto &i : m.context(path).items)
            if (merged.get(i.key) != "deny")
                merged.set(i.key, i.value);
    }
    return allow_deny(merged) + r.ok();
}

// Membership is stored only on the member's side, as its parents, so each level scans both
// registries for objects naming this group. Seeded, admins at depth 1 gives "U:admin" and
// "G:helpdesk" indented by two, then "U:joe" by four. An empty result means no direct members.
std::string members(Model &m, const std::string &group, int depth, std::set<std::string> &seen) {
    std::string out;
    // A group is expanded once; reached again it is still listed by its parent, but its members
    // are not repeated, which also ends circles.
    if (!seen.insert(group).second)
        return out;
    for (const char *kind : {"user", "group"})
        for (const auto &i : m.context(registry(kind)).items)
            for (const std::string &parent : words(m.context(home(kind, i.key)).get("parents")))
                if (strcasecmp(parent.c_str(), group.c_str()) == 0) {
                    out += std::string(size_t(depth) * 2, ' ') + (kind[0] == 'u' ? "U:" : "G:") + i.key + "\r\n";
                    if (kind[0] == 'g')
                        out += members(m, i.key, depth + 1, seen);
                }
    return out;
}

// Removes the object, its sets and its name from every parent list.
void remove_principal(Model &m, const std::string &kind, const std::string &name) {
    // Taken before the registry entry goes, since afterwards the stored spelling could no longer
    // be looked up.
    const std::string stored = spelled(m, kind, name);
    m.erase_context(home(kind, stored));
    erase_item(m.context(registry(kind)), stored);
    // Only groups can be parents, so removing a user leaves no references behind.
    if (kind != "group")
        return;
    for (const char *k : {"user", "group"})
        for (const auto &i : m.context(registry(k)).items) {
            Settings &s = m.context(home(k, i.key));
            std::vector<std::string> kept;
            for (const std::string &g : words(s.get("parents")))
                if (strcasecmp(g.c_str(), stored.c_str()) != 0)
                    kept.push_back(g);
            s.set("parents", joined(kept));
        }
}

void rename_principal(Model &m, const Principal &p, const std::string &to) {
    Settings &names = m.context(registry(p.kind));
    // Changing the key in place keeps the object's position in the listings.
    if (Settings::Item *i = names.find(p.name))
        i->key = to;
    // The permission sets lie below the home path and move with it.
    m.move_context(home(p.kind, p.name), home(p.kind, to));
    // Lets contexts still open under the old name find the object; principal_at reads this entry.
    m.context("aacl:renamed").set(p.kind + ":" + p.name, to);
    // Must follow the set above. Renaming joe to jim and back would otherwise leave entries
    // pointing at each other, and a change of case only, joe to Joe, would leave an entry pointing
    // at itself, because keys compare without case.
    erase_item(m.context("aacl:renamed"), p.kind + ":" + to);
    if (p.kind != "group")
        return;
    for (const char *k : {"user", "group"})
        for (const auto &i : m.context(registry(k)).items) {
            Settings &s = m.context(home(k, i.key));
            std::vector<std::string> list = words(s.get("parents"));
            for (std::string &g : list)
                if (strcasecmp(g.c_str(), p.name.c_str()) == 0)
                    g = to;
            s.set("parents", joined(list));
        }
}

// The enter commands of the list and of its objects.
ContextRule aacl_rule() {
    ContextRule r;
    r.pattern = R"(ENTER\s+AACL)";
    r.prompt = "aacl";
    r.parent = "";
    r.check = [](Model &m, const std::vector<std::string> &) {
        // A model playing a major version below 5 answers as if the command did not exist.
        return major_of(m) < 5 ? std::string("Unknown command") : std::string();
    };
    return r;
}

// Builds the ADD or UPDATE enter command for one kind. Only adding a user asks for a password, so
// the pattern has a second group in that case alone.
ContextRule principal_rule(const std::string &kind, bool add) {
    ContextRule r;
    const std::string object = "admin-" + kind;
    r.pattern = (add ? "ADD\\s+" : "UPDATE\\s+") + object + R"(\s+NAME\s+(\S+))" +
                (add && kind == "user" ? R"(\s+PASSWORD\s+(\S+))" : "");
    r.prompt = object;
    // principal_at parses this form, "admin-user:joe", out of the path; the two must change
    // together.
    r.key = object + ":$1";
    r.parent = "aacl";
    r.check = [kind, add](Model &m, const std::vector<std::string> &g) {
        bool there = exists(m, kind, g[1]);
        if (!add)
            return there ? std::string() : "Admin " + kind + " '" + g[1] + "' does not exist";
        // Users and groups share one set of names, so adding a group "joe" is refused while a user
        // joe exists.
        if (there || (kind == "group" && exists(m, "user", g[1])) || (kind == "user" && exists(m, "group", g[1])))
            return "Principal '" + g[1] + "' already exists";
        // The object is created while the command is being checked, so it exists as soon as the
        // context opens, without waiting for a commit.
        aacl_add(m, kind, g[1]);
        if (kind == "user")
            m.context(home(kind, g[1])).set("password", g[2]);
        // An earlier rename away from this name would otherwise redirect the new object's context
        // to the renamed one.
        erase_item(m.context("aacl:renamed"), kind + ":" + g[1]);
        return std::string();
    };
    return r;
}

void seed(Model &m) {
    // Either list having entries suppresses all the sample data, so what a test put there
    // beforehand stays as it is.
    if (!m.context("aacl:users").items.empty() || !m.context("aacl:groups").items.empty())
        return;
    aacl_add(m, "group", "admins", "Full administrators");
    // Makes helpdesk a member of admins, so joe, a member of helpdesk, also inherits "Manage Admin
    // ACL" on the server.
    aacl_add(m, "group", "helpdesk", "Help desk", "admins");
    aacl_add(m, "user", "admin", "Administrator", "admins");
    aacl_add(m, "user", "joe", "Joe Admin", "helpdesk");
    aacl_permission(m, "group", "admins", "server", "Manage Admin ACL", "allow");
    aacl_permission(m, "group", "helpdesk", "example.com", "changeAccountsPassword", "allow");
    aacl_permission(m, "user", "joe", "server", "Manage POP3", "allow");
    aacl_permission(m, "user", "joe", "example.com", "createAccounts", "allow");
    aacl_permission(m, "user", "joe", "example.com", "manageSharing", "deny");
    m.context("aacl:resources").set("server", "0");
    m.context("aacl:resources").set("example.com", "1");
}

} // namespace

// Registers the name and fills its home. For a name already present it overwrites description and
// parents but leaves password and permission sets alone.
void aacl_add(Model &m, const std::string &kind, const std::string &name, const std::string &description,
              const std::string &parents) {
    m.context(registry(kind)).set(name, "");
    Settings &s = m.context(home(kind, name));
    s.set("description", description);
    s.set("parents", parents);
}

void aacl_permission(Model &m, const std::string &kind, const std::string &name, const std::string &level,
                     const std::string &permission, const std::string &state) {
    Settings &s = m.context(level_path(kind, name, level));
    // An empty state means revoke: the permission goes back to being neither allowed nor denied at
    // this level. Otherwise the new state replaces the old, so one level never holds both for a
    // permission.
    if (state.empty())
        erase_item(s, permission);
    else
        s.set(permission, state);
}

void install_aacl(Model &m) {
    seed(m);
    m.add_context(aacl_rule());
    for (const char *kind : {"user", "group"}) {
        m.add_context(principal_rule(kind, false));
        m.add_context(principal_rule(kind, true));
    }

    // The listings of the list's own context.
    m.on(R"(LIST\s+(admin-users|admin-groups|server-principals|RESOURCES|domain-principals\s+(\S+)))",
         [](Request &r) {
             // An empty answer passes the command on to other handlers or the built-ins when the
             // CLI stands elsewhere.
             if (r.path != "aacl")
                 return std::string();
             std::string what = r.match[1];
             Model &model = r.model;
             if (strcasecmp(what.c_str(), "admin-users") == 0)
                 return listing("Administrators:", "UserName", "UserDisplayName", rows_of(model, "user"), r);
             if (strcasecmp(what.c_str(), "admin-groups") == 0)
                 return listing("Groups of administrators:", "GroupName", "GroupDescription", rows_of(model, "group"), r);
             if (strcasecmp(what.c_str(), "RESOURCES") == 0) {
                 std::vector<std::pair<std::string, std::string>> rows;
                 for (const auto &i : model.context("aacl:resources").items)
                     rows.push_back({i.key, i.value});
                 return listing("", "ResName", "ResExtId", rows, r);
             }
             // Principals: every administrator with a set on the level.
             std::string domain = r.match[2];
             std::string level = domain.empty() ? "server" : domain;
             std::vector<std::pair<std::string, std::string>> rows;
             for (const char *kind : {"user", "group"})
                 for (const auto &i : model.context(registry(kind)).items)
                     if (model.has_context(level_path(kind, i.key, level)))
                         rows.push_back({i.key, std::string("admin-") + kind});
             return listing(domain.empty() ? "Principals for server:" : "Principals for domain " + domain + ":",
                            "PrincipalName", "PrincipalType", rows, r);
         });
    m.on(R"(REMOVE\s+admin-(user|group)\s+name\s+(\S+)(\s+forced)?)", [](Request &r) {
        if (r.path != "aacl")
            return std::string();
        std::string kind = r.match[1], name = r.match[2];
        if (!exists(r.model, kind, name))
            return r.err("Admin " + kind + " '" + name + "' does not exist");
        std::set<std::string> seen;
        // Without "forced" a group that still has members is kept: seeded, removing helpdesk fails
        // because of joe. The stored spelling is passed because members() records names in seen
        // with case.
        if (kind == "group" && !r.match[3].matched && !members(r.model, spelled(r.model, kind, name), 1, seen).empty())
            return r.err("Admin group '" + name + "' has members");
        remove_principal(r.model, kind, name);
        return r.ok();
    });
    // Only acknowledges the command; the resource list stays unchanged.
    m.on(R"(PURGE\s+RESOURCES)", [](Request &r) { return r.path == "aacl" ? r.ok() : std::string(); });

    // The commands of an administrator's own context.
    m.on(R"(SHOW(?:\s+effective-permissions\s+on\s+(server|domain\s+name\s+(\S+)))?)", [](Request &r) {
        Principal p = principal_at(r.model, r.path);
        if (p.kind.empty())
            return std::string();
        if (!r.match[1].matched)
            return show(r.model, p, r);
        return effective(r.model, p, r.match[2].matched ? r.match[2].str() : "server", r);
    });
    // A quoted value lands in group 2 and may be empty or contain blanks; a bare one lands in
    // group 3.
    m.on(R"x(SET\s+(name|description|password)\s+(?:"([^"]*)"|(\S+)))x", [](Request &r) {
        Principal p = principal_at(r.model, r.path);
        if (p.kind.empty())
            return std::string();
        std::string what = r.match[1], value = r.match[2].matched ? r.match[2].str() : r.match[3].str();
        if (strcasecmp(what.c_str(), "name") == 0) {
            // Names are accepted only unquoted, which also keeps out blanks that would split the
            // name in a parent list.
            if (r.match[2].matched)
                return r.err("Invalid name");
            // The object's own name is exempt, so a rename that changes only the case is allowed.
            if (strcasecmp(value.c_str(), p.name.c_str()) != 0 &&
                (exists(r.model, "user", value) || exists(r.model, "group", value)))
                return r.err("Principal '" + value + "' already exists");
            rename_principal(r.model, p, value);
            return r.ok();
        }
        r.model.context(home(p.kind, p.name)).set(strcasecmp(what.c_str(), "description") == 0 ? "description"
                                                                                           : "password", value);
        return r.ok();
    });
    m.on(R"((ADD\s+parent-group|REMOVE\s+parent-group\s+name)\s+(\S+))", [](Request &r) {
        Principal p = principal_at(r.model, r.path);
        if (p.kind.empty())
            return std::string();
        std::string group = r.match[2];
        Settings &s = r.model.context(home(p.kind, p.name));
        std::vector<std::string> list = words(s.get("parents")), kept;
        // Filters the group out for both commands: REMOVE stores the result as it is, and ADD
        // compares sizes to see whether the group was already there. Removing a group that is not
        // a parent thus succeeds without effect.
        for (const std::string &g : list)
            if (strcasecmp(g.c_str(), group.c_str()) != 0)
                kept.push_back(g);
        // The pattern admits only lines beginning with ADD or REMOVE, so the first letter tells
        // them apart.
        if (toupper(static_cast<unsigned char>(r.line[0])) == 'A') {
            if (!exists(r.model, "group", group))
                return r.err("Admin group '" + group + "' does not exist");
            if (kept.size() != list.size())
                return r.err("Already a member of '" + group + "'");
            kept.push_back(spelled(r.model, "group", group));
        }
        s.set("parents", joined(kept));
        return r.ok();
    });
    // Applies one verb to every name in the brackets. The domain is taken as given, without a
    // check that it is known.
    m.on(R"((GRANT|REVOKE|DENY)\s+permission\s+\((.*)\)\s+on\s+(server|domain\s+name\s+(\S+)))", [](Request &r) {
        Principal p = principal_at(r.model, r.path);
        if (p.kind.empty())
            return std::string();
        std::string verb = r.match[1];
        std::string level = r.match[4].matched ? r.match[4].str() : "server";
        std::string state = strcasecmp(verb.c_str(), "GRANT") == 0  ? "allow"
                            : strcasecmp(verb.c_str(), "DENY") == 0 ? "deny"
                                                                    : "";
        std::vector<std::string> names = permission_names(r.match[2]);
        // Blank brackets match the pattern but yield no names.
        if (names.empty())
            return r.err("No permission given");
        for (const std::string &n : names)
            aacl_permission(r.model, p.kind, p.name, level, n, state);
        // The notice already carries the "+OK" status, so only the prompt is added instead of
        // r.ok().
        return kNotice + r.prompt;
    });
    m.on(R"(LIST\s+members)", [](Request &r) {
        Principal p = principal_at(r.model, r.path);
        // Also covers the empty kind principal_at returns for other paths; in a user's context the
        // command is left to others.
        if (p.kind != "group")
            return std::string();
        std::set<std::string> seen;
        return "Members of the admin-group " + p.name + ":\r\nG:" + p.name + "\r\n" + members(r.model, p.name, 1, seen) +
               r.ok();
    });
}

} // namespace fake
