// The web services (webmail, web administration, webmail proxy) with their
// host-name resolvers and URL redirects, against the stateful model: the
// exact bytes of load, save and reset, what the model holds afterwards, and
// what the queue keeps when the server refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model_listeners.h"
#include "fake/model_server.h"
#include "fake/model_web.h"
#include "model_session_support.h"
#include "tavrix/alive.h"
#include "tavrix/services.h"
#include "tavrix/web.h"

namespace {

// One owner family seen through one set of calls, so that the cases below
// run over all three.  The proxy's remove functions are not PHP functions
// but are the same calls.
struct Owner {
    // Shown by SCOPED_TRACE in the loops over kOwners, so that a failure tells which owner was
    // running.
    const char *name;
    // The exact bytes with their line end. load_bytes() puts them in front, and the reset test
    // cuts off as many bytes as this string has.
    const char *enter;      // the enter command
    // False means that the four resolver functions below are empty. Calling an empty std::function
    // throws, so each loop asks this flag before it touches resolver_add or
    // resolver_change_by_host.
    bool resolvers;
    // stored() appends the list's name to this path, and the plain path is the context that holds
    // the settings.
    const char *path;       // the model's path of the service
    // The record travels as void * so that one signature fits three types. Each lambda casts it
    // back to its own type, so a record may only be passed to the functions of the Owner that
    // opened it.
    std::function<void *(server *, session *)> open;
    std::function<int(void *, session *)> save, reset;
    std::function<void(void *)> destroy;
    // The arguments are address, port, host here, but host, port in redirect_change. The address
    // is what an item is found by, and a change leaves it as it is.
    std::function<url_redirect *(void *, const char *, int, const char *)> redirect_add;
    std::function<url_redirect *(void *, const char *)> redirect_get;
    std::function<int(url_redirect *, const char *, int)> redirect_change;
    std::function<int(void *, url_redirect *)> redirect_remove;
    std::function<int(void *, const char *)> redirect_remove_by_address;
    // Each walks an iterator from begin to end and gives one string per item, in the order of the
    // list. That lets whole lists be compared with EXPECT_EQ, and [0] be taken as the first item
    // read.
    std::function<std::vector<std::string>(void *)> redirects, resolvers_of, commands;
    std::function<hostname_resolver *(void *, const char *, const char *)> resolver_add;
    std::function<hostname_resolver *(void *, const char *)> resolver_get;
    std::function<int(void *, const char *, const char *)> resolver_change_by_host;
    std::function<int(void *, const char *)> resolver_remove_by_host;
    std::function<int(void *, int)> log_level_set;
};

// The address comes first and ends at the first space, and the tests cut there to get it back:
// "old.example.com mail.example.com 80" gives "old.example.com". The order is also that of
// stored(), so the record and the model can be held against the same text.
std::string redirect_text(url_redirect *r) {
    return std::string(url_redirect_address_get(r)) + " " + url_redirect_host_get(r) + " " +
           std::to_string(url_redirect_port_get(r));
}
std::string resolver_text(hostname_resolver *r) {
    return std::string(hostname_resolver_host_get(r)) + " " + hostname_resolver_domain_get(r);
}
std::string command_text(pending_command *c) {
    // The queue's records are opaque here: their count is what matters.
    return c ? "command" : "none";
}

// Expands to the initialisers of Owner from open to redirects, without a comma at the end. They
// are matched by position only, so a field moved or added in Owner must be moved or added here
// too. The names are pasted from T, which therefore has to be the prefix of the library's
// functions as well as the record's type.
#define OWNER_CALLS(T, has_resolvers)                                                                            \
    [](server *sv, session *s) -> void * { return server_config_##T(sv, s); },                                   \
        [](void *r, session *s) { return T##_save(static_cast<T *>(r), s); },                                    \
        [](void *r, session *s) { return T##_reset(static_cast<T *>(r), s); },                                   \
        [](void *r) { T##_destroy(static_cast<T *>(r)); },                                                       \
        [](void *r, const char *a, int p, const char *h) { return T##_url_redirect_add(static_cast<T *>(r), a, p, h); }, \
        [](void *r, const char *a) { return T##_url_redirect_get_by_address(static_cast<T *>(r), a); },          \
        [](url_redirect *i, const char *h, int p) { return T##_url_redirect_change(i, h, p); },                  \
        [](void *r, url_redirect *i) { return T##_url_redirect_remove(static_cast<T *>(r), i); },                \
        [](void *r, const char *a) { return T##_url_redirect_remove_by_address(static_cast<T *>(r), a); },       \
        [](void *r) {                                                                                            \
            return support::walk(static_cast<T *>(r), T##_url_redirect_iterator_begin,                          \
                                 T##_url_redirect_iterator_has_value, T##_url_redirect_iterator_value,           \
                                 T##_url_redirect_iterator_next, T##_url_redirect_iterator_destroy, redirect_text); \
        }

// Continues where OWNER_CALLS stops: resolvers_of, commands, the four resolver functions and
// log_level_set, in the order of Owner's fields. It can only be used for a type that has the whole
// family of hostname_resolver functions, as pasting makes a name for each of them.
#define RESOLVER_CALLS(T)                                                                                        \
    [](void *r) {                                                                                                \
        return support::walk(static_cast<T *>(r), T##_hostname_resolver_iterator_begin,                          \
                             T##_hostname_resolver_iterator_has_value, T##_hostname_resolver_iterator_value,     \
                             T##_hostname_resolver_iterator_next, T##_hostname_resolver_iterator_destroy,        \
                             resolver_text);                                                                     \
    },                                                                                                           \
        [](void *r) {                                                                                            \
            return support::walk(static_cast<T *>(r), T##_command_iterator_begin, T##_command_iterator_has_value, \
                                 T##_command_iterator_value, T##_command_iterator_next,                          \
                                 T##_command_iterator_destroy, command_text);                                    \
        },                                                                                                       \
        [](void *r, const char *h, const char *d) { return T##_hostname_resolver_add(static_cast<T *>(r), h, d); }, \
        [](void *r, const char *h) { return T##_hostname_resolver_get_by_host(static_cast<T *>(r), h); },       \
        [](void *r, const char *h, const char *d) {                                                              \
            return T##_hostname_resolver_change_by_host(static_cast<T *>(r), h, d);                              \
        },                                                                                                       \
        [](void *r, const char *h) { return T##_hostname_resolver_remove_by_host(static_cast<T *>(r), h); },    \
        [](void *r, int v) { return T##_log_level_set(static_cast<T *>(r), v); }

const Owner kWebmail{"webmail", "CONFIG WEBMAIL\r\n", true, "server/webmail", OWNER_CALLS(webmail, true),
                     RESOLVER_CALLS(webmail)};
const Owner kProxy{"webmail_proxy", "CONFIG WEBMAIL-Proxy\r\n", true, "server/webmail-proxy",
                   OWNER_CALLS(webmail_proxy, true), RESOLVER_CALLS(webmail_proxy)};
// Written out because RESOLVER_CALLS would name resolver functions for webadmin. resolvers_of
// gives an empty list instead of being empty itself, so the loops may compare resolvers without
// asking the flag; the four null entries stand for add, get, change and remove.
const Owner kWebadmin{"webadmin",
                      "CONFIG WEBADMIN\r\n",
                      false,
                      "server/webadmin",
                      OWNER_CALLS(webadmin, false),
                      [](void *) { return std::vector<std::string>(); },
                      [](void *r) {
                          return support::walk(static_cast<webadmin *>(r), webadmin_command_iterator_begin,
                                               webadmin_command_iterator_has_value, webadmin_command_iterator_value,
                                               webadmin_command_iterator_next, webadmin_command_iterator_destroy,
                                               command_text);
                      },
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      [](void *r, int v) { return webadmin_log_level_set(static_cast<webadmin *>(r), v); }};

// The load test turns an owner into an index of its expected tables in this same order: webmail 0,
// webadmin 1, proxy 2.
const Owner *const kOwners[] = {&kWebmail, &kWebadmin, &kProxy};

// What a first load sends: the owner's context is entered, its settings are shown, then come the
// lists. For webadmin it ends after LIST UrlRedirects.
std::string load_bytes(const Owner &o) {
    return std::string(o.enter) + "SHOW\r\nLIST UrlRedirects\r\n" + (o.resolvers ? "LIST HostNameResolvers\r\n" : "");
}

// The model's items of a list, as the iterators show them.
std::vector<std::string> stored(fake::Model &m, const std::string &path, bool redirects) {
    std::vector<std::string> out;
    // The list is a context of its own below the service, for example
    // "server/webmail/urlredirects". The model keeps the address or host as the key and the rest
    // of the item as the value, so "old.example.com" and "mail.example.com 80" join to the text
    // that redirect_text() gives.
    for (const auto &i : m.context(path + (redirects ? "/urlredirects" : "/hostnameresolvers")).items) {
        std::string v = i.value;
        out.push_back(i.key + " " + v);
    }
    return out;
}

// One model session with a server record and at most one opened owner record. A test calls start()
// and then open(); a loop may call start() again, as it first releases what the last round left.
// open() does not release an earlier record, so it is called once for each start().
struct Web : ::testing::Test {
    std::unique_ptr<support::ModelSession> ms;
    server *sv = nullptr;
    // Set only by open(), together with owner, whose destroy function is the one that fits it. A
    // record that a test gets by any other call is that test's to destroy.
    void *record = nullptr;
    const Owner *owner = nullptr;

    // The version decides what the library offers, as the last test shows with 4.2.0. The hook in
    // first runs before the standard handlers are installed, and the redirect table test relies on
    // its own LIST answer being the one given.
    void start(const char *version = "7.4.1", std::function<void(fake::Model &)> first = nullptr) {
        close();
        ms = std::make_unique<support::ModelSession>(
            version, std::initializer_list<std::function<void(fake::Model &)>>{
                         [&](fake::Model &m) {
                             // The default hook is an empty std::function, which would throw if it
                             // were called.
                             if (first)
                                 first(m);
                         },
                         fake::install_server, fake::install_listeners, fake::install_web});
        ASSERT_TRUE(ms->s);
        sv = session_config_server(ms->s.get());
        ASSERT_NE(sv, nullptr);
        // Entries left by connecting would otherwise be found by tests that look for an exact list
        // of messages or for none.
        errors_clear();
    }
    void open(const Owner &o) {
        // Set before the record, so that close() finds the right destroy function whenever record
        // is not null.
        owner = &o;
        record = o.open(sv, ms->s.get());
        ASSERT_NE(record, nullptr) << ::testing::PrintToString(support::error_messages());
        errors_clear();
    }
    void close() {
        // Released in the reverse order of their making: owner record, server record, then the
        // session with its model. On the first start() all three are still null.
        if (record)
            owner->destroy(record);
        // Each pointer is cleared after its release because close() runs again, from the next
        // start() or from TearDown().
        record = nullptr;
        server_destroy(sv);
        sv = nullptr;
        ms.reset();
    }
    void TearDown() override { close(); }
    session *s() { return ms->s.get(); }
    fake::Model &model() { return ms->model; }
};

TEST_F(Web, LoadReadsSettingsThenRedirectsThenResolvers) {
    for (const Owner *o : kOwners) {
        SCOPED_TRACE(o->name);
        start();
        // Taken after start(), so that the bytes of connecting and of reading the server record
        // are not counted and only the owner's load is compared.
        size_t at = ms->mark();
        open(*o);
        EXPECT_EQ(ms->since(at), load_bytes(*o));
        // The model's starting items, in the order of the server's table. Other tests lean on
        // them: "old.example.com" is webmail's first redirect and "legacy.example.com" its second.
        const std::vector<std::vector<std::string>> redirects = {
            {"old.example.com mail.example.com 80", "legacy.example.com mail.example.com 8080"},
            {"admin.example.com webadmin.example.com 443"},
            {"webmail.example.net backend.example.net 8080"}};
        const std::vector<std::vector<std::string>> resolvers = {
            {"mail.example.com example.com"}, {}, {"backend.example.net example.net"}};
        size_t n = o == &kWebmail ? 0 : o == &kWebadmin ? 1 : 2;
        EXPECT_EQ(o->redirects(record), redirects[n]);
        EXPECT_EQ(o->resolvers_of(record), resolvers[n]);
        // Items read from the server are not changes, so a fresh record has nothing waiting.
        EXPECT_TRUE(o->commands(record).empty());
    }
}

// The redirect table: a port cell that is no number reads as 0, a host or
// address that is a column head's word is a cell like any other, and a
// last row without its port cell adds nothing.
TEST_F(Web, RedirectTableRows) {
    start("7.4.1", [](fake::Model &m) {
        m.on(R"(LIST\s+UrlRedirects)", [](fake::Request &r) {
            // The column heads and the dashes come before the data, so the later row "address |
            // host | 1" has to be read as an item. The first port, 99999999999, is too large for
            // an int and becomes 2147483647.
            return "The list of UrlRedirects rules for this service:\r\naddress | host | port\r\n------\r\na.example.com | h.example.com | 99999999999\r\n"
                   "b.example.com | h.example.com | none\r\n10.0.0.1 | port | 9090\r\naddress | host | 1\r\n"
                   "c.example.com | h.example.com\r\n" +
                   r.ok();
        });
    });
    // This owner reads no resolver list, so the redirect table is the only list in its load.
    open(kWebadmin);
    // Six rows give four items: "none" becomes port 0, "port" stays a host, and the row for
    // c.example.com is missing because it has two cells only.
    EXPECT_EQ(kWebadmin.redirects(record),
              (std::vector<std::string>{"a.example.com h.example.com 2147483647", "b.example.com h.example.com 0",
                                        "10.0.0.1 port 9090", "address host 1"}));
}

TEST_F(Web, ListErrorsFailTheLoad) {
    struct Case {
        const char *refused;
        const char *entry;
    } cases[] = {{"LIST UrlRedirects", "CLI command error:  UrlRedirect error"},
                 {"LIST HostNameResolvers", "CLI command error: listener_error"}};
    // Webmail is used because it reads both lists, so either one can be refused. The refusal of
    // the second shows that a load which already has its redirects still gives no record.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        start();
        // The last argument is how often the command is refused. With 1, the next command of that
        // kind is answered as usual.
        model().refuse(c.refused, "No such list", 1);
        // Called directly, as open() asserts that it gets a record.
        EXPECT_EQ(server_config_webmail(sv, s()), nullptr);
        EXPECT_TRUE(support::errors_mention(c.entry)) << ::testing::PrintToString(support::error_messages());
    }
    // A webmail-only key in the web administration's SHOW fails its load.
    start();
    model().context("server/webadmin").set("showDomainList", "no", false);
    EXPECT_EQ(server_config_webadmin(sv, s()), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid response: showDomainList"));
}

// One save per owner: a setting, a redirect added, one changed and one
// removed, and (where the owner has them) a resolver added and one changed.
TEST_F(Web, SaveSendsSetsQueueUpdatesThenCommit) {
    for (const Owner *o : kOwners) {
        SCOPED_TRACE(o->name);
        start();
        open(*o);
        // The address of the first item read, cut at the first space. It serves both to look the
        // item up and to build the UPDATE that is expected for it.
        const std::string first = o->redirects(record)[0].substr(0, o->redirects(record)[0].find(' '));
        ASSERT_EQ(o->log_level_set(record, 5), 0);
        ASSERT_NE(o->redirect_add(record, "new.example.com", 8443, "mail.example.com"), nullptr);
        ASSERT_EQ(o->redirect_change(o->redirect_get(record, first.c_str()), "moved.example.com", 81), 0);
        // There is no enter command in front: the load left the session inside the owner's
        // context, and the first save goes on from there.
        std::string expected = "SET logLevel 5\r\n";
        if (o->resolvers) {
            ASSERT_NE(o->resolver_add(record, "web.example.org", "example.org"), nullptr);
            // The resolver just added stands at the end of the list, so [0] is still the one read
            // from the server.
            const std::string host = o->resolvers_of(record)[0].substr(0, o->resolvers_of(record)[0].find(' '));
            ASSERT_EQ(o->resolver_change_by_host(record, host.c_str(), "example.info"), 0);
            // Removing an item whose ADD still waits does not cancel the two. Both commands are
            // sent, the ADD first.
            ASSERT_EQ(o->redirect_remove_by_address(record, "new.example.com"), 0);
            // Three and not five: the two adds and the removal are commands of the queue. The
            // changes of the two items read from the server are not counted here; their UPDATEs
            // are sent after the queue.
            EXPECT_EQ(o->commands(record).size(), 3u);
            // The queue goes out in the order of the calls, whatever kind of item each command is
            // for. The resolver's UPDATE follows it.
            expected += "ADD UrlRedirect address new.example.com port 8443 host mail.example.com\r\n"
                        "ADD hostnameResolver host web.example.org domain example.org\r\n"
                        "REMOVE UrlRedirect address new.example.com\r\n"
                        "UPDATE hostnameResolver host " + host + " domain example.info\r\n";
        } else {
            expected += "ADD UrlRedirect address new.example.com port 8443 host mail.example.com\r\n";
        }
        // Redirect updates come after those of the resolvers, and COMMIT closes the save. The
        // command names the port before the host, while redirect_text() and stored() give the host
        // first.
        expected += "UPDATE urlRedirect address " + first + " port 81 host moved.example.com\r\nCOMMIT\r\n";
        size_t at = ms->mark();
        EXPECT_EQ(o->save(record, s()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(ms->since(at), expected);
        EXPECT_TRUE(o->commands(record).empty());
        EXPECT_EQ(model().context(o->path).get("logLevel"), "5");
        std::vector<std::string> redirects = stored(model(), o->path, true);
        // The update changes the item where it stands, so it is still the first one.
        EXPECT_EQ(redirects[0], first + " moved.example.com 81");
        if (o->resolvers) {
            EXPECT_EQ(stored(model(), o->path, false).back(), "web.example.org example.org");
        } else {
            // Only webadmin keeps the new redirect, as the other two removed it again before the
            // save.
            EXPECT_EQ(redirects.back(), "new.example.com mail.example.com 8443");
        }
        // Everything is as on the server: the next save sends nothing more.
        at = ms->mark();
        EXPECT_EQ(o->save(record, s()), 0);
        // COMMIT left the context, so this save has to enter it again before it can send its own
        // COMMIT.
        EXPECT_EQ(ms->since(at), std::string(o->enter) + "COMMIT\r\n");
    }
}

TEST_F(Web, AddedThenChangedSendsOneAddAndNoUpdate) {
    start();
    open(kWebmail);
    webmail *w = static_cast<webmail *>(record);
    // The resolver is added before the redirect, and the two ADD commands are expected in that
    // order.
    hostname_resolver *r = webmail_hostname_resolver_add(w, "web.example.org", "example.org");
    url_redirect *u = webmail_url_redirect_add(w, "new.example.com", 80, "a.example.com");
    // The ADD has not been sent yet and takes its values when it is, so "example.net" travels in
    // it and "example.org" never reaches the server.
    ASSERT_EQ(webmail_hostname_resolver_change(r, "example.net"), 0);
    ASSERT_EQ(webmail_url_redirect_change(u, "b.example.com", 1234567890), 0);
    // Changing a read item to the values it has still sends its UPDATE.
    ASSERT_EQ(webmail_hostname_resolver_change_by_host(w, "mail.example.com", "example.com"), 0);
    size_t at = ms->mark();
    ASSERT_EQ(webmail_save(w, s()), 0);
    EXPECT_EQ(ms->since(at), "ADD hostnameResolver host web.example.org domain example.net\r\n"
                             "ADD UrlRedirect address new.example.com port 1234567890 host b.example.com\r\n"
                             "UPDATE hostnameResolver host mail.example.com domain example.com\r\n"
                             "COMMIT\r\n");
    // The whole port travels, a negative one too.
    ASSERT_EQ(webmail_url_redirect_change(u, "b.example.com", -2147483647), 0);
    at = ms->mark();
    ASSERT_EQ(webmail_save(w, s()), 0);
    EXPECT_EQ(ms->since(at), "CONFIG WEBMAIL\r\n"
                             "UPDATE urlRedirect address new.example.com port -2147483647 host b.example.com\r\n"
                             "COMMIT\r\n");
}

// A refused SET sends nothing of the queue; a refused command of the queue
// leaves exactly the commands the server has not accepted (the others acted
// at once), and the next save sends only those.
TEST_F(Web, RefusalsKeepWhatTheServerDidNotTake) {
    start();
    open(kWebmail);
    webmail *w = static_cast<webmail *>(record);
    ASSERT_EQ(webmail_log_level_set(w, 7), 0);
    ASSERT_NE(webmail_url_redirect_add(w, "a.example.com", 1, "h.example.com"), nullptr);
    ASSERT_NE(webmail_url_redirect_add(w, "b.example.com", 2, "h.example.com"), nullptr);
    ASSERT_EQ(webmail_hostname_resolver_remove_by_host(w, "mail.example.com"), 0);
    // One refusal only, so that the next save gets past its SET.
    model().refuse("SET logLevel", "Not now", 1);
    size_t at = ms->mark();
    EXPECT_EQ(webmail_save(w, s()), -1);
    // A failed save leaves the context with BACK and sends no COMMIT, which is why the next save
    // begins with the enter command.
    EXPECT_EQ(ms->since(at), "SET logLevel 7\r\nBACK\r\n");
    // The two adds and the removal all wait, as the save ended at the setting, before the queue.
    EXPECT_EQ(kWebmail.commands(w).size(), 3u);

    model().refuse("ADD UrlRedirect address b.example.com", "Busy", 1);
    at = ms->mark();
    EXPECT_EQ(webmail_save(w, s()), -1);
    // The log level is sent again because its SET was refused. The first ADD is accepted, the
    // second refused, and the removal behind it is not tried.
    EXPECT_EQ(ms->since(at), "CONFIG WEBMAIL\r\nSET logLevel 7\r\n"
                             "ADD UrlRedirect address a.example.com port 1 host h.example.com\r\n"
                             "ADD UrlRedirect address b.example.com port 2 host h.example.com\r\nBACK\r\n");
    // The session keeps the server's own words for the refusal.
    EXPECT_EQ(session_lastErr(s()), std::string("Busy"));
    // The ADD for b.example.com and the removal are left. The accepted ADD is gone from the queue,
    // or the next save would add a.example.com twice.
    EXPECT_EQ(kWebmail.commands(w).size(), 2u);
    // The redirect is in the model although no COMMIT was sent.
    EXPECT_EQ(stored(model(), "server/webmail", true).back(), "a.example.com h.example.com 1");

    at = ms->mark();
    EXPECT_EQ(webmail_save(w, s()), 0);
    // The setting is sent a third time: it was accepted before, but that save never reached its
    // COMMIT, so it still counts as changed. The queue goes on with exactly the command that was
    // refused.
    EXPECT_EQ(ms->since(at), "CONFIG WEBMAIL\r\nSET logLevel 7\r\n"
                             "ADD UrlRedirect address b.example.com port 2 host h.example.com\r\n"
                             "REMOVE hostnameResolver host mail.example.com\r\nCOMMIT\r\n");
    EXPECT_TRUE(kWebmail.commands(w).empty());
    EXPECT_TRUE(stored(model(), "server/webmail", false).empty());
    EXPECT_EQ(stored(model(), "server/webmail", true).back(), "b.example.com h.example.com 2");
}

// A value that cannot travel is refused when it is added or changed, with
// nothing queued, so that no later save meets it.
TEST_F(Web, ValuesAreCheckedWhenAddedOrChanged) {
    start();
    open(kWebmail);
    webmail *w = static_cast<webmail *>(record);
    // Longer than the 256 bytes of the command buffer even without the words around it. It has to
    // outlive the table below, which keeps only a pointer to its characters.
    const std::string long_word(300, 'x');
    // Each case has one bad value; where it is the second one, the changes
    // meet it too.
    struct Case {
        // A space, a quote, a line end or an empty value would change how the command line is
        // split into words or lines. The entry names the argument that was refused, or the buffer
        // where the value alone is too long.
        const char *host, *domain, *entry;
    } cases[] = {{"a b", "example.org", "Invalid argument: hostname"},
                 {"", "example.org", "Invalid argument: hostname"},
                 {"a.example.org", "x\r\nSET logLevel 1", "Invalid argument: domain"},
                 {"a.example.org", "", "Invalid argument: domain"},
                 {"a.example.org", "ex\"ample", "Invalid argument: domain"},
                 {"a.example.org", long_word.c_str(), "Buffer too small 256 and needing"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        errors_clear();
        EXPECT_EQ(webmail_hostname_resolver_add(w, c.host, c.domain), nullptr);
        EXPECT_TRUE(support::errors_mention(c.entry)) << ::testing::PrintToString(support::error_messages());
        // The same pair with its places exchanged: the domain is the address and the host is the
        // redirect's host. One of them is still the bad value, so this add fails in every case
        // too.
        EXPECT_EQ(webmail_url_redirect_add(w, c.domain, 80, c.host), nullptr);
        // A change takes only the second value. In the hostname cases that one is good, so the
        // changes would succeed and spoil the checks after the loop.
        if (std::string(c.entry).find("hostname") != std::string::npos)
            continue;
        EXPECT_EQ(webmail_hostname_resolver_change_by_host(w, "mail.example.com", c.domain), -1);
        // The bad value is the new host here, and the address of the item read is left alone.
        EXPECT_EQ(webmail_url_redirect_change(webmail_url_redirect_get_by_address(w, "old.example.com"), c.domain, 80),
                  -1);
    }
    EXPECT_TRUE(kWebmail.commands(w).empty());
    // The list itself is unchanged as well: no refused item was put in, and the resolver that was
    // read keeps its domain.
    EXPECT_EQ(kWebmail.resolvers_of(w), std::vector<std::string>{"mail.example.com example.com"});
    size_t at = ms->mark();
    EXPECT_EQ(webmail_save(w, s()), 0);
    // A refused change must not mark its item as changed, or an UPDATE would stand before the
    // COMMIT.
    EXPECT_EQ(ms->since(at), "COMMIT\r\n");
}

// An item is measured against the command it travels in: an added one
// against its ADD (it never travels in an UPDATE before its ADD was
// accepted; a change while the ADD waits travels in the ADD), one the
// server knows against the UPDATE of its change.  255 bytes are sent, 256
// refused with the buffer entry and nothing queued.
TEST_F(Web, ItemsAreMeasuredAgainstTheCommandTheyTravelIn) {
    // A command of `length` bytes: its text around the value, and the value
    // that fills it.
    auto fill = [](const std::string &head, const std::string &tail, size_t length, char c) {
        // The head and the line end count towards the length. The redirect's ADD head has 48
        // bytes, so 255 leaves 255 - 48 - 2 = 205 for the host. The length must not be less than
        // both together, as the sizes are unsigned.
        return std::string(length - head.size() - tail.size(), c);
    };
    const std::string add_redirect = "ADD UrlRedirect address 10.0.0.9 port 8080 host ";
    // Three bytes longer than the ADD, so the longest host is 202 bytes here against 205 there.
    // That difference tells which of the two commands an item is measured against.
    const std::string update_redirect = "UPDATE urlRedirect address 10.0.0.9 port 8080 host ";
    const std::string add_resolver = "ADD hostnameResolver host web.example.org domain ";
    const std::string update_resolver = "UPDATE hostnameResolver host web.example.org domain ";
    const std::string end = "\r\n";
    for (const Owner *o : kOwners) {
        SCOPED_TRACE(o->name);
        start();
        open(*o);
        const size_t queued = o->commands(record).size();
        errors_clear();
        // A host of 206 bytes makes a command of exactly 256, which is one too many.
        EXPECT_EQ(o->redirect_add(record, "10.0.0.9", 8080, fill(add_redirect, end, 256, 'a').c_str()), nullptr);
        // The whole list is compared, so the refusal leaves one entry and no second one from a
        // caller further up.
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Buffer too small 256 and needing 256"});
        EXPECT_EQ(o->commands(record).size(), queued);
        url_redirect *r = o->redirect_add(record, "10.0.0.9", 8080, fill(add_redirect, end, 255, 'a').c_str());
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
        // Changed while its ADD waits: the ADD carries the change.
        ASSERT_EQ(o->redirect_change(r, fill(add_redirect, end, 255, 'b').c_str(), 8080), 0);
        // Refused, and the change before it stays: the ADD below still carries the 'b' host. That
        // host of 205 bytes would need 258 in an UPDATE, so it passes only because the waiting ADD
        // is what counts.
        EXPECT_EQ(o->redirect_change(r, fill(add_redirect, end, 256, 'c').c_str(), 8080), -1);
        std::string sent = add_redirect + fill(add_redirect, end, 255, 'b') + end;
        if (o->resolvers) {
            EXPECT_EQ(o->resolver_add(record, "web.example.org", fill(add_resolver, end, 256, 'x').c_str()), nullptr);
            ASSERT_NE(o->resolver_add(record, "web.example.org", fill(add_resolver, end, 255, 'x').c_str()), nullptr);
            sent += add_resolver + fill(add_resolver, end, 255, 'x') + end;
        }
        size_t at = ms->mark();
        ASSERT_EQ(o->save(record, s()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(ms->since(at), sent + "COMMIT\r\n");

        // Known to the server now: a change travels in its UPDATE.
        errors_clear();
        // 203 bytes would fit the ADD, which would then have 253, but the UPDATE reaches 256 and
        // is refused.
        EXPECT_EQ(o->redirect_change(r, fill(update_redirect, end, 256, 'd').c_str(), 8080), -1);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Buffer too small 256 and needing 256"});
        ASSERT_EQ(o->redirect_change(r, fill(update_redirect, end, 255, 'e').c_str(), 8080), 0);
        // The save above ended with COMMIT, so the next one starts by entering the context.
        sent = std::string(o->enter);
        std::string updates = update_redirect + fill(update_redirect, end, 255, 'e') + end;
        if (o->resolvers) {
            EXPECT_EQ(o->resolver_change_by_host(record, "web.example.org", fill(update_resolver, end, 256, 'y').c_str()),
                      -1);
            ASSERT_EQ(o->resolver_change_by_host(record, "web.example.org", fill(update_resolver, end, 255, 'y').c_str()),
                      0);
            // Resolvers are updated before redirects.
            updates = update_resolver + fill(update_resolver, end, 255, 'y') + end + updates;
        }
        at = ms->mark();
        ASSERT_EQ(o->save(record, s()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(ms->since(at), sent + updates + "COMMIT\r\n");
        // The record holds the last accepted host; the refused 'd' host left no trace.
        EXPECT_EQ(std::string(url_redirect_host_get(r)), fill(update_redirect, end, 255, 'e'));
    }
}

TEST_F(Web, LookupsRemovalsAndOwnership) {
    start();
    open(kWebmail);
    webmail *w = static_cast<webmail *>(record);
    // A second owner beside the fixture's record, needed to offer one owner the items of the
    // other. close() knows nothing of it, so the test destroys it at the end.
    webmail_proxy *p = server_config_webmail_proxy(sv, s());
    ASSERT_NE(p, nullptr);
    // A resolver's host counts its case, a redirect's address does not.
    EXPECT_EQ(webmail_hostname_resolver_get_by_host(w, "MAIL.example.com"), nullptr);
    EXPECT_NE(webmail_hostname_resolver_get_by_host(w, "mail.example.com"), nullptr);
    // Found in spite of the capitals. This item was read from the server, so its removal below is
    // a real change.
    url_redirect *u = webmail_url_redirect_get_by_address(w, "Legacy.Example.COM");
    ASSERT_NE(u, nullptr);
    hostname_resolver *first = webmail_hostname_resolver_get_by_host(w, "mail.example.com");

    // Another owner's item: refused, nothing recorded, nothing queued.
    errors_clear();
    size_t queued = kWebmail.commands(w).size();
    // The items are webmail's. The proxy answers -1 by the return value alone, without an error
    // entry.
    EXPECT_EQ(webmail_proxy_url_redirect_remove(p, u), -1);
    EXPECT_EQ(webmail_proxy_hostname_resolver_remove(p, first), -1);
    EXPECT_TRUE(support::error_messages().empty());
    EXPECT_EQ(kProxy.commands(p).size(), 0u);
    EXPECT_EQ(kWebmail.commands(w).size(), queued);

    // A removed item stays readable until the queue lets it go.
    ASSERT_EQ(webmail_url_redirect_remove(w, u), 0);
    // The first removal took the item out of the list, so a second one finds nothing to remove and
    // queues no second command.
    EXPECT_EQ(webmail_url_redirect_remove(w, u), -1);
    EXPECT_EQ(redirect_text(u), "legacy.example.com mail.example.com 8080");
    EXPECT_EQ(webmail_url_redirect_get_by_address(w, "legacy.example.com"), nullptr);
    ASSERT_EQ(webmail_save(w, s()), 0);
    // The save sent the REMOVE and let the item go. From here on the pointer may be asked whether
    // it is alive, but not read.
    EXPECT_FALSE(tvx_record_alive(u));

    // Duplicates stand side by side; the lookup finds the first.
    hostname_resolver *one = webmail_hostname_resolver_add(w, "dup.example.org", "one.example");
    ASSERT_NE(webmail_hostname_resolver_add(w, "dup.example.org", "two.example"), nullptr);
    EXPECT_EQ(webmail_hostname_resolver_get_by_host(w, "dup.example.org"), one);

    // Items are lent: their destroy function refuses them.  Only a
    // free-standing resolver is the caller's to free.
    EXPECT_EQ(hostname_resolver_destroy(first), -1);
    EXPECT_TRUE(tvx_record_alive_as(first, "hostname_resolver"));
    url_redirect *other = url_redirect_create();
    // The kind of record is checked too: a redirect is refused here and stays whole, so its own
    // destroy function can still free it on the next line.
    EXPECT_EQ(hostname_resolver_destroy(other), -1);
    EXPECT_EQ(url_redirect_destroy(other), 0);
    EXPECT_EQ(hostname_resolver_destroy(hostname_resolver_create()), 0);
    EXPECT_EQ(hostname_resolver_destroy(nullptr), -1);
    EXPECT_EQ(url_redirect_port_get(nullptr), -1);
    EXPECT_EQ(webmail_proxy_destroy(nullptr), -1);
    // The caller owns the record that server_config_webmail_proxy() gave, unlike the items inside
    // it.
    EXPECT_EQ(webmail_proxy_destroy(p), 0);
}

// A reset reads the record again: the queue is dropped, the lists are the
// server's, items lent before are no longer alive and an iterator begun
// before ends.  A reset whose reading fails keeps everything.
TEST_F(Web, ResetGivesExactlyTheServersLists) {
    for (const Owner *o : kOwners) {
        SCOPED_TRACE(o->name);
        start();
        open(*o);
        // Copies of the texts, not pointers to the items, as the reset replaces those.
        const std::vector<std::string> redirects = o->redirects(record);
        const std::vector<std::string> resolvers = o->resolvers_of(record);
        url_redirect *added = o->redirect_add(record, "new.example.com", 80, "h.example.com");
        ASSERT_NE(added, nullptr);
        ASSERT_EQ(o->redirect_change(added, "changed.example.com", 81), 0);
        // An item that was read, to be compared with the added one: both pointers have to be dead
        // after the reset.
        url_redirect *read = o->redirect_get(record, redirects[0].substr(0, redirects[0].find(' ')).c_str());
        ASSERT_EQ(o->redirect_remove(record, read), 0);
        if (o->resolvers) {
            ASSERT_NE(o->resolver_add(record, "web.example.org", "example.org"), nullptr);
        }
        ASSERT_EQ(o->log_level_set(record, 9), 0);

        // The reading fails: nothing changes.
        model().refuse("LIST UrlRedirects", "Busy", 1);
        EXPECT_EQ(o->reset(record, s()), -1);
        EXPECT_TRUE(tvx_record_alive(added));
        // The add, the removal and, where there are resolvers, the resolver's add. The change made
        // to the added redirect goes into its waiting ADD and is no command of its own.
        EXPECT_EQ(o->commands(record).size(), o->resolvers ? 3u : 2u);

        size_t at = ms->mark();
        EXPECT_EQ(o->reset(record, s()), 0) << ::testing::PrintToString(support::error_messages());
        // The same reading as a load, with RESET in the place of the enter command: the session is
        // still inside the context, even after the reset that failed.
        EXPECT_EQ(ms->since(at), "RESET\r\n" + load_bytes(*o).substr(std::string(o->enter).size()));
        EXPECT_EQ(o->redirects(record), redirects);
        EXPECT_EQ(o->resolvers_of(record), resolvers);
        EXPECT_TRUE(o->commands(record).empty());
        EXPECT_FALSE(tvx_record_alive(added));
        EXPECT_FALSE(tvx_record_alive(read));
        // A pointer to an item that is gone is recognised and refused with -1.
        EXPECT_EQ(o->redirect_change(added, "x.example.com", 1), -1);

        at = ms->mark();
        EXPECT_EQ(o->save(record, s()), 0);
        // The log level of 9 was dropped with the queue, so no SET is sent either.
        EXPECT_EQ(ms->since(at), "COMMIT\r\n");
    }
}

// Reading the resolvers again drops their queued changes and keeps those
// of the redirects.
TEST_F(Web, ResolversReadAgain) {
    start();
    open(kWebmail);
    webmail *w = static_cast<webmail *>(record);
    hostname_resolver *added = webmail_hostname_resolver_add(w, "web.example.org", "example.org");
    // Only queued, so the server still has this resolver and the next reading brings it back.
    ASSERT_EQ(webmail_hostname_resolver_remove_by_host(w, "mail.example.com"), 0);
    ASSERT_NE(webmail_url_redirect_add(w, "new.example.com", 80, "h.example.com"), nullptr);
    size_t at = ms->mark();
    EXPECT_EQ(webmail_hostname_resolvers_load(w, s()), 0);
    // Just the one list is read, without SHOW and without entering the context again.
    EXPECT_EQ(ms->since(at), "LIST HostNameResolvers\r\n");
    EXPECT_EQ(kWebmail.resolvers_of(w), std::vector<std::string>{"mail.example.com example.com"});
    EXPECT_FALSE(tvx_record_alive(added));
    at = ms->mark();
    EXPECT_EQ(webmail_save(w, s()), 0);
    // Neither the resolver's ADD nor its REMOVE is left, while the redirect that was queued after
    // them is.
    EXPECT_EQ(ms->since(at), "ADD UrlRedirect address new.example.com port 80 host h.example.com\r\nCOMMIT\r\n");
}

TEST_F(Web, IteratorBegunBeforeResetEnds) {
    start();
    open(kProxy);
    webmail_proxy *p = static_cast<webmail_proxy *>(record);
    webmail_proxy_url_redirect_iterator *it = webmail_proxy_url_redirect_iterator_begin(p);
    // The iterator stands on an item before the reset, so the 0 below comes from the reset and not
    // from an empty list.
    ASSERT_EQ(webmail_proxy_url_redirect_iterator_has_value(it), 1);
    ASSERT_EQ(webmail_proxy_reset(p, s()), 0);
    EXPECT_EQ(webmail_proxy_url_redirect_iterator_has_value(it), 0);
    EXPECT_EQ(webmail_proxy_url_redirect_iterator_value(it), nullptr);
    // The iterator outlives the items it walked and is still the caller's to destroy.
    webmail_proxy_url_redirect_iterator_destroy(it);
}

// The proxy's mapping data and connection data: each a new record in its
// own context, left with DONE and committed with the proxy.
TEST_F(Web, ProxyMappingAndConnectionData) {
    start();
    open(kProxy);
    webmail_proxy *p = static_cast<webmail_proxy *>(record);
    size_t at = ms->mark();
    mapping_data *m = webmail_proxy_mapping_data_get(p, s());
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(mapping_data_mapping_host_get(m), "backend.example.com");
    ASSERT_EQ(mapping_data_mapping_port_set(m, 8081), 0);
    EXPECT_EQ(mapping_data_save(m, s()), 0);
    // No enter command for the proxy, as its load left the session there. DONE steps back from the
    // mapping data into the proxy, whose COMMIT then makes the new port count.
    EXPECT_EQ(ms->since(at), "CONFIG MAPPINGDATA\r\nSHOW\r\nSET mappingPort 8081\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model().context("server/webmail-proxy/mappingdata").get("mappingPort"), "8081");
    EXPECT_EQ(mapping_data_destroy(m), 0);

    at = ms->mark();
    connection_data *c = webmail_proxy_connection_data_get(p, s());
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(support::error_messages());
    // The COMMIT of the mapping data left the proxy's context as well, so it is entered again
    // before the inner one.
    EXPECT_EQ(ms->since(at), "CONFIG WEBMAIL-Proxy\r\nCONFIG CONNECTIONDATA\r\nSHOW\r\n");
    EXPECT_EQ(connection_data_destroy(c), 0);

    errors_clear();
    EXPECT_EQ(webmail_proxy_mapping_data_get(nullptr, s()), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid argument: webmail_proxy"));
}

TEST_F(Web, ServiceSwitchesAccessControlAndListeners) {
    // The switches are functions of the server record and need no opened owner. Each case pairs
    // one with the flag that has to follow it and the context in which START SERVICE is given.
    struct Case {
        int (*start_service)(server *, session *);
        int (*is_on)(services *);
        const char *enter;
    } cases[] = {{server_start_webmail_service, services_webmail_is_enable, "CONFIG WEBMAIL\r\n"},
                 {server_start_webadmin_service, services_webadmin_is_enable, "CONFIG WEBADMIN\r\n"},
                 {server_start_webmail_proxy_service, services_webmail_proxy_is_enable, "CONFIG WEBMAIL-Proxy\r\n"}};
    start();
    for (const Case &c : cases) {
        size_t at = ms->mark();
        EXPECT_EQ(c.start_service(sv, s()), 0);
        // Searched for and not compared whole, as only these commands matter here and not what
        // else is sent around them.
        EXPECT_NE(ms->since(at).find(std::string(c.enter) + "SHOW\r\n"), std::string::npos);
        EXPECT_NE(ms->since(at).find("START SERVICE\r\n"), std::string::npos);
        // The flag is read from the server record already held, so starting a service has to bring
        // that record up to date too.
        EXPECT_EQ(c.is_on(server_services_get(sv)), 1);
    }
    EXPECT_EQ(server_stop_webadmin_service(sv, s()), 0);
    EXPECT_EQ(services_webadmin_is_enable(server_services_get(sv)), 0);

    open(kWebmail);
    // The access control and the listeners are handed to the caller, who destroys each of them.
    access_control *ac = webmail_get_access_control(static_cast<webmail *>(record), s());
    EXPECT_NE(ac, nullptr);
    access_control_destroy(ac);
    listeners *ls = webmail_listeners_get(static_cast<webmail *>(record), s());
    EXPECT_NE(ls, nullptr);
    listeners_destroy(ls);

    // Version 4 has no access control: nothing is sent.
    start("4.2.0");
    open(kWebmail);
    // Marked after the open, so that the empty string below speaks of the access control call
    // alone.
    size_t at = ms->mark();
    errors_clear();
    EXPECT_EQ(webmail_get_access_control(static_cast<webmail *>(record), s()), nullptr);
    EXPECT_EQ(ms->since(at), "");
    // The null comes without an error entry, so a caller can't tell the reason from the error
    // list.
    EXPECT_TRUE(support::error_messages().empty());
}

} // namespace
