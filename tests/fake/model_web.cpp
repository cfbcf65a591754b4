// The model's knowledge of the web services (see model_web.h).
#include "fake/model_web.h"

#include "fake/model_mail.h"
#include "fake/model_seed.h"

#include <algorithm>
#include <strings.h>

namespace fake {

namespace {

// Teaches the model webmail, web administration and the webmail proxy, with their settings, URL
// redirects and host name resolvers. install_web registers the services, seeds their lists and
// then adds the commands; item_commands builds ADD, REMOVE and UPDATE for both kinds of item from
// patterns and a flag. Lists live beside the service settings under the service path plus a
// suffix, so one handler serves several services by appending that suffix to the request's path.
// is_service guards the handlers, which decline with an empty string elsewhere.
const std::string kWebmail = "server/webmail";
const std::string kWebadmin = "server/webadmin";
const std::string kProxy = "server/webmail-proxy";
const std::string kRedirects = "/urlredirects";
const std::string kResolvers = "/hostnameresolvers";

// The settings the three services share, in the webmail order: the web
// administration has the first fifteen.
const Seed kWebmailDefaults[] = {
    {"logType", "file", true},
    {"logLevel", "3", false},
    {"logHost", "localhost", true},
    {"maxConnThreads", "100", false},
    {"minConnThreads", "5", false},
    {"maxErrors", "10", false},
    {"maxAuthErrors", "3", false},
    {"sessionIdleTimeout", "1800", false},
    {"sessionActivityTimeout", "7200", false},
    {"allowKeepAlive", "yes", false},
    {"allowLargeIncomingData", "no", false},
    {"httpHeadersMaxSize", "8192", false},
    {"httpBodyMaxSize", "1048576", false},
    {"uploadMaxSize", "10485760", false},
    {"path", "/opt/quorel/web", true},
    {"showDomainList", "no", false},
    {"userdbConnectorType", "local", true},
    {"userdbConnectorName", "", true},
    {"userInterfaceType", "ajax", true},
    {"enableMobileWebmail", "yes", false},
    {"enableActiveSync", "no", false},
    {"enableIcalCalendar", "yes", false},
    {"enableIcalFreebusy", "yes", false},
    {"defaultAutodiscoveryUrl", "https://autodiscover.example.com", true},
    {"defaultHttpAutodiscoveryUrl", "", true},
    {"defaultImapAutodiscoveryUrl", "", true},
    {"allowSPNEGOAuth", "no", false},
    {"enablePasswordRecovery", "yes", false},
    {"enableUsernameRecovery", "no", false},
    {"enableWebDAVCardDAV", "yes", false},
    {"enableWebDAVCalDAV", "yes", false},
};

// The proxy has a table of its own because its order and some values differ from webmail's, for
// example 50 instead of 100 for maxConnThreads.
const Seed kProxyDefaults[] = {
    {"maxErrors", "10", false},
    {"maxAuthErrors", "3", false},
    {"maxConnThreads", "50", false},
    {"minConnThreads", "2", false},
    {"logLevel", "3", false},
    {"logHost", "localhost", true},
    {"logType", "file", true},
    {"userdbConnectorType", "local", true},
    {"userdbConnectorName", "", true},
    {"userInterfaceType", "ajax", true},
    {"authenticateOnProxy", "yes", false},
    {"path", "/opt/quorel/proxy", true},
    {"allowKeepAlive", "yes", false},
    {"httpHeadersMaxSize", "8192", false},
    {"httpBodyMaxSize", "1048576", false},
    {"uploadMaxSize", "10485760", false},
    {"requestsQueueMaxSize", "1000", false},
    {"allowLargeIncomingData", "no", false},
    {"enableMobileWebmail", "yes", false},
    {"httpBindBackend", "0.0.0.0", true},
    {"allowSPNEGOAuth", "no", false},
    {"enablePasswordRecovery", "no", false},
    {"enableUsernameRecovery", "no", false},
};

// The service a command stands in, "" outside the three; resolvers only
// where the service keeps them.
bool is_service(const std::string &path, bool resolvers) {
    // Webmail and the proxy pass for both kinds. Web administration passes for redirects, when
    // resolvers is false, and is turned away for resolvers.
    return path == kWebmail || path == kProxy || (!resolvers && path == kWebadmin);
}

// An item of a list: exact keys for resolvers, case-blind for redirects.
std::vector<Settings::Item>::iterator find(Settings &list, const std::string &key, bool exact) {
    // Returns end() when the key is absent. The iterator points into the list itself, so it must
    // be used before an item is added or removed.
    return std::find_if(list.items.begin(), list.items.end(), [&](const Settings::Item &i) {
        return exact ? i.key == key : strcasecmp(i.key.c_str(), key.c_str()) == 0;
    });
}

void seed(Model &m, const std::string &path, const std::vector<std::pair<std::string, std::string>> &items) {
    // An existing context is left as it is, so a test can store its own list before install_web
    // and find no sample items mixed into it.
    if (m.has_context(path))
        return;
    Settings &s = m.context(path);
    for (const auto &i : items)
        s.items.push_back({i.first, i.second, true});
}

// ADD, REMOVE and UPDATE of one item kind, the key the first group.
void item_commands(Model &m, const std::string &add, const std::string &remove, const std::string &update,
                   const std::string &list, bool resolvers, const std::string &what) {
    // A redirect command gives the port before the host; the store keeps
    // "<host> <port>".
    auto value = [resolvers](const std::smatch &g) { return resolvers ? g[2].str() : g[3].str() + " " + g[2].str(); };
    // The handler runs long after item_commands has returned, so it copies the strings, the flag
    // and the value function instead of referring to them.
    m.on(add, [=](Request &r) {
        if (!is_service(r.path, resolvers))
            return std::string();
        Settings &items = r.model.context(r.path + list);
        const std::string key = r.match[1];
        // The flag also selects the comparison: a redirect for "OLD.example.com" is refused while
        // "old.example.com" exists, but a resolver whose host differs in case is a new item.
        if (find(items, key, resolvers) != items.items.end())
            return r.err(what + " '" + key + "' already exists");
        // For a redirect to port 80 on mail.example.com, group 2 is "80" and group 3 the host, and
        // the stored value is "mail.example.com 80".
        items.items.push_back({key, value(r.match), true});
        return r.ok();
    });
    // REMOVE and UPDATE name an item the server has.
    for (bool removing : {true, false}) {
        // One body serves both commands since they look up the item and fail in the same way. The
        // loop variable is copied into the handler, which fixes its role at registration.
        m.on(removing ? remove : update, [=](Request &r) {
            if (!is_service(r.path, resolvers))
                return std::string();
            Settings &items = r.model.context(r.path + list);
            auto at = find(items, r.match[1], resolvers);
            if (at == items.items.end())
                return r.err(what + " '" + r.match[1].str() + "' does not exist");
            // The value is built in the UPDATE branch alone, because the REMOVE patterns capture
            // nothing beyond the key.
            if (removing)
                items.items.erase(at);
            else
                at->value = value(r.match);
            return r.ok();
        });
    }
}

} // namespace

void install_web(Model &m) {
    m.add_service(kWebmail, settings_of(kWebmailDefaults));
    // The count takes the table from "logType" through "path". Inserting or moving an entry among
    // the first fifteen changes what web administration gets.
    m.add_service(kWebadmin, settings_of(kWebmailDefaults, 15));
    m.add_service(kProxy, settings_of(kProxyDefaults));
    // The lists are seeded separately from the service settings. Web administration gets redirects
    // but no resolvers, in line with is_service.
    seed(m, kWebmail + kRedirects, {{"old.example.com", "mail.example.com 80"}, {"legacy.example.com", "mail.example.com 8080"}});
    seed(m, kWebmail + kResolvers, {{"mail.example.com", "example.com"}});
    seed(m, kWebadmin + kRedirects, {{"admin.example.com", "webadmin.example.com 443"}});
    seed(m, kProxy + kRedirects, {{"webmail.example.net", "backend.example.net 8080"}});
    seed(m, kProxy + kResolvers, {{"backend.example.net", "example.net"}});
    seed_mapping_data(m, kProxy);
    seed_connection_data(m, kProxy);

    m.on(R"(LIST\s+UrlRedirects)", [](Request &r) {
        if (!is_service(r.path, false))
            return std::string();
        std::string rows;
        for (const Settings::Item &i : r.model.context(r.path + kRedirects).items) {
            // The value splits at its first blank: "mail.example.com 80" gives the host and port
            // columns. A value stored without a blank would appear in both, since npos + 1 wraps
            // to 0.
            size_t blank = i.value.find(' ');
            rows += i.key + " | " + i.value.substr(0, blank) + " | " + i.value.substr(blank + 1) + "\r\n";
        }
        return "The list of UrlRedirects rules for this service:\r\naddress | host | port\r\n------------------------------\r\n" + rows +
               r.ok();
    });
    m.on(R"(LIST\s+HostNameResolvers)", [](Request &r) {
        if (!is_service(r.path, true))
            return std::string();
        std::string rows;
        for (const Settings::Item &i : r.model.context(r.path + kResolvers).items)
            rows += i.key + " | " + i.value + "\r\n";
        return "The list of HostNameResolvers for this service:\r\nhost | domain\r\n------------------------------\r\n" + rows +
               r.ok();
    });
    const std::string redirect = R"(\s+UrlRedirect\s+address\s+(\S+))";
    // Group numbers run on from the address, which is group 1, so the port is 2 and the host 3.
    // The value function in item_commands depends on this order.
    const std::string redirect_values = R"(\s+port\s+(-?[0-9]+)\s+host\s+(\S+))";
    item_commands(m, "ADD" + redirect + redirect_values, "REMOVE" + redirect, "UPDATE" + redirect + redirect_values,
                  kRedirects, false, "URL redirect");
    // The host is group 1 and serves as the key; the domain that ADD and UPDATE append is group 2,
    // which becomes the value.
    const std::string resolver = R"(\s+hostnameResolver\s+host\s+(\S+))";
    item_commands(m, "ADD" + resolver + R"(\s+domain\s+(\S+))", "REMOVE" + resolver,
                  "UPDATE" + resolver + R"(\s+domain\s+(\S+))", kResolvers, true, "Host name resolver");
}

} // namespace fake
