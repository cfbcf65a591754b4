// The model's knowledge of listeners, SSL control, access control and the
// allow and deny rules (see model_listeners.h).
#include "fake/model_listeners.h"
#include "fake/model_keyed.h"

#include <strings.h>

#include <cstdlib>

namespace fake {

namespace {

// Keeps listeners, their SSL control, access controls and IP rules as contexts in the settings
// store, at paths joined from these markers. install_listeners seeds the listeners first, then
// registers the contexts that are edited and committed, then the handlers that list, remove or
// write deny rules at once. Each handler first tests the request's path and returns an empty
// string when the command does not belong there. The two SET handlers return an empty string for
// an acceptable value too: they only veto, and store nothing themselves.
const std::string kListener = "/listener:";
const std::string kAllow = "/allowrule:";
const std::string kDeny = "/denyrule:";
const std::string kAccess = "/access-control";

// A service directly below the server ("server/pop3"), an object that holds
// rules (a listener or an access control), a listener.
const std::regex kServicePath(R"(server/[^/:]+)");
// Neither alternative admits a further slash, so a path below a listener, such as one ending in
// "/sslcontrol", is not an owner and can hold no rules.
const std::regex kOwnerPath(R"(server/[^/:]+/(?:listener:[^/]+|access-control))");
const std::regex kListenerPath(R"(server/[^/:]+/listener:[^/]+)");
// An address the server accepts for a listener: host and port.
const std::regex kAddress(R"([^/\s"]+:[0-9]+)");

bool is(const std::string &path, const std::regex &re) { return std::regex_match(path, re); }

// "start-end" (address set) or "network/netmask", both parts non-empty;
// the first '-' wins, as the CLI reads them.
struct Range {
    // The separator is kept because listings print it as a cell of its own.
    std::string start, separator, end;
};
bool split_range(const std::string &text, Range &out)
{
    size_t cut = text.find('-');
    if (cut == std::string::npos)
        cut = text.find('/');
    // npos has to be ruled out first: npos + 1 wraps to 0 and would pass the test for an empty
    // second part.
    if (cut == std::string::npos || cut == 0 || cut + 1 >= text.size() ||
        text.find_first_of(" \t\"") != std::string::npos)
        return false;
    out = {text.substr(0, cut), text.substr(cut, 1), text.substr(cut + 1)};
    return true;
}

// The part of path before the first occurrence of marker.
std::string before(const std::string &path, const std::string &marker)
{
    // A path without the marker comes back whole, since substr then gets npos as its length;
    // callers therefore still match the result against a path regex.
    return path.substr(0, path.find(marker));
}

// Fills in a new listener, both for the seeds and for ADD. The address is stored as a setting as
// well as in the path, so the two have to agree.
void listener_defaults(Settings &s, const std::string &address)
{
    const std::string port = address.substr(address.rfind(':') + 1);
    s.set("enable", "yes", false);
    s.set("address", address);
    s.set("idleTimeout", "600", false);
    s.set("maxConnections", "0", false);
    s.set("maxIntervalConnections", "0", false);
    s.set("timeInterval", "0", false);
    s.set("peerMaxConnections", "0", false);
    s.set("peerMaxIntervalConnections", "0", false);
    s.set("peerTimeInterval", "0", false);
    s.set("sslEnable", port == "995" || port == "993" ? "yes" : "no", false);
    s.set("listenerDomain", "");
}

// Used only when a listener has no stored SSL control yet; see the on_enter of the sslcontrol
// context.
void ssl_defaults(Settings &s)
{
    s.set("allowedVersions", "TLSv1.2 TLSv1.3", false);
    s.set("maxChainDepth", "9", false);
    s.set("cipherSuite", "HIGH:!aNULL:!MD5");
    s.set("useEphemeralKey", "yes", false);
    s.set("certFile", "/etc/quorel/ssl/server.pem");
    s.set("caFile", "");
    s.set("dhParamFile", "");
    s.set("requestClientAuth", "no", false);
}

// The limits that allow rules and access controls have in common; both start them all at "0", so a
// key added here appears in both.
const char *const kLimits[] = {"maxConnections",     "maxIntervalConnections",     "timeInterval",
                               "peerMaxConnections", "peerMaxIntervalConnections", "peerTimeInterval"};

void allow_defaults(Settings &s, const std::string &range)
{
    s.set("ipSet", range, false);
    s.set("enable", "yes", false);
    s.set("priority", "500", false);
    for (const char *k : kLimits)
        s.set(k, "0", false);
}

// The listeners a fresh model has.
const std::pair<const char *, const char *> kSeeded[] = {
    {"server/pop3", "0.0.0.0:110"}, {"server/pop3", "0.0.0.0:995"}, {"server/imap", "0.0.0.0:143"},
    {"server/imap", "0.0.0.0:993"}, {"server/cli", "127.0.0.1:4200"},
};

// Returns the error text, or an empty string for an acceptable address. A slash is refused because
// the address becomes one element of a path, which kListenerPath expects to be free of slashes.
std::string refuse_address(const std::string &address)
{
    return std::regex_match(address, kAddress) ? std::string() : "Invalid listener address '" + address + "'";
}

// Describes the listener context for add_keyed. In the callbacks g[1] is the address captured by
// the pattern.
KeyedObject listener()
{
    KeyedObject o;
    o.pattern = R"(\s+listener\s+address\s+(\S+))";
    o.prompt = "listener";
    o.key = "listener:$1";
    o.title = "general parameters for the listener: $1:";
    o.named = [](const std::string &address) { return "Listener '" + address + "'"; };
    o.refuse = [](Model &, const std::string &path, const std::vector<std::string> &g, bool add) {
        if (!is(before(path, kListener), kServicePath))
            return std::string("Unknown command");
        // The form of the address matters only when a listener is created; otherwise the refusal
        // is left empty here.
        return add ? refuse_address(g[1]) : std::string();
    };
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { listener_defaults(s, g[1]); };
    o.marker = kListener;
    o.follows = "address";
    return o;
}

// Describes the allow rule context, which works below a listener and below an access control
// alike. Its range may contain a slash, so the key can span two path elements and code has to cut
// at the marker, not at the last slash.
KeyedObject allow()
{
    KeyedObject o;
    o.pattern = R"(\s+AllowRule\s+ipSet\s+(\S+))";
    o.prompt = "allowrule";
    o.key = "allowrule:$1";
    o.named = [](const std::string &range) { return "Rule '" + range + "'"; };
    o.refuse = [](Model &, const std::string &path, const std::vector<std::string> &g, bool) {
        Range range;
        // The owner is tested before the range, so a command in the wrong context is unknown even
        // when its range is malformed too.
        if (!is(before(path, kAllow), kOwnerPath))
            return std::string("Unknown command");
        if (!split_range(g[1], range))
            return "Invalid IP set '" + g[1] + "'";
        return std::string();
    };
    o.defaults = [](Settings &s, const std::vector<std::string> &g) { allow_defaults(s, g[1]); };
    o.marker = kAllow;
    o.follows = "ipSet";
    return o;
}

// "The list of ... rules" of an owner: start, separator, end, enable and
// priority of each rule.
std::string rule_rows(Model &m, const std::string &prefix)
{
    // prefix is the owner's path plus the allow or deny marker, so the rest of each path is the
    // range, slash included. A key that does not split into a range gets no row.
    std::string out;
    for (const std::string &p : m.paths(prefix)) {
        Range range;
        if (!split_range(p.substr(prefix.size()), range))
            continue;
        const Settings &s = m.context(p);
        out += range.start + " " + range.separator + " " + range.end + " | " + s.get("enable") + " | " +
               s.get("priority") + "\r\n";
    }
    return out;
}

const std::string kRuleHead = "ipSet | enable | priority\r\n------------------------------\r\n";

} // namespace

// Seeding looks at the settings, not at the path: a listener that already holds any setting is
// left exactly as it is.
void install_listeners(Model &m)
{
    for (const auto &seed : kSeeded) {
        Settings &s = m.context(std::string(seed.first) + kListener + seed.second);
        if (s.items.empty())
            listener_defaults(s, seed.second);
    }

    add_keyed(m, listener());
    add_keyed(m, allow());

    ContextRule ssl;
    ssl.pattern = R"(CONFIG\s+SSLCONTROL)";
    ssl.prompt = "sslcontrol";
    ssl.parent = "listener";
    // Has no commit of its own; the settings are stored together with the listener's.
    ssl.parent_commit = true;
    ssl.on_enter = [](Model &mm, const std::string &path, const std::vector<std::string> &, Settings &s) {
        // Defaults go in only when nothing is stored under this path, so entering the context
        // again keeps earlier values.
        if (!mm.has_context(path))
            ssl_defaults(s);
    };
    m.add_context(ssl);

    ContextRule access;
    access.pattern = R"(CONFIG\s+AccessControl)";
    access.prompt = "access-control";
    access.parent_commit = true;
    // No parent is named because any service directly below the server qualifies; this check takes
    // its place and also refuses the context before major version 5.
    access.check_at = [](Model &mm, const std::string &path, const std::vector<std::string> &) {
        return is(before(path, kAccess), kServicePath) && major_of(mm) >= 5 ? std::string() : "Unknown command";
    };
    access.on_enter = [](Model &mm, const std::string &path, const std::vector<std::string> &, Settings &s) {
        if (mm.has_context(path))
            return;
        for (const char *k : kLimits)
            s.set(k, "0", false);
    };
    m.add_context(access);

    // The listeners of a service: listed, removed at once.
    m.on(R"(LIST\s+LISTENERS)", [](Request &r) {
        if (!is(r.path, kServicePath))
            return std::string();
        std::string prefix = r.path + kListener, rows;
        for (const std::string &p : r.model.paths(prefix)) {
            // Rules and SSL control share the listener's prefix. A slash after the address marks
            // such a deeper path, which must not show up as a listener.
            if (p.find('/', prefix.size()) == std::string::npos)
                rows += p.substr(prefix.size()) + " | " + r.model.context(p).get("enable") + "\r\n";
        }
        return "The list of Listeners for this service:\r\naddress | enable\r\n------------------------------\r\n" +
               rows + r.ok();
    });
    m.on(R"(REMOVE\s+LISTENER\s+ADDRESS\s+(\S+))", [](Request &r) {
        if (!is(r.path, kServicePath))
            return std::string();
        std::string path = r.path + kListener + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Listener '" + r.match[1].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
    // A listener's address is its key: a new one must be free.
    m.on(R"x(SET\s+address\s+"?([^"]*)"?)x", [](Request &r) {
        if (!is(r.path, kListenerPath))
            return std::string();
        std::string address = r.match[1];
        std::string why = refuse_address(address);
        if (!why.empty())
            return r.err(why);
        std::string target = before(r.path, kListener) + kListener + address;
        // Setting the address the listener already has is allowed; without the first test it would
        // collide with itself.
        if (target != r.path && r.model.has_context(target))
            return r.err("Listener '" + address + "' already exists");
        return std::string();
    });
    m.on(R"(SET\s+ipSet\s+(\S+))", [](Request &r) {
        // The marker is searched for instead of matching a regex, since the range behind it may
        // hold a slash. What stands before it is the owner, under which the new range has to be
        // free.
        size_t at = r.path.find(kAllow);
        if (at == std::string::npos)
            return std::string();
        Range range;
        if (!split_range(r.match[1], range))
            return r.err("Invalid IP set '" + r.match[1].str() + "'");
        std::string target = r.path.substr(0, at) + kAllow + r.match[1].str();
        if (target != r.path && r.model.has_context(target))
            return r.err("Rule '" + r.match[1].str() + "' already exists");
        return std::string();
    });

    // The rules of a listener or an access control.
    m.on(R"(LIST\s+(ALLOWRULES|DENYRULES))", [](Request &r) {
        if (!is(r.path, kOwnerPath))
            return std::string();
        // Five letters tell the two words apart in any letter case.
        bool allow = strncasecmp(r.match[1].str().c_str(), "ALLOW", 5) == 0;
        return std::string("The list of ") + (allow ? "allow" : "deny") + " rules for this service:\r\n" + kRuleHead +
               rule_rows(r.model, r.path + (allow ? kAllow : kDeny)) + r.ok();
    });
    m.on(R"((ADD|UPDATE)\s+DenyRule\s+ipSet\s+(\S+)\s+enable\s+(yes|no)\s+priority\s+(-?[0-9]+))", [](Request &r) {
        if (!is(r.path, kOwnerPath))
            return std::string();
        Range range;
        std::string text = r.match[2];
        if (!split_range(text, range))
            return r.err("Invalid IP set '" + text + "'");
        std::string path = r.path + kDeny + text;
        bool add = strcasecmp(r.match[1].str().c_str(), "ADD") == 0;
        // One comparison covers both failures: ADD of a rule that exists and UPDATE of one that
        // does not.
        if (add == r.model.has_context(path))
            return r.err("Rule '" + text + (add ? "' already exists" : "' does not exist"));
        // Fetched only after all the checks, because this creates the context for ADD; a refused
        // command leaves no empty rule behind.
        Settings &s = r.model.context(path);
        s.set("ipSet", text, false);
        // Stores lower case whatever case was typed, so listings look the same.
        s.set("enable", strcasecmp(r.match[3].str().c_str(), "yes") == 0 ? "yes" : "no", false);
        s.set("priority", r.match[4], false);
        return r.ok();
    });
    m.on(R"(REMOVE\s+(AllowRule|DenyRule)\s+ipSet\s+(\S+))", [](Request &r) {
        if (!is(r.path, kOwnerPath))
            return std::string();
        bool allow = strncasecmp(r.match[1].str().c_str(), "ALLOW", 5) == 0;
        // The range is not parsed here; text that names no stored rule is answered with "does not
        // exist".
        std::string path = r.path + (allow ? kAllow : kDeny) + r.match[2].str();
        if (!r.model.has_context(path))
            return r.err("Rule '" + r.match[2].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });
}

} // namespace fake
