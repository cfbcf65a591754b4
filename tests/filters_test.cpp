// Message filters: the listing scanner, the load at every level, the
// changes and their save, the reset, the upload, and the parameters and
// database of integrated filters, against the fake server's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake/model_account.h"
#include "fake/model_classes.h"
#include "fake/model_domain.h"
#include "fake/model_filters.h"
#include "fake/model_maillist.h"
#include "fake/model_server.h"
#include "model_session_support.h"
#include "scanner_ops.h"
#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/domain.h"
#include "tavrix/filters.h"
#include "tavrix/folder_rcpt.h"
#include "tavrix/forwarder.h"
#include "tavrix/group.h"
#include "tavrix/maillist.h"
#include "tavrix/server.h"

namespace {

// The pieces of a LIST FILTERS reply, joined by the tests as needed. This one is the success
// status followed by the prompt that ends a reply. Each of the four below is a title, a line of
// captions and a ruler, so the text appended next is the first row of that section.
const std::string kOk = "+OK: done\r\n<filters#> ";
const std::string kSocket = "List of Socket Filters:\r\nname | address | protocol\r\n------------\r\n";
const std::string kScript = "List of Script Filters:\r\nname | type | file\r\n------------\r\n";
const std::string kIntegrated = "List of Integrated Filters:\r\nname | type\r\n------------\r\n";
const std::string kActive = "List of Active Filters:\r\npriority | name | type\r\n------------\r\n";

// The tokens of a reply, one a line, up to the first character out of
// place: a reader stops there.
std::string tokens(const std::string &reply) {
    std::string all = scanops::scan<scanops::Filter>({reply}, true);
    size_t stray = all.compare(0, 2, "4|") == 0 ? 0 : all.find("\n4|");
    if (stray == std::string::npos)
        return all;
    return all.substr(0, all.find('\n', stray + 1) + 1);
}

} // namespace

// What the listing scanner makes of each section's rows, headers in and
// out of order, and the status lines.
TEST(FilterScanner, Tokens) {
    struct Case {
        const char *name;
        std::string reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the four headers and no rows", kSocket + kScript + kIntegrated + kActive + kOk, "1\n"},
        {"no integrated section", kSocket + "s1\r\n" + kScript + "p1\r\n" + kActive + "5 | x\r\n" + kOk,
         "10|s1\n11|p1\n12|5\n1\n"},
        {"a name with blanks up to its first bar",
         kSocket + "  my filter \t| 10.0.0.1 | x\r\n" + kScript + kActive + kOk, "10|my filter\n1\n"},
        {"the server's own script row is skipped, in this case only",
         kSocket + kScript + "ZIZorizArudir | x\r\nzizorizarudir | x\r\n" + kActive + kOk,
         "11|zizorizarudir\n1\n"},
        {"integrated rows", kSocket + kScript + kIntegrated + "av check | clamav\r\n" + kActive + kOk,
         "13|av check\n1\n"},
        {"a row that begins with a bar names nothing", kSocket + "| 10.0.0.1 | x\r\n" + kScript + kActive + kOk,
         "1\n"},
        {"a header with text behind it is a row",
         kSocket + kScript + "List of Active Filters: 10 | x\r\n" + kOk, "11|List of Active Filters: 10\n1\n"},
        {"a header out of order in the socket section is a row",
         kSocket + "List of Integrated Filters:\r\n" + kScript + kActive + kOk,
         "10|List of Integrated Filters:\n1\n"},
        {"a header without captions: the next line is a row",
         "List of Socket Filters:\r\nsock\r\nList of Script Filters:\r\n" + kActive + kOk, "10|sock\n1\n"},
        {"the configuration line is skipped",
         kSocket + "The filters configuration at this level is: own\r\n" + kScript + kActive + kOk, "1\n"},
        {"an active row with a blank before its digits", kSocket + kScript + kActive + " 10 | x\r\n" + kOk,
         "4|1\n"},
        {"an active row with more than digits", kSocket + kScript + kActive + "10x | x\r\n" + kOk,
         "4|1\n"},
        {"text before the first header", "x\r\n" + kSocket + kScript + kActive + kOk, "4|x\n"},
        {"a script header before the first section", kScript + kOk, "4|L\n"},
        {"the socket header starts its section again",
         kSocket + "a\r\n" + kScript + kActive + "1 | y\r\n" + kSocket + "b\r\n" + kOk, "10|a\n12|1\n10|b\n1\n"},
        {"an error status", "-ERR: Unknown command\r\n<filters#> ", "3|: Unknown command\r\n<filters#>\n"},
        {"a status line whose prompt holds other characters", kSocket + "+OK: done\r\n<f1#> ", "4|+\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens(c.reply), c.expected);
    }
}

namespace {

using support::ModelSession;
using fake::FilterKind;

// The domain's path in the model. Contexts below it are joined with slashes, while the elements
// inside them are named as kind:key.
const std::string kDomain = "domain:example.com";

// Every way the tests open an owner and its filters: the owners stay open
// until the test ends.
struct Opened {
    std::vector<std::function<void()>> closers;
    ~Opened() {
        for (auto it = closers.rbegin(); it != closers.rend(); ++it)
            (*it)();
    }
    // Passes the record through, so it can wrap an opening call. A null record is returned without
    // registering a closer, leaving the check to the test. A kept record belongs to this object
    // and must not be destroyed by the test as well.
    template <typename T, typename D> T *keep(T *record, D destroy) {
        if (record)
            closers.push_back([record, destroy] { destroy(record); });
        return record;
    }
};

domain *open_domain(Opened &o, session *s) { return o.keep(session_update_domain(s, "example.com"), domain_destroy); }

// Gives the model the contexts of all the levels used here. It is passed to ModelSession as an
// installer; the load failure test puts one of its own in front of it.
void install_all(fake::Model &m) {
    fake::install_server(m);
    fake::install_domain(m);
    fake::install_account(m);
    fake::install_classes(m);
    fake::install_maillist(m);
    fake::install_filters(m);
}

// Collects the names of one kind by walking its iterator. The value is tested before each step, so
// a kind without filters gives an empty vector. Stepping onto the end returns -1, hence the loop
// relies on filters_iterator_has_value and ignores that result.
std::vector<std::string> names(filters *f, filters_iterator *(*begin)(filters *), const char *(*name)(void *)) {
    std::vector<std::string> out;
    filters_iterator *it = begin(f);
    for (; filters_iterator_has_value(it); filters_iterator_next(it))
        out.push_back(name(it));
    filters_iterator_destroy(it);
    return out;
}

// Takes a void pointer so that this and integrated_name share the signature names() expects. The
// value function must suit the kind of the iterator: another kind gives null.
const char *script_name(void *it) {
    return script_filter_name_get(script_filter_iterator_value(static_cast<filters_iterator *>(it)));
}
const char *integrated_name(void *it) {
    return integrated_filter_name_get(integrated_filter_iterator_value(static_cast<filters_iterator *>(it)));
}

} // namespace

// The filters of every level: what is sent (the log settings at the server
// only, the inheritance at an account from major version 5), which filters
// are read, and where the CLI stands afterwards.  The level is that of the
// owner's context: an account named "serverx" is no server.
TEST(Filters, LoadAtEveryLevel) {
    // One row per kind of owner. The functions pass the owner as a void pointer because its type
    // differs from row to row, so get must cast to the very type that owner of the same row
    // returned.
    struct Level {
        const char *name;
        const char *version;
        std::string path;     // the level in the model
        // Opens the owner (bytes not checked), then, after the mark, its filters.
        std::function<void *(Opened &, session *)> owner;
        std::function<filters *(void *, session *)> get;
        // What moves the CLI from the owner to its filters. It also includes the SHOW at the
        // server, which reads the log settings before the listing.
        std::string enter;    // owner context to filters context, after the owner's own bytes
        bool server;
        // The answer expected from filters_are_inherited: -1 where the level has no such setting,
        // otherwise 0 or 1. Any value of 0 or more also adds a BACK and a SHOW to the expected
        // commands.
        int inherited;
    };
    // Wraps an opener so that the domain is opened and kept first. Name and opener are captured by
    // value because the returned function runs later, after this call's arguments are gone.
    auto in_domain = [](const char *name, auto open) {
        return [=](Opened &o, session *s) -> void * {
            domain *d = open_domain(o, s);
            return open(o, d, s, name);
        };
    };
    // Shared by the rows for versions 7 and 4, so the two differ only in the version string and in
    // whether the inheritance is read.
    auto account_owner = in_domain("serverx", [](Opened &o, domain *d, session *s, const char *n) -> void * {
        return o.keep(domain_update_account(d, s, n), account_destroy);
    });
    auto account_get = [](void *owner, session *s) { return account_filters_get(static_cast<account *>(owner), s); };
    const std::vector<Level> levels = {
        {"server", "7.4.1 build 1234", "server/filters",
         [](Opened &o, session *s) -> void * { return o.keep(session_config_server(s), server_destroy); },
         [](void *owner, session *s) { return server_filters_get(static_cast<server *>(owner), s); },
         "CONFIG FILTERS\r\nSHOW\r\n", true, -1},
        {"domain", "7.4.1 build 1234", kDomain + "/filters", [](Opened &o, session *s) -> void * { return open_domain(o, s); },
         [](void *owner, session *s) { return domain_filters_get(static_cast<domain *>(owner), s); },
         "CONFIG FILTERS\r\n", false, -1},
        {"account defaults", "7.4.1 build 1234", kDomain + "/accountdefaultfilters",
         [](Opened &o, session *s) -> void * { return open_domain(o, s); },
         [](void *owner, session *s) { return account_default_filters_get(static_cast<domain *>(owner), s); },
         "CONFIG accountDefaultFilters\r\n", false, -1},
        {"account, version 7", "7.4.1 build 1234", kDomain + "/account:serverx/filters",
         account_owner, account_get,
         "CONFIG FILTERS\r\n", false, 0},
        {"account, version 4", "4.5.0 build 99", kDomain + "/account:serverx/filters",
         account_owner, account_get,
         "CONFIG FILTERS\r\n", false, -1},
        {"mailing list", "7.4.1 build 1234", kDomain + "/list:staff/filters",
         in_domain("staff",
                   [](Opened &o, domain *d, session *s, const char *n) -> void * {
                       return o.keep(domain_update_maillist(d, s, n), maillist_destroy);
                   }),
         [](void *owner, session *s) { return maillist_filters_get(static_cast<maillist *>(owner), s); },
         "CONFIG FILTERS\r\n", false, -1},
        {"group", "7.4.1 build 1234", kDomain + "/group:team/filters",
         in_domain("team",
                   [](Opened &o, domain *d, session *s, const char *n) -> void * {
                       return o.keep(domain_update_group(d, s, n), group_destroy);
                   }),
         [](void *owner, session *s) { return group_filters_get(static_cast<group *>(owner), s); },
         "CONFIG FILTERS\r\n", false, -1},
        {"forwarder", "4.5.0 build 99", kDomain + "/forwarder:fw/filters",
         in_domain("fw",
                   [](Opened &o, domain *d, session *s, const char *n) -> void * {
                       return o.keep(domain_update_forwarder(d, s, n), forwarder_destroy);
                   }),
         [](void *owner, session *s) { return forwarder_filters_get(static_cast<forwarder *>(owner), s); },
         "CONFIG FILTERS\r\n", false, -1},
        {"folder recipient", "7.4.1 build 1234", kDomain + "/folderrcpt:inbox/filters",
         in_domain("inbox",
                   [](Opened &o, domain *d, session *s, const char *n) -> void * {
                       return o.keep(domain_update_folder_rcpt(d, s, n), folder_rcpt_destroy);
                   }),
         [](void *owner, session *s) { return folder_rcpt_filters_get(static_cast<folder_rcpt *>(owner), s); },
         "CONFIG FILTERS\r\n", false, -1},
        {"account class", "7.4.1 build 1234", kDomain + "/accountclass:gold/filters",
         [](Opened &o, session *s) -> void * {
             domain *d = open_domain(o, s);
             account_classes *all = o.keep(account_classes_get(d, s, ""), account_classes_destroy);
             account_class *gold = account_classes_account_class_get_by_name(all, "gold");
             // A first read leaves the CLI in a filter of the class: the
             // second enters nothing but the filters context it shares.
             filters_destroy(account_class_filters_get(gold, s));
             return gold;
         },
         [](void *owner, session *s) { return account_class_filters_get(static_cast<account_class *>(owner), s); },
         "BACK\r\n", false, -1},
    };
    for (const Level &l : levels) {
        SCOPED_TRACE(l.name);
        ModelSession ms(l.version, {install_all});
        // The model has to hold these contexts before the client can open them; each row uses at
        // most one.
        ms.model.context(kDomain + "/account:serverx").set("name", "serverx");
        ms.model.context(kDomain + "/list:staff").set("name", "staff");
        ms.model.context(kDomain + "/group:team").set("name", "team");
        ms.model.context(kDomain + "/forwarder:fw").set("name", "fw");
        ms.model.context(kDomain + "/folderrcpt:inbox").set("name", "inbox");
        // The blank in the name shows that the whole key travels in quotes when the filter is
        // entered. The active filter is entered by its number instead.
        fake::add_filter(ms.model, l.path, FilterKind::Script, "spam check");
        fake::add_filter(ms.model, l.path, FilterKind::Active, "10");
        if (l.server)
            fake::add_filter(ms.model, l.path, FilterKind::Integrated, "av scan");
        ASSERT_TRUE(ms.s);
        Opened o;
        void *owner = l.owner(o, ms.s.get());
        ASSERT_NE(owner, nullptr);
        // Taken after the owner was opened, so only the bytes of the filters' load are compared.
        size_t mark = ms.mark();
        filters *f = l.get(owner, ms.s.get());
        ASSERT_NE(f, nullptr);
        // Each filter is entered and shown, and a BACK goes out only when another context is
        // needed. The load therefore ends inside the last filter, unless the inheritance is read:
        // then one more BACK and SHOW leave the CLI in the filters context. Later tests depend on
        // where a load ends.
        std::string expected = l.enter + "LIST FILTERS\r\nUPDATE SCRIPTFILTER NAME \"spam check\"\r\nSHOW\r\n";
        if (l.server)
            expected += "BACK\r\nUPDATE INTEGRATEDFILTER NAME \"av scan\"\r\nSHOW\r\n";
        expected += "BACK\r\nUPDATE ACTIVEFILTER PRIORITY 10\r\nSHOW\r\n";
        if (l.inherited >= 0)
            expected += "BACK\r\nSHOW\r\n";
        EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape(expected));
        EXPECT_EQ(filters_are_inherited(f), l.inherited);
        EXPECT_EQ(names(f, script_filter_iterator_begin, script_name), std::vector<std::string>{"spam check"});
        EXPECT_EQ(names(f, integrated_filter_iterator_begin, integrated_name),
                  l.server ? std::vector<std::string>{"av scan"} : std::vector<std::string>{});
        EXPECT_EQ(script_filters_count(f), 1);
        // A kind without filters counts as -1, not 0, so code that adds up the counts has to allow
        // for it.
        EXPECT_EQ(socket_filter_count(f), -1);
        EXPECT_EQ(active_filter_count(f), 1);
        active_filter *a = filters_active_filter_get_by_priority(f, 10);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(active_filter_filter_name_get(a), "spam");
        EXPECT_STREQ(active_filter_apply_on_get(a), "incoming");
        // Names are compared without regard to case, but as a whole: "SPAM CHECK" finds the filter
        // and the first word alone does not.
        EXPECT_NE(filters_script_filter_get_by_name(f, "SPAM CHECK"), nullptr);
        EXPECT_EQ(filters_script_filter_get_by_name(f, "spam"), nullptr);
        if (l.server) {
            EXPECT_STREQ(filters_log_type_get(f), "file");
            EXPECT_EQ(filters_log_level_get(f), 3);
        } else {
            // The log settings exist at the server only, and elsewhere the getter gives null.
            EXPECT_EQ(filters_log_type_get(f), nullptr);
        }
        EXPECT_EQ(filters_destroy(f), 0);
    }
}

// Replies that fail the load: the record is NULL, the entry says why, and
// nothing is sent for a filter once the listing was refused or could not
// be read (the listing is read to its status before any filter is
// entered).
TEST(Filters, LoadFailures) {
    // Each row breaks the load at a different point. The level selects the owner, the listing or
    // the seed spoils the reply, and a null in after_list or entry leaves that part unchecked.
    struct Case {
        const char *name;
        const char *version;
        std::string level;      // "domain", "server" or "account"
        std::string listing;    // the answer to LIST FILTERS ("" the model's own)
        std::function<void(fake::Model &)> seed;
        const char *after_list; // what is sent after "LIST FILTERS" (NULL: not checked)
        const char *entry;
    };
    const std::string rows = kSocket + kScript + "spam\r\n";
    // An integrated row is fine for the scanner but refused by a record below the server, so the
    // entry carries its name. The blank before the priority is refused by the scanner, and the
    // entry shows the character it stopped at. The name with a double quote is read, but no enter
    // command can hold it, so nothing is sent for it.
    const std::vector<Case> cases = {
        {"rows, then an error status", "7.4.1 build 1234", "domain", rows + "-ERR: Listing failed\r\n<filters#> ",
         nullptr, "", "CLI command error: : Listing failed"},
        {"an integrated filter below a domain", "7.4.1 build 1234", "domain",
         kSocket + kScript + kIntegrated + "av | x\r\n" + kActive + kOk, nullptr, "", "Invalid response: av"},
        {"an active row with a blank before its digits", "7.4.1 build 1234", "domain",
         kSocket + kScript + kActive + " 10 | x\r\n" + kOk, nullptr, "", "Invalid response: 1"},
        {"a name its enter command cannot carry", "7.4.1 build 1234", "domain",
         kSocket + "a\"b | x\r\n" + kScript + kActive + kOk, nullptr, "", "Invalid argument: "},
        {"a filter the server does not show", "7.4.1 build 1234", "domain", "",
         [](fake::Model &m) {
             fake::add_filter(m, kDomain + "/filters", FilterKind::Script, "spam");
             m.on("SHOW", [](fake::Request &r) {
                 return r.path.find("/scriptfilter:") != std::string::npos ? r.err("No such filter") : std::string();
             });
         },
         "UPDATE SCRIPTFILTER NAME \"spam\"\r\nSHOW\r\n", "No such filter"},
        {"a log setting the record does not know", "7.4.1 build 1234", "server", "",
         [](fake::Model &m) { m.context("server/filters").set("logColour", "red"); }, nullptr, "Invalid response: logColour"},
        {"an empty inheritance value", "7.4.1 build 1234", "account", "",
         [](fake::Model &m) { m.context(kDomain + "/account:jdoe/filters").set("filtersInherited", "", false); },
         "SHOW\r\n", "Invalid response: filtersInherited"},
        {"another key in the inheritance reply", "7.4.1 build 1234", "account", "",
         [](fake::Model &m) { m.context(kDomain + "/account:jdoe/filters").set("colour", "red"); },
         "SHOW\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds its own copy, because the model calls it long after the installer has
        // returned.
        const std::string listing = c.listing;
        ModelSession ms(c.version, {[&](fake::Model &m) {
                                        if (!listing.empty())
                                            m.on(R"(LIST\s+FILTERS)", [listing](fake::Request &) { return listing; });
                                    },
                                    install_all});
        ms.model.context(kDomain + "/account:jdoe").set("name", "jdoe");
        if (c.seed)
            c.seed(ms.model);
        ASSERT_TRUE(ms.s);
        Opened o;
        session *s = ms.s.get();
        filters *f = nullptr;
        size_t mark = 0;
        if (c.level == "server") {
            server *sv = o.keep(session_config_server(s), server_destroy);
            mark = ms.mark();
            f = server_filters_get(sv, s);
        } else {
            domain *d = open_domain(o, s);
            account *a = c.level == "account" ? o.keep(domain_update_account(d, s, "jdoe"), account_destroy) : nullptr;
            mark = ms.mark();
            // Clears what opening the owners may have recorded, so an entry found later at these
            // levels comes from the load.
            errors_clear();
            f = a ? account_filters_get(a, s) : domain_filters_get(d, s);
        }
        EXPECT_EQ(f, nullptr);
        if (c.after_list) {
            std::string sent = ms.since(mark);
            size_t at = sent.find("LIST FILTERS\r\n");
            ASSERT_NE(at, std::string::npos);
            // 14 is the length of LIST FILTERS with its line end, so the rest is what followed the
            // listing. For the account rows that is a plain SHOW without BACK: no filter was
            // listed, so the CLI never left the filters context.
            EXPECT_EQ(fake::escape(sent.substr(at + 14)), fake::escape(c.after_list));
        }
        if (c.entry) {
            EXPECT_TRUE(support::errors_mention(c.entry)) << ::testing::PrintToString(support::error_messages());
        }
    }
}

namespace {

// A domain's filters read from the model: script "a", socket "s b" and
// active 10 (and whatever the test seeds before).
struct DomainFilters : ::testing::Test {
    ModelSession ms{"7.4.1 build 1234", {install_all}};
    Opened o;
    domain *d = nullptr;
    filters *f = nullptr;
    const std::string level = kDomain + "/filters";

    void SetUp() override {
        // Added before the read, since the record holds what the server listed at that moment.
        fake::add_filter(ms.model, level, FilterKind::Script, "a");
        fake::add_filter(ms.model, level, FilterKind::Socket, "s b");
        fake::add_filter(ms.model, level, FilterKind::Active, "10");
        ASSERT_TRUE(ms.s);
        d = open_domain(o, ms.s.get());
        ASSERT_NE(d, nullptr);
        f = domain_filters_get(d, ms.s.get());
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override { filters_destroy(f); }
    session *s() { return ms.s.get(); }
    // Looks a filter up by its present name in the record, so after a rename the new name has to
    // be used even if nothing was saved yet.
    script_filter *script(const char *name) { return filters_script_filter_get_by_name(f, name); }
    // Asks the model, not the record. Comparing the two shows whether a change is only staged or
    // was accepted by the server.
    bool stored(const std::string &element) { return ms.model.has_context(level + "/" + element); }
};

const std::string kLeave = "COMMIT\r\nCOMMIT\r\n"; // the filters context, then the domain's

} // namespace

// Additions, renames and removals of every kind in one save: removals of a
// kind before its saves, each filter in its own context with its key
// first, and the new keys used once DONE was accepted.
TEST_F(DomainFilters, SaveSendsEachKindInTurn) {
    size_t mark = ms.mark();
    // The ADD command carries the name and the file only. The type waits in the record and goes
    // out as a SET with the next save. The SHOW reads back what the server filled in, and the CLI
    // stays in the context of the addition.
    script_filter *added = filters_add_script_filter(f, s(), "new", "perl", "new.pl");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("BACK\r\nADD ScriptFilter NAME new FILE new.pl\r\nSHOW\r\n"));
    EXPECT_STREQ(script_filter_file_get(added), "new.pl");
    ASSERT_EQ(script_filter_name_set(script("a"), "b c"), 0);
    ASSERT_EQ(active_filter_priority_set(filters_active_filter_get_by_priority(f, 10), 7), 0);
    socket_filter *gone = filters_socket_filter_get_by_name(f, "s b");
    ASSERT_EQ(filters_remove_socket_filter(f, gone), 0);
    // The filter is still in memory but no longer part of the level, so a second removal is
    // refused and the count drops to -1.
    EXPECT_EQ(filters_remove_socket_filter(f, gone), -1);
    EXPECT_EQ(socket_filter_count(f), -1);
    EXPECT_STREQ(socket_filter_name_get(gone), "s b"); // readable until the record goes

    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    // The leading BACK abandons the open addition, because the changed filter "a" comes first; the
    // ADD is then sent again in its turn. Scripts come before sockets and sockets before active
    // filters. Changed filters are entered by their old key, so priority 10 is opened first and
    // then set to 7.
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\nUPDATE SCRIPTFILTER NAME \"a\"\r\nSET name \"b c\"\r\nDONE\r\n"
                           "ADD ScriptFilter NAME new FILE new.pl\r\nSET type \"perl\"\r\nDONE\r\n"
                           "REMOVE SocketFilter NAME \"s b\"\r\n"
                           "UPDATE ACTIVEFILTER PRIORITY 10\r\nSET priority 7\r\nDONE\r\n" +
                           kLeave));
    EXPECT_TRUE(stored("scriptfilter:b c"));
    EXPECT_FALSE(stored("scriptfilter:a"));
    EXPECT_EQ(ms.model.context(level + "/scriptfilter:new").get("type"), "perl");
    EXPECT_FALSE(stored("socketfilter:s b"));
    EXPECT_TRUE(stored("activefilter:7"));

    // From now on the filters are entered under their new keys, the renamed
    // one still in double quotes.
    ASSERT_EQ(script_filter_file_set(script("b c"), "b.sieve"), 0);
    // The pointer from the addition is still valid after the save. The filter is now entered with
    // UPDATE like the others, since DONE turned it into an existing one.
    ASSERT_EQ(script_filter_file_set(added, "n.pl"), 0);
    ASSERT_EQ(active_filter_filter_name_set(filters_active_filter_get_by_priority(f, 7), "ham"), 0);
    // The two COMMITs of the save before led out of the domain, so this save starts by entering
    // the domain and its filters again. No BACK is needed in front of that.
    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("UPDATE DOMAIN NAME 'example.com'\r\nCONFIG FILTERS\r\n"
                           "UPDATE SCRIPTFILTER NAME \"b c\"\r\nSET file \"b.sieve\"\r\nDONE\r\n"
                           "UPDATE SCRIPTFILTER NAME \"new\"\r\nSET file \"n.pl\"\r\nDONE\r\n"
                           "UPDATE ACTIVEFILTER PRIORITY 7\r\nSET filterName \"ham\"\r\nDONE\r\n" +
                           kLeave));
    EXPECT_EQ(ms.model.context(level + "/activefilter:7").get("filterName"), "ham");

    // Nothing changed: the level is entered and left.
    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("UPDATE DOMAIN NAME 'example.com'\r\nCONFIG FILTERS\r\n" + kLeave));
}

// A refused SET after a rename: DONE is not sent, the server drops the
// rename with the context, and the filter is still entered by the name the
// server knows; the retry sends every change again.  An addition whose
// save failed and that is then removed sends nothing more.
TEST_F(DomainFilters, FailureAfterARenameKeepsTheKnownKey) {
    ASSERT_EQ(script_filter_name_set(script("a"), "b"), 0);
    ASSERT_EQ(script_filter_file_set(script("b"), "x.sieve"), 0);
    // The last argument limits the refusal to one command, so the retry further down is accepted.
    ms.model.refuse("SET file", "Invalid file", 1);
    size_t mark = ms.mark();
    EXPECT_EQ(filters_save(f, s()), -1);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\nUPDATE SCRIPTFILTER NAME \"a\"\r\nSET name \"b\"\r\nSET file \"x.sieve\"\r\n"));
    // The failed save sends nothing after the refusal, so the CLI is still inside the filter with
    // the rename staged but not applied.
    EXPECT_EQ(ms.model.stack().back(), "UPDATE SCRIPTFILTER NAME \"a\"");

    // Another context first: the staged rename goes with BACK.
    script_filter *added = filters_add_script_filter(f, s(), "n", "perl", "n.pl");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(stored("scriptfilter:a"));
    EXPECT_FALSE(stored("scriptfilter:b"));

    ms.model.refuse("SET type", "Invalid type", 1);
    mark = ms.mark();
    // The save starts over from "a" and completes it with DONE before the addition is refused. The
    // rename therefore holds although the save as a whole fails, and the next save has no reason
    // to send it again.
    EXPECT_EQ(filters_save(f, s()), -1);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\nUPDATE SCRIPTFILTER NAME \"a\"\r\nSET name \"b\"\r\nSET file \"x.sieve\"\r\nDONE\r\n"
                           "ADD ScriptFilter NAME n FILE n.pl\r\nSET type \"perl\"\r\n"));
    EXPECT_TRUE(stored("scriptfilter:b"));

    ASSERT_EQ(filters_remove_script_filter(f, added), 0);
    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    // The server never completed the addition, so there is nothing to remove there: BACK drops the
    // open context and the level is left. A REMOVE at this point would name a filter the server
    // does not have.
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("BACK\r\n" + kLeave));
    EXPECT_FALSE(stored("scriptfilter:n"));
    EXPECT_STREQ(script_filter_name_get(added), "n");
}

// A filter renamed in memory and then removed is removed under the name the
// server knows.
TEST_F(DomainFilters, RemovalUsesTheKnownKey) {
    ASSERT_EQ(script_filter_name_set(script("a"), "z"), 0);
    // The lookup uses the name in memory, again without regard to case, while the command below
    // carries the former name. REMOVE puts quotes only around a name that needs them, as with "s
    // b" in an earlier test, while UPDATE quotes even a one-letter name.
    ASSERT_EQ(filters_remove_script_filter_by_name(f, "Z"), 0);
    EXPECT_EQ(filters_remove_script_filter_by_name(f, "z"), -1);
    EXPECT_EQ(filters_remove_active_filter_by_priority(f, 10), 0);
    EXPECT_EQ(script_filters_count(f), -1);
    size_t mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\nREMOVE ScriptFilter NAME a\r\nREMOVE ACTIVEFILTER PRIORITY 10\r\n" + kLeave));
    EXPECT_FALSE(stored("scriptfilter:a"));
    EXPECT_FALSE(stored("activefilter:10"));
}

// Arguments refused before anything is sent.
TEST_F(DomainFilters, AdditionsRefusedBeforeSending) {
    struct Case {
        const char *name;
        std::function<void *(filters *, session *)> add;
        // The complete list of messages, so a call with two bad arguments has to report both, in
        // the order of its parameters.
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"script without type", [](filters *r, session *x) -> void * { return filters_add_script_filter(r, x, "n", nullptr, "f"); },
         {"Invalid argument: type"}},
        {"script without name and file",
         [](filters *r, session *x) -> void * { return filters_add_script_filter(r, x, nullptr, "t", nullptr); },
         {"Invalid argument: name", "Invalid argument: file"}},
        {"socket without protocol file",
         [](filters *r, session *x) -> void * { return filters_add_socket_filter(r, x, "n", "a:1", nullptr); },
         {"Invalid argument: protocol_file"}},
        {"active without names",
         [](filters *r, session *x) -> void * { return filters_add_active_filter(r, x, 5, nullptr, nullptr); },
         {"Invalid argument: name", "Invalid argument: type"}},
        {"a name with a blank travels in no ADD command",
         [](filters *r, session *x) -> void * { return filters_add_script_filter(r, x, "n m", "t", "f"); },
         {"Invalid argument: name"}},
        {"integrated below a domain",
         [](filters *r, session *x) -> void * { return filters_add_integrated_filter(r, x, "n", "t", "c"); },
         {"Invalid argument: filters"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        size_t mark = ms.mark();
        EXPECT_EQ(c.add(f, s()), nullptr);
        // Not even a BACK may go out: the arguments are checked before the CLI is moved, so a
        // refused call leaves its position as it was.
        EXPECT_EQ(ms.since(mark), "");
        EXPECT_EQ(support::error_messages(), c.entries);
    }
}

// The level's own leave command after the filters' saves: the log settings
// of the server (in their order) with its COMMIT, a domain's defaults left
// with BACK and the domain's COMMIT.
TEST(Filters, SaveLeavesByTheLevel) {
    ModelSession ms("7.4.1 build 1234", {install_all});
    fake::add_filter(ms.model, kDomain + "/accountdefaultfilters", FilterKind::Script, "a");
    ASSERT_TRUE(ms.s);
    session *s = ms.s.get();
    Opened o;
    server *sv = o.keep(session_config_server(s), server_destroy);
    filters *top = o.keep(server_filters_get(sv, s), filters_destroy);
    ASSERT_NE(top, nullptr);
    // The host is set before the level, yet the level is sent first. The order on the wire is that
    // of the record, not that of the calls.
    ASSERT_EQ(filters_log_host_set(top, "log.example.com"), 0);
    ASSERT_EQ(filters_log_level_set(top, 5), 0);
    size_t mark = ms.mark();
    ASSERT_EQ(filters_save(top, s), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\nSET logLevel 5\r\nSET logHost \"log.example.com\"\r\nCOMMIT\r\nCOMMIT\r\n"));
    EXPECT_EQ(ms.model.context("server/filters").get("logHost"), "log.example.com");

    domain *d = open_domain(o, s);
    filters *defaults = o.keep(account_default_filters_get(d, s), filters_destroy);
    ASSERT_NE(defaults, nullptr);
    // Refused in the record itself, since this level has no log settings. It leaves no change
    // behind, so the save below sends only the script's type.
    EXPECT_EQ(filters_log_level_set(defaults, 5), -1); // no log settings below the server
    // The load ended in this very filter, so the save can send the SET straight away, with neither
    // BACK nor UPDATE before it.
    ASSERT_EQ(script_filter_type_set(filters_script_filter_get_by_name(defaults, "a"), "perl"), 0);
    mark = ms.mark();
    ASSERT_EQ(filters_save(defaults, s), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("SET type \"perl\"\r\nDONE\r\nBACK\r\nCOMMIT\r\n")); // the load ended in "a"
    EXPECT_EQ(ms.model.context(kDomain + "/accountdefaultfilters/scriptfilter:a").get("type"), "perl");
}

// A reset of an account's filters: RESET, then the level read again (the
// inheritance too); the former filters stay readable and are never sent.
TEST(Filters, ResetReadsTheLevelAgain) {
    ModelSession ms("7.4.1 build 1234", {install_all});
    const std::string level = kDomain + "/account:jdoe/filters";
    ms.model.context(kDomain + "/account:jdoe").set("name", "jdoe");
    fake::add_filter(ms.model, level, FilterKind::Script, "a");
    ASSERT_TRUE(ms.s);
    session *s = ms.s.get();
    Opened o;
    domain *d = open_domain(o, s);
    account *a = o.keep(domain_update_account(d, s, "jdoe"), account_destroy);
    filters *f = o.keep(account_filters_get(a, s), filters_destroy);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(filters_are_inherited(f), 0);
    script_filter *old = filters_script_filter_get_by_name(f, "a");
    // A removal waiting to be sent. The reset must drop it: the last save of this test would
    // otherwise send a REMOVE for a filter that belongs to the former state.
    ASSERT_EQ(filters_remove_script_filter(f, old), 0);
    size_t mark = ms.mark();
    ASSERT_EQ(filters_reset(f, s), 0);
    // No BACK comes first, because reading the inheritance had already led back to the filters
    // context. After RESET the level has no filter of its own, so the listing is followed by the
    // inheritance alone, which now reads 1.
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("RESET\r\nLIST FILTERS\r\nSHOW\r\n"));
    EXPECT_EQ(filters_are_inherited(f), 1);
    EXPECT_EQ(script_filters_count(f), -1);
    // The pointer taken before the reset can still be read; the former filters live until the
    // record is destroyed.
    EXPECT_STREQ(script_filter_name_get(old), "a");
    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s), 0);
    // An account's filters are left with DONE and COMMIT, where a domain's own take two COMMITs.
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("DONE\r\nCOMMIT\r\n"));
}

// The upload of a script filter's text: the continuation, the body with
// its lone dots doubled, the closing dot; an empty text is an empty body.
TEST_F(DomainFilters, UploadSendsTheBody) {
    struct Case {
        const char *name;
        const char *text;
        std::string body;   // what follows "UPLOAD FILTER\r\n"
        std::string stored;
    };
    // The line breaks of the text travel as they are; only the closing line end and dot are added.
    // The model then stores the lines with full line ends and takes the doubled dot back to one,
    // so the stored text differs from the bytes sent.
    const std::vector<Case> cases = {
        {"lines and a lone dot", "require \"x\";\n.\nstop;", "require \"x\";\n..\nstop;\r\n.\r\n",
         "require \"x\";\r\n.\r\nstop;"},
        {"an empty text", "", "\r\n.\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t mark = ms.mark();
        // The upload goes out at once, without a call to filters_save. Only the bytes after its
        // command are checked, as the first round may also have to enter the filter: 15 is the
        // length of UPLOAD FILTER with its line end.
        ASSERT_EQ(filters_upload_script_filter(script("a"), s(), c.text), 0);
        std::string sent = ms.since(mark);
        size_t at = sent.find("UPLOAD FILTER\r\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(fake::escape(sent.substr(at + 15)), fake::escape(c.body));
        EXPECT_EQ(ms.model.context(level + "/scriptfilter:a").get("text"), c.stored);
    }
    errors_clear();
    size_t mark = ms.mark();
    EXPECT_EQ(filters_upload_script_filter(script("a"), s(), "a\n..\nb"), -1); // would arrive as one dot
    EXPECT_EQ(ms.since(mark), "");
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: data"});
}

// The iterators: one type, each value function for its own kind; the end
// of a walk, and a walk past it.
TEST_F(DomainFilters, IteratorsAndShownSettings) {
    // There is a single socket filter, so the first step already reaches the end and returns -1. A
    // second step is an error and is recorded as one. Since both return the same number, a caller
    // has to ask filters_iterator_has_value to tell them apart.
    filters_iterator *it = socket_filter_iterator_begin(f);
    ASSERT_EQ(filters_iterator_has_value(it), 1);
    errors_clear();
    EXPECT_EQ(script_filter_iterator_value(it), nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: iterator"});
    EXPECT_STREQ(socket_filter_name_get(socket_filter_iterator_value(it)), "s b");
    EXPECT_EQ(filters_iterator_next(it), -1);
    EXPECT_EQ(filters_iterator_has_value(it), 0);
    errors_clear();
    EXPECT_EQ(filters_iterator_next(it), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: iterator"});
    filters_iterator_destroy(it);
    // A kind without filters still gives an iterator. It has no value from the start and has to be
    // destroyed like the others.
    it = integrated_filter_iterator_begin(f);
    EXPECT_EQ(filters_iterator_has_value(it), 0);
    filters_iterator_destroy(it);

    // "filteringOn" shown: it changes; not shown: it does not.
    active_filter *a = filters_active_filter_get_by_priority(f, 10);
    EXPECT_EQ(active_filter_filtering_on_set(a, "none"), 0);
    EXPECT_STREQ(active_filter_filtering_on_get(a), "none");
    auto &items = ms.model.context(level + "/activefilter:10").items;
    // Takes one setting out of what the model shows and reads the level again. The second record
    // does not know the setting, so its setter fails and its getter gives null. The record read in
    // SetUp is not affected.
    items.erase(std::remove_if(items.begin(), items.end(), [](const fake::Settings::Item &i) { return i.key == "applyOn"; }),
                items.end());
    filters *again = domain_filters_get(d, s());
    ASSERT_NE(again, nullptr);
    active_filter *b = filters_active_filter_get_by_priority(again, 10);
    EXPECT_EQ(active_filter_apply_on_set(b, "all"), -1);
    EXPECT_EQ(active_filter_apply_on_get(b), nullptr);
    filters_destroy(again);
}

namespace {

// The server's filters with the model's integrated filter "av scan".
struct ServerFilters : ::testing::Test {
    ModelSession ms{"7.4.1 build 1234", {install_all}};
    Opened o;
    filters *f = nullptr;
    integrated_filter *av = nullptr;
    const std::string path = "server/filters/integratedfilter:av scan";

    void SetUp() override {
        ASSERT_TRUE(ms.s);
        server *sv = o.keep(session_config_server(s()), server_destroy);
        f = o.keep(server_filters_get(sv, s()), filters_destroy);
        ASSERT_NE(f, nullptr);
        av = filters_integrated_filter_get_by_name(f, "av scan");
        ASSERT_NE(av, nullptr);
    }
    session *s() { return ms.s.get(); }
    // Loads the list and returns it as name=value texts. Name and value are copied before the
    // step, because integrated_filter_params_next frees the node it is given. Only the last node
    // is left standing, when the step returns null, and it is destroyed here. An empty list loads
    // as null and gives an empty vector.
    std::vector<std::string> params() {
        std::vector<std::string> out;
        for (if_config_params *n = load_integrated_filter_params(av, s()); n;) {
            out.push_back(std::string(integrated_filter_params_name(n)) + "=" + integrated_filter_params_value(n));
            if_config_params *next = integrated_filter_params_next(n);
            if (!next)
                integrated_filter_params_destroy(n);
            n = next;
        }
        return out;
    }
};

} // namespace

// The parameters: read in the filter's context, changed one at a time at
// once (then DONE, BACK after a refusal), the list walked node by node.
TEST_F(ServerFilters, Parameters) {
    size_t mark = ms.mark();
    if_config_params *p = load_integrated_filter_params(av, s());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("LIST ConfigParams\r\n")); // the load ended in "av scan"
    EXPECT_STREQ(integrated_filter_params_name(p), "maxSize");
    // From here on p is used only to show that a node already given up is refused. Walking code
    // must continue with the returned pointer.
    if_config_params *last = integrated_filter_params_next(p); // frees the first node
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(integrated_filter_params_name(p), nullptr);     // refused, not read
    EXPECT_STREQ(integrated_filter_params_value(last), "fast");
    EXPECT_EQ(integrated_filter_params_next(last), nullptr);  // the last one stays
    EXPECT_STREQ(integrated_filter_params_name(last), "mode");
    integrated_filter_params_destroy(last);

    mark = ms.mark();
    EXPECT_EQ(filters_integrated_filter_add_param(av, s(), "level", "very high"), 0);
    // The name "mode" exists already, so the server refuses to add it and the client leaves the
    // filter with BACK instead of DONE. Either way the filter's context is gone afterwards, which
    // is why each later command enters it again.
    EXPECT_EQ(filters_integrated_filter_add_param(av, s(), "mode", "slow"), -1);
    EXPECT_EQ(filters_integrated_filter_update_param(av, s(), "mode", "slow"), 0);
    EXPECT_EQ(filters_integrated_filter_remove_param(av, s(), "maxSize"), 0);
    // A null name is refused before anything is sent, so it leaves no trace in the expected bytes.
    EXPECT_EQ(filters_integrated_filter_remove_param(av, s(), nullptr), -1);
    const std::string enter = "UPDATE INTEGRATEDFILTER NAME \"av scan\"\r\n";
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("ADD ConfigParam name level value \"very high\"\r\nDONE\r\n" + enter +
                           "ADD ConfigParam name mode value \"slow\"\r\nBACK\r\n" + enter +
                           "UPDATE ConfigParam name mode value \"slow\"\r\nDONE\r\n" + enter +
                           "REMOVE ConfigParam name maxSize\r\nDONE\r\n"));
    // The removed parameter is gone, the updated one kept its place and the added one stands at
    // the end.
    EXPECT_EQ(params(), (std::vector<std::string>{"mode=slow", "level=very high"}));

    // A filter with no parameter: NULL, in its context.
    ms.model.context(path + "/configparams").items.clear();
    // Null stands for an empty list here, not for a failure: the check below shows that the filter
    // was entered.
    EXPECT_EQ(load_integrated_filter_params(av, s()), nullptr);
    EXPECT_EQ(ms.model.stack().back(), "UPDATE INTEGRATEDFILTER NAME \"av scan\"");
}

// A save refused after the rename was staged leaves the CLI in the filter's
// context with "SET name" staged.  A parameter command then leaves that
// context with BACK first: its DONE applies the parameter alone, the
// filter is still known by its old name, and the next save sends the
// rename again and completes it.
TEST_F(ServerFilters, ParameterCommandCommitsNoRenameAFailedSaveLeftStaged) {
    ASSERT_EQ(integrated_filter_name_set(av, "av2"), 0);
    ASSERT_EQ(integrated_filter_type_set(av, "clamd"), 0);
    // Refused once, and after the name was accepted, which is what leaves the rename staged in the
    // open context.
    ms.model.refuse("SET type", "Invalid type", 1);
    size_t mark = ms.mark();
    EXPECT_EQ(filters_save(f, s()), -1);
    const std::string enter = "UPDATE INTEGRATEDFILTER NAME \"av scan\"\r\n";
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("SET name \"av2\"\r\nSET type \"clamd\"\r\n"));
    EXPECT_EQ(ms.model.stack().back(), "UPDATE INTEGRATEDFILTER NAME \"av scan\"");

    mark = ms.mark();
    EXPECT_EQ(filters_integrated_filter_add_param(av, s(), "level", "high"), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("BACK\r\n" + enter + "ADD ConfigParam name level value \"high\"\r\nDONE\r\n"));
    EXPECT_TRUE(ms.model.has_context(path));
    EXPECT_FALSE(ms.model.has_context("server/filters/integratedfilter:av2"));
    EXPECT_EQ(ms.model.context(path + "/configparams").get("level"), "high");
    // The record already holds the new name while the model still has the old one. The filter
    // therefore needs both: one to show and send, the other to enter its context.
    EXPECT_STREQ(integrated_filter_name_get(av), "av2"); // still to be sent

    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0) << ::testing::PrintToString(support::error_messages());
    // No BACK this time: the DONE of the parameter command led back to the filters context. The
    // refused save had cleared neither change, so both are sent.
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape(enter + "SET name \"av2\"\r\nSET type \"clamd\"\r\nDONE\r\nCOMMIT\r\nCOMMIT\r\n"));
    EXPECT_TRUE(ms.model.has_context("server/filters/integratedfilter:av2"));
    EXPECT_EQ(ms.model.context("server/filters/integratedfilter:av2").get("type"), "clamd");
    mark = ms.mark();
    EXPECT_EQ(filters_integrated_filter_remove_param(av, s(), "level"), 0);
    // The commits led out of the server's context, so the way in is sent in full, now with the new
    // name.
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("CONFIG SERVER\r\nCONFIG FILTERS\r\nUPDATE INTEGRATEDFILTER NAME \"av2\"\r\n"
                           "REMOVE ConfigParam name level\r\nDONE\r\n"));
}

// The database update and its status; a filter still in its ADD context
// takes no parameter or database command (its DONE would complete the
// addition behind the record's back).
TEST_F(ServerFilters, DatabaseAndAdditions) {
    update_status *idle = filters_database_update_status_integrated_filter(av, s());
    ASSERT_NE(idle, nullptr);
    EXPECT_STREQ(update_status_update_s_get(idle), "idle");
    EXPECT_STREQ(update_status_last_update_get(idle), "never");
    EXPECT_EQ(update_status_error_get(idle), nullptr);
    EXPECT_EQ(filters_database_status_destroy(idle), 0);

    size_t mark = ms.mark();
    EXPECT_EQ(filters_update_database_integrated_filter(av, s()), 0);
    // An additional line in the status reply. The reader has to get past it and still deliver the
    // state and the percentage.
    ms.model.context(path + "/databaseupdatestatus").set("Errors seen", "0");
    update_status *running = filters_database_update_status_integrated_filter(av, s());
    ASSERT_NE(running, nullptr);
    // Both commands run in the context the load ended in and leave it open, unlike the parameter
    // commands, which finish with DONE.
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("UPDATE database\r\nshow databaseupdatestatus\r\n"));
    EXPECT_STREQ(update_status_update_s_get(running), "running");
    EXPECT_STREQ(update_status_percent_get(running), "0");
    EXPECT_EQ(filters_database_status_destroy(running), 0);

    integrated_filter *added = filters_add_integrated_filter(f, s(), "spam", "spamd", "/usr/bin/spamc -x");
    ASSERT_NE(added, nullptr);
    errors_clear();
    mark = ms.mark();
    // The CLI is still in the context of the addition. Both calls are refused without sending a
    // byte, so the addition stays open for the save to complete.
    EXPECT_EQ(filters_integrated_filter_add_param(added, s(), "a", "b"), -1);
    EXPECT_EQ(filters_update_database_integrated_filter(added, s()), -1);
    EXPECT_EQ(ms.since(mark), "");
    EXPECT_TRUE(support::errors_mention("waiting to be added"));
    mark = ms.mark();
    ASSERT_EQ(filters_save(f, s()), 0);
    // The ADD context is still open and nothing is left to set, so DONE completes it. Compare the
    // script test, where another changed filter came first and the ADD had to be sent again.
    EXPECT_EQ(fake::escape(ms.since(mark)), fake::escape("DONE\r\nCOMMIT\r\nCOMMIT\r\n"));
    EXPECT_EQ(ms.model.context("server/filters/integratedfilter:spam").get("command"), "/usr/bin/spamc -x");
    mark = ms.mark();
    // The same call that was refused above now succeeds, because the save made the filter an
    // existing one that can be entered by its name.
    EXPECT_EQ(filters_integrated_filter_add_param(added, s(), "a", "b"), 0);
    EXPECT_EQ(fake::escape(ms.since(mark)),
              fake::escape("CONFIG SERVER\r\nCONFIG FILTERS\r\nUPDATE INTEGRATEDFILTER NAME \"spam\"\r\n"
                           "ADD ConfigParam name a value \"b\"\r\nDONE\r\n"));
}
