// The model's knowledge of message filters (see model_filters.h).
#include "fake/model_filters.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fake {

namespace {

// Keeps message filters of four kinds at the server and below other owners, and answers the
// commands that open, list, remove and reset them. A filter is a context below a level, such as
// server/filters/scriptfilter:vac, and the kKinds table gives each kind its path marker, prompt,
// title and naming setting. install_filters seeds the server level, makes an ADD and an UPDATE
// rule per kind through filter_rule, then registers handlers that return an empty string where
// they do not apply. Integrated filters can have contexts below them for parameters and database
// status.
struct Kind {
    FilterKind kind;
    const char *marker;  // path element up to its ':'
    const char *prompt;
    const char *title;   // SHOW title, $1 the key
    const char *key;     // the setting that names it
};

const Kind kKinds[] = {
    {FilterKind::Socket, "socketfilter:", "socketfilter", "general parameters for the socket: $1:", "name"},
    {FilterKind::Script, "scriptfilter:", "scriptfilter", "general parameters for the script: $1:", "name"},
    {FilterKind::Integrated, "integratedfilter:", "integratedfilter", "general parameters for the integrated: $1:",
     "name"},
    {FilterKind::Active, "activefilter:", "activefilter", "general parameters for the active: $1:", "priority"},
};

const Kind &kind_of(FilterKind k) {
    for (const Kind &x : kKinds)
        if (x.kind == k)
            return x;
    // A kind missing from the table would be treated as a socket filter, so a new FilterKind needs
    // its row.
    return kKinds[0];
}

bool ends_with(const std::string &s, const std::string &tail) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A filters context: the server's, or one below an owner.
bool is_level(const std::string &path) {
    return path == "server/filters" || ends_with(path, "/filters") || ends_with(path, "/accountdefaultfilters");
}
bool is_server_level(const std::string &path) { return path == "server/filters"; }
// The filters of an account: ".../account:<name>/filters".
bool is_account_level(const std::string &path) {
    if (!ends_with(path, "/filters"))
        return false;
    // Cuts off the 8 characters of /filters: domain:d/account:joe/filters leaves
    // domain:d/account:joe.
    const std::string owner = path.substr(0, path.size() - 8);
    size_t at = owner.rfind('/');
    // Compares the start of the last element with the 8 characters of account:, colon included, so
    // accountclass:gold does not pass. Without a slash the owner is compared from its beginning.
    return owner.compare(at == std::string::npos ? 0 : at + 1, 8, "account:") == 0;
}

// Gives a filter a full set of settings for its kind; the key becomes its name, or its priority
// for an active filter. add_filter uses these values as they are, while ADD replaces some of them.
void defaults(Settings &s, FilterKind k, const std::string &key) {
    switch (k) {
    case FilterKind::Script:
        s.set("name", key);
        s.set("type", "sieve");
        s.set("file", key + ".sieve");
        break;
    case FilterKind::Socket:
        s.set("name", key);
        s.set("address", "127.0.0.1:7000");
        s.set("protocolFile", "spam.proto");
        s.set("actionOnMatch", "reject");
        s.set("idleTimeout", "30", false);
        s.set("maxMessageSize", "1024", false);
        s.set("maxConnections", "10", false);
        break;
    case FilterKind::Active:
        s.set("priority", key, false);
        s.set("filterName", "spam");
        s.set("applyOn", "incoming");
        s.set("filteringOn", "all");
        s.set("filterType", "script");
        break;
    case FilterKind::Integrated:
        s.set("name", key);
        s.set("enable", "yes", false);
        s.set("type", "antivirus");
        s.set("command", "/usr/bin/scan");
        s.set("requestTimeout", "60", false);
        break;
    }
}

// The filters of a kind at a level, in order (active filters by number).
std::vector<std::string> keys(Model &m, const std::string &level, const Kind &k) {
    std::vector<std::string> out;
    const std::string prefix = level + "/" + k.marker;
    for (const std::string &p : m.paths(prefix))
        if (p.find('/', prefix.size()) == std::string::npos)
            out.push_back(p.substr(prefix.size()));
    // Priorities are text in the paths. Comparing them as numbers gives -5, 20, 100, where text
    // order would put 100 before 20.
    if (k.kind == FilterKind::Active)
        std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
            return std::atoi(a.c_str()) < std::atoi(b.c_str());
        });
    return out;
}

std::string listing(Model &m, const std::string &level) {
    static const char *const kRule = "------------------------------\r\n";
    std::string out = std::string("List of Socket Filters:\r\nname | address | protocolFile\r\n") + kRule;
    for (const std::string &n : keys(m, level, kind_of(FilterKind::Socket))) {
        const Settings &s = m.context(level + "/socketfilter:" + n);
        out += n + " | " + s.get("address") + " | " + s.get("protocolFile") + "\r\n";
    }
    out += std::string("List of Script Filters:\r\nname | type | file\r\n") + kRule;
    // Fixed text, not read from the store, so this row appears even at a level without script
    // filters.
    out += "ZIZorizArudir | system | -\r\n";
    for (const std::string &n : keys(m, level, kind_of(FilterKind::Script))) {
        const Settings &s = m.context(level + "/scriptfilter:" + n);
        out += n + " | " + s.get("type") + " | " + s.get("file") + "\r\n";
    }
    // Integrated filters belong to the server level alone, as check_at also enforces, so other
    // levels have no such section.
    if (is_server_level(level)) {
        out += std::string("List of Integrated Filters:\r\nname | type\r\n") + kRule;
        for (const std::string &n : keys(m, level, kind_of(FilterKind::Integrated)))
            out += n + " | " + m.context(level + "/integratedfilter:" + n).get("type") + "\r\n";
    }
    out += std::string("List of Active Filters:\r\npriority | filterName | filterType\r\n") + kRule;
    for (const std::string &n : keys(m, level, kind_of(FilterKind::Active))) {
        const Settings &s = m.context(level + "/activefilter:" + n);
        out += n + " | " + s.get("filterName") + " | " + s.get("filterType") + "\r\n";
    }
    // The last line is for accounts alone. Only the value no reads as own; yes, which RESET sets,
    // reads as inherited.
    if (is_account_level(level))
        out += "The filters configuration at this level is: " +
               std::string(m.context(level).get("filtersInherited") == "no" ? "own" : "inherited") + "\r\n";
    return out;
}

// A filter named in a command: quoted (blanks allowed) or one word.
const std::string kName = R"x(\s+NAME\s+(?:"([^"]*)"|([^"\s]+)))x";

// Opening an existing filter (UPDATE) or a new one (ADD) below a level.
ContextRule filter_rule(const Kind &k, bool add, const std::string &pattern) {
    ContextRule r;
    r.pattern = pattern;
    r.prompt = k.prompt;
    // kName puts a quoted name in group 1 and a bare word in group 2. The other group is empty, so
    // joining both gives the name in either form; the patterns without kName carry an empty group
    // 2 to fit.
    r.key = std::string(k.marker) + "$1$2";
    r.title = k.title;
    r.renamed_by = k.key;
    const FilterKind kind = k.kind;
    const std::string marker = k.marker;
    r.check_at = [add, kind, marker](Model &m, const std::string &path, const std::vector<std::string> &g) {
        const std::string level = path.substr(0, path.rfind('/'));
        if (!is_level(level) || (kind == FilterKind::Integrated && !is_server_level(level)))
            return std::string("Unknown command");
        const std::string key = path.substr(path.rfind(marker) + marker.size());
        if (key.empty())
            return std::string("Invalid filter name");
        bool exists = m.has_context(path);
        if (exists && add)
            return "Filter '" + key + "' already exists";
        if (!exists && !add)
            return "Filter '" + key + "' does not exist";
        (void)g;
        return std::string();
    };
    // UPDATE gets no on_enter, so an existing filter keeps its settings.
    if (add)
        r.on_enter = [kind](Model &, const std::string &path, const std::vector<std::string> &g, Settings &s) {
            // Defaults first, then the arguments of the command over them; in the other order the
            // file named in ADD would be lost to the default. The arguments start at g[3] because
            // groups 1 and 2 make up the key.
            defaults(s, kind, path.substr(path.rfind(':') + 1));
            switch (kind) {
            case FilterKind::Script:
                s.set("file", g[3]);
                break;
            case FilterKind::Socket:
                s.set("address", g[3]);
                s.set("protocolFile", g[4]);
                break;
            case FilterKind::Active:
                s.set("filterName", g[3]);
                s.set("filterType", g[4]);
                break;
            case FilterKind::Integrated:
                s.set("type", g[3]);
                s.set("command", g[4]);
                break;
            }
        };
    return r;
}

} // namespace

// Creates a filter directly, without check_at: it tests neither the level nor whether the filter
// exists. On an existing one the settings named in defaults go back to their defaults. The result
// is the filter's path.
std::string add_filter(Model &m, const std::string &level, FilterKind kind, const std::string &key) {
    const std::string path = level + "/" + kind_of(kind).marker + key;
    defaults(m.context(path), kind, key);
    return path;
}

void install_filters(Model &m) {
    Settings &server = m.context("server/filters");
    if (server.items.empty()) {
        server.set("logType", "file");
        server.set("logLevel", "3", false);
        server.set("logHost", "");
    }
    const std::string av = "server/filters/integratedfilter:av scan";
    // The test covers the parameters too, so changed or removed ones are not put back once the
    // filter exists. Because of the blank in its name, UPDATE and REMOVE reach it only in quotes.
    if (!m.has_context(av)) {
        defaults(m.context(av), FilterKind::Integrated, "av scan");
        Settings &params = m.context(av + "/configparams");
        params.set("maxSize", "1024", false);
        params.set("mode", "fast", false);
    }
    for (const Kind &k : kKinds) {
        std::string add, update;
        switch (k.kind) {
        case FilterKind::Script:
            // The empty group () takes the place of the second name group, so FILE is group 3 and
            // $1$2 still gives the name.
            add = R"(ADD\s+ScriptFilter\s+NAME\s+(\S+)())" R"(\s+FILE\s+(\S+))";
            update = "UPDATE\\s+SCRIPTFILTER" + kName;
            break;
        case FilterKind::Socket:
            add = R"(ADD\s+SocketFilter\s+NAME\s+(\S+)())"
                  R"(\s+ADDRESS\s+(\S+)\s+PROTOCOLFILE\s+(\S+))";
            update = "UPDATE\\s+SOCKETFILTER" + kName;
            break;
        case FilterKind::Active:
            add = R"(ADD\s+ActiveFilter\s+PRIORITY\s+(-?[0-9]+)())"
                  R"(\s+FILTERNAME\s+(\S+)\s+FILTERTYPE\s+(\S+))";
            update = R"(UPDATE\s+ACTIVEFILTER\s+PRIORITY\s+(-?[0-9]+)())";
            break;
        case FilterKind::Integrated:
            // COMMAND takes the rest of the line, blanks included: COMMAND /bin/scan -q sets g[4]
            // to /bin/scan -q.
            add = R"(ADD\s+INTEGRATEDFILTER\s+NAME\s+(\S+)())" R"(\s+TYPE\s+(\S+)\s+COMMAND\s+(.+))";
            update = "UPDATE\\s+INTEGRATEDFILTER" + kName;
            break;
        }
        m.add_context(filter_rule(k, true, add));
        m.add_context(filter_rule(k, false, update));
    }

    // An account's filters are its own (seeded at the first visit) until a
    // RESET makes them inherited.
    ContextRule level;
    level.pattern = R"(CONFIG\s+FILTERS)";
    level.prompt = "filters";
    level.parent_commit = true;
    level.on_enter = [](Model &model, const std::string &path, const std::vector<std::string> &, Settings &) {
        // Tests that the setting is present, not its value, so a yes left by RESET survives the
        // next visit.
        if (is_account_level(path) && !model.context(path).has("filtersInherited"))
            model.context(path).set("filtersInherited", "no", false);
    };
    m.add_context(level);

    m.on(R"(LIST\s+FILTERS)", [](Request &r) {
        if (!is_level(r.path))
            return std::string();
        return listing(r.model, r.path) + r.ok();
    });
    m.on(R"x(REMOVE\s+(ScriptFilter|SocketFilter|INTEGRATEDFILTER)\s+NAME\s+(?:"([^"]*)"|([^"\s]+)))x", [](Request &r) {
        if (!is_level(r.path))
            return std::string();
        const std::string word = r.match[1];
        // The pattern admits just three words, so what is neither script nor socket is integrated.
        FilterKind kind = strcasecmp(word.c_str(), "ScriptFilter") == 0   ? FilterKind::Script
                          : strcasecmp(word.c_str(), "SocketFilter") == 0 ? FilterKind::Socket
                                                                          : FilterKind::Integrated;
        const std::string name = r.match[2].str() + r.match[3].str();
        const std::string path = r.path + "/" + kind_of(kind).marker + name;
        if (!r.model.has_context(path))
            return r.err("Filter '" + name + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    m.on(R"(REMOVE\s+ACTIVEFILTER\s+PRIORITY\s+(-?[0-9]+))", [](Request &r) {
        if (!is_level(r.path))
            return std::string();
        const std::string path = r.path + "/activefilter:" + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Filter with priority " + r.match[1].str() + " does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    // A level's filters back to what the level above gives: none here.
    m.on(R"(RESET)", [](Request &r) {
        if (!is_level(r.path))
            return std::string();
        // keys() returns its own vector, so erasing contexts does not disturb the loop. The
        // level's other settings, such as the server's log settings, stay.
        for (const Kind &k : kKinds)
            for (const std::string &key : keys(r.model, r.path, k))
                r.model.erase_context(r.path + "/" + k.marker + key);
        if (is_account_level(r.path))
            r.model.context(r.path).set("filtersInherited", "yes", false);
        return r.ok();
    });
    m.add_upload(R"(UPLOAD\s+FILTER)", "text");

    // An integrated filter's parameters and database act at once.
    auto in_integrated = [](const Request &r) {
        size_t at = r.path.rfind('/');
        // 17 is the length of integratedfilter: with its colon. The last path element is tested,
        // so the configparams context below a filter does not count.
        return at != std::string::npos && r.path.compare(at + 1, 17, "integratedfilter:") == 0;
    };
    m.on(R"(LIST\s+ConfigParams)", [in_integrated](Request &r) {
        if (!in_integrated(r))
            return std::string();
        std::string out = "The list of config params for this filter:\r\nname | value\r\n------------------\r\n";
        for (const auto &i : r.model.context(r.path + "/configparams").items)
            out += i.key + " | " + i.value + "\r\n";
        return out + r.ok();
    });
    m.on(R"x((ADD|UPDATE)\s+ConfigParam\s+name\s+(\S+)\s+value\s+"([^"]*)")x", [in_integrated](Request &r) {
        if (!in_integrated(r))
            return std::string();
        Settings &params = r.model.context(r.path + "/configparams");
        bool add = strcasecmp(r.match[1].str().c_str(), "ADD") == 0;
        // One test covers both errors: ADD with the parameter present and UPDATE with it absent.
        // add also picks the ending of the message.
        if (add == params.has(r.match[2]))
            return r.err("Parameter '" + r.match[2].str() + (add ? "' already exists" : "' does not exist"));
        params.set(r.match[2], r.match[3]);
        return r.ok();
    });
    m.on(R"(REMOVE\s+ConfigParam\s+name\s+(\S+))", [in_integrated](Request &r) {
        if (!in_integrated(r))
            return std::string();
        auto &items = r.model.context(r.path + "/configparams").items;
        auto at = std::find_if(items.begin(), items.end(),
                               [&](const Settings::Item &i) { return strcasecmp(i.key.c_str(), r.match[1].str().c_str()) == 0; });
        if (at == items.end())
            return r.err("Parameter '" + r.match[1].str() + "' does not exist");
        items.erase(at);
        return r.ok();
    });
    m.on(R"(UPDATE\s+database)", [in_integrated](Request &r) {
        if (!in_integrated(r))
            return std::string();
        Settings &status = r.model.context(r.path + "/databaseupdatestatus");
        status.set("Update status", "running");
        status.set("Percent", "0");
        return r.ok();
    });
    m.on(R"(SHOW\s+databaseupdatestatus)", [in_integrated](Request &r) {
        if (!in_integrated(r))
            return std::string();
        Settings &status = r.model.context(r.path + "/databaseupdatestatus");
        // Fills in the idle state only if nothing is stored. After an UPDATE on an untouched
        // filter the context is not empty, so SHOW gives running and 0 without a Last update line.
        if (status.items.empty()) {
            status.set("Update status", "idle");
            status.set("Last update", "never");
            status.set("Percent", "100");
        }
        return "Filter update status\r\n" + show_lines(status) + r.ok();
    });
}

} // namespace fake
