// The model's knowledge of account classes, send and receive restrictions
// and webmail advertising (see model_classes.h).
#include "fake/model_classes.h"
#include "fake/model_keyed.h"

#include <strings.h>

#include <memory>
#include <set>

namespace fake {

namespace {

// Answers the commands for a domain's account classes, its send and receive restrictions and its
// webmail advertising. The handlers registered here check the request's path first and return an
// empty string when it is not theirs. One State, held by shared pointer in the handlers, remembers
// which domains were seeded and keeps the exception lists, while the rest lives in the model's
// settings store. Class commands seed a domain's classes before they look at them; SHOW only fills
// an empty context and leaves the printing to the built-in command.
const std::string kClass = "/accountclass:";
const std::regex kDomainPath(R"(domain:[^/]+)");
const std::regex kRestrictionsPath(R"(domain:[^/]+/(?:(?:account|accountclass):[^/]+/sendrecvrestrictions|)"
                                   R"(accountdefaultsendrecvrestrictions))");
// Group 1 holds account or accountclass and stays unmatched for the domain's own defaults, so its
// text is empty there. SHOW decides by it whether the values are inherited.
const std::regex kAdvertisingPath(R"(domain:[^/]+/(?:(account|accountclass):[^/]+/webmailadvertising|)"
                                  R"(accountdefaultwebmailadvertising))");

// Turns the pattern into a regular expression and matches the whole name: go* becomes go.* and
// finds Gold, while go alone does not. Punctuation is escaped, so a dot in the pattern stands for
// a dot only.
bool glob(const std::string &pattern, const std::string &text) {
    std::string re;
    for (char c : pattern) {
        if (c == '*')
            re += ".*";
        else if (c == '?')
            re += '.';
        else if (std::isalnum((unsigned char)c))
            re += c;
        else
            re += std::string("\\") + c;
    }
    return std::regex_match(text, std::regex(re, std::regex::icase));
}

// The exception lists of one restrictions context.
struct Exceptions {
    bool explicit_ = false;
    std::vector<std::string> names{"inherited.example"};
};

struct State {
    // A domain stays in this set even after its classes are removed, so a removed gold or silver
    // is not seeded again.
    std::set<std::string> seeded;                   // domains whose classes were seeded
    std::map<std::string, Exceptions> exceptions;   // path + "#send" / "#recv"
};

void seed_classes(Model &m, State &st, const std::string &domain_path) {
    if (!st.seeded.insert(domain_path).second)
        return;
    const std::pair<const char *, const char *> seeds[] = {{"gold", "9007199254740993"}, {"silver", "0"}};
    for (const auto &c : seeds) {
        Settings &s = m.context(domain_path + kClass + c.first);
        s.set("name", c.first);
        s.set("storageId", c.second, false);
    }
}

KeyedObject account_class(const std::shared_ptr<State> &st) {
    KeyedObject o;
    o.pattern = R"(\s+accountclass\s+name\s+(\S+))";
    o.prompt = "accountclass";
    o.key = "accountclass:$1";
    o.parent = "domain";
    o.renamed_by = "name";
    o.named = [](const std::string &name) { return "Account class '" + name + "'"; };
    // The version test comes before the seeding, so an older server's store gains no classes. The
    // path is cut at its first slash, from domain:d/accountclass:gold to domain:d, the form that
    // the seeded set uses as its key.
    o.refuse = [st](Model &m, const std::string &path, const std::vector<std::string> &, bool) {
        if (major_of(m) < 5)
            return std::string("Unknown command");
        seed_classes(m, *st, path.substr(0, path.find('/')));
        return std::string();
    };
    o.defaults = [](Settings &s, const std::vector<std::string> &g) {
        s.set("name", g[1]);
        s.set("storageId", "0", false);
    };
    return o;
}

// What the level above gives an account or a domain's defaults.
Settings advertising_above() {
    Settings s;
    s.set("enableTopBanner", "yes", false);
    s.set("enableRightBanner", "no", false);
    s.set("enableBottomBanner", "no", false);
    s.set("topBannerContent", "Upgrade today");
    s.set("rightBannerContent", "");
    s.set("bottomBannerContent", "");
    return s;
}

// Handlers of one exception list: "send" or "recv".
void install_exceptions(Model &m, const std::shared_ptr<State> &st, const std::string &which) {
    // Gives null outside a restrictions context. The suffix keeps the two lists of one context
    // apart, as in domain:d/accountdefaultsendrecvrestrictions#send and the same path with #recv.
    // A list comes into being, as inherited, at its first lookup.
    auto list_of = [st, which](Request &r) -> Exceptions * {
        if (!std::regex_match(r.path, kRestrictionsPath))
            return nullptr;
        return &st->exceptions[r.path + "#" + which];
    };
    m.on("LIST\\s+" + which + "PolicyExceptions", [list_of, which](Request &r) {
        Exceptions *e = list_of(r);
        if (!e)
            return std::string();
        std::string out = "The list of " + std::string(e->explicit_ ? "explicit " : "inherited ") + which +
                          " policy exceptions\r\n";
        for (const std::string &n : e->names)
            out += n + "\r\n";
        return out + r.ok();
    });
    m.on("ADD\\s+" + which + "PolicyException\\s+(\\S+)", [list_of](Request &r) {
        Exceptions *e = list_of(r);
        if (!e)
            return std::string();
        // The inherited names stay when the list turns explicit: a first ADD of a.example leaves
        // inherited.example followed by a.example.
        e->explicit_ = true;
        e->names.push_back(r.match[1].str());
        return r.ok();
    });
    m.on("REMOVE\\s+" + which + "PolicyException\\s+(\\S+)", [list_of](Request &r) {
        Exceptions *e = list_of(r);
        if (!e)
            return std::string();
        // Removes the first match without regard to case, so of two equal entries one remains. The
        // return right after the erase matters, as erase invalidates the iterator. A miss leaves
        // an inherited list inherited.
        for (auto it = e->names.begin(); it != e->names.end(); ++it) {
            if (strcasecmp(it->c_str(), r.match[1].str().c_str()) == 0) {
                e->names.erase(it);
                e->explicit_ = true;
                return r.ok();
            }
        }
        return r.err("Exception '" + r.match[1].str() + "' does not exist");
    });
    m.on("RESET\\s+" + which + "PolicyExceptions", [list_of](Request &r) {
        Exceptions *e = list_of(r);
        if (!e)
            return std::string();
        *e = Exceptions();
        return r.ok();
    });
}

} // namespace

void install_classes(Model &m) {
    auto st = std::make_shared<State>();
    add_keyed(m, account_class(st));

    m.on(R"(LIST\s+ACCOUNTCLASSES(?:\s+(\S+))?)", [st](Request &r) {
        if (!std::regex_match(r.path, kDomainPath))
            return std::string();
        if (major_of(r.model) < 5)
            return r.err("Unknown command");
        seed_classes(r.model, *st, r.path);
        std::string rows;
        for (const std::string &name : children(r.model, r.path, kClass))
            if (!r.match[1].matched || glob(r.match[1].str(), name))
                rows += name + "\r\n";
        return "The list of Account Classes for this domain:\r\nname\r\n------------------------------\r\n" + rows +
               r.ok();
    });
    m.on(R"(REMOVE\s+accountclass\s+name\s+(\S+))", [st](Request &r) {
        if (!std::regex_match(r.path, kDomainPath))
            return std::string();
        if (major_of(r.model) < 5)
            return r.err("Unknown command");
        // Seeding first lets gold be removed from a domain whose classes nobody has listed yet,
        // and marks the domain so that a later LIST does not bring it back.
        seed_classes(r.model, *st, r.path);
        std::string path = r.path + kClass + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Account class '" + r.match[1].str() + "' does not exist");
        r.model.erase_context(path);
        return r.ok();
    });

    // Defaults the first time a context is shown.
    m.on(R"(SHOW)", [](Request &r) {
        std::smatch at;
        if (std::regex_match(r.path, kRestrictionsPath)) {
            Settings &s = r.settings();
            if (s.items.empty()) {
                s.set("enableSendRestrictions", "no", false);
                s.set("sendPolicy", "allowAll");
                s.set("enableRecvRestrictions", "no", false);
                s.set("recvPolicy", "allowAll");
            }
        } else if (std::regex_match(r.path, at, kAdvertisingPath)) {
            Settings &s = r.settings();
            if (s.items.empty()) {
                // True for an account and for the domain's defaults, where group 1 is empty; false
                // under a class, whose values are its own.
                bool inherits = at[1].str() != "accountclass";
                s = advertising_above();
                for (auto &i : s.items)
                    i.inherited = inherits;
                // The same function supplies the values shown and those registered as inherited,
                // so the two agree at the start.
                if (inherits)
                    r.model.add_inheritance(r.path, advertising_above(), true);
            }
        }
        return std::string();
    });

    install_exceptions(m, st, "send");
    install_exceptions(m, st, "recv");
}

} // namespace fake
