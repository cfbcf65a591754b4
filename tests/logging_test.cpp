// The logging service with its rules, the reporting service with its SNMP
// trap destinations, and the UDP listeners of both, against the stateful
// model: the exact bytes each call sends and what the model holds
// afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_listeners.h"
#include "fake/model_logging.h"
#include "fake/model_server.h"
#include "model_fixture.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/log.h"
#include "tavrix/report.h"
#include "tavrix/services.h"
#include "tavrix/udplistener.h"

namespace {

// Each test opens a log or report record over a logged-in session, calls the library and compares
// the bytes the model received with an exact expected string. Those strings depend on the context
// the previous call left the session in, so a leading BACK or CONFIG belongs to the expectation
// and calls cannot be reordered freely. Log rule changes are queued in the record and sent by
// log_save(), while UDP listeners and trap destinations are added and removed on the server at
// once. The fixture owns the handles and can replace model and session in the middle of a test,
// which the table-driven tests do after each case.
const std::string kRule = "server/log/rule:";
const std::string kLogUdp = "server/log/listener:";

// At most one handle of each kind is open at a time. Tests assign to these members directly, so
// that close() finds and frees whatever they opened.
struct Logging : support::ModelFixture {
    server *sv = nullptr;
    struct log *l = nullptr;
    report *r = nullptr;
    udplisteners *set = nullptr;

    void SetUp() override { fresh(); }
    // Closes the old handles and session before the model is replaced, so nothing from the
    // previous case stays open against the new one.
    void fresh() {
        close();
        fresh_model({fake::install_server, fake::install_listeners, fake::install_logging});
    }
    void TearDown() override { close(); }
    // Runs from SetUp, open(), fresh() and TearDown, often with nothing open. Setting each pointer
    // to null after its destroy keeps a second run from freeing the same record twice. The session
    // goes last, after the records that were loaded through it.
    void close() {
        udplisteners_destroy(set);
        log_destroy(l);
        report_destroy(r);
        server_destroy(sv);
        set = nullptr;
        l = nullptr;
        r = nullptr;
        sv = nullptr;
        s.reset();
    }
    // Starts with close(), so a test may open again without leaking the earlier handles.
    void open() {
        close();
        if (login())
            opened(sv = session_config_server(s.get()));
    }
    // Tests that start here expect received() to hold only their own commands. A test that wants
    // to see the load itself calls server_config_log() directly after open().
    void open_log() {
        open();
        opened(l = server_config_log(sv, s.get()));
    }
    void open_report() {
        open();
        opened(r = server_config_report(sv, s.get()));
    }
    // Loading the listener leaves the session inside that listener's context, which is why the
    // first command after this helper is preceded by BACK.
    void open_udp() {
        open_log();
        opened(set = log_udplisteners_get(l, s.get()));
    }
};

// Keeps the order of the collection, so the tests also see that a new listener is appended at the
// end.
std::vector<std::string> addresses(udplisteners *set) {
    std::vector<std::string> out;
    udplistener_iterator *it = udplistener_iterator_begin(set);
    for (; udplistener_iterator_has_value(it); udplistener_iterator_next(it))
        out.push_back(udplistener_address_get(udplistener_iterator_value(it)));
    udplistener_iterator_destroy(it);
    return out;
}

// "priority module" of every rule of the log.
std::vector<std::string> rules(struct log *l) {
    std::vector<std::string> out;
    log_rule_iterator *it = log_rule_iterator_begin(l);
    for (; log_rule_iterator_has_value(it); log_rule_iterator_next(it)) {
        log_rule *rule = log_rule_iterator_value(it);
        // The module can be null, and a std::string cannot be built from a null pointer, so such a
        // rule is shown as "-".
        const char *module = log_rule_module_get(rule);
        out.push_back(std::to_string(log_rule_priority_get(rule)) + " " + (module ? module : "-"));
    }
    log_rule_iterator_destroy(it);
    return out;
}

// Counts the rule changes still waiting for the server, additions and removals alike. Adding rule
// 30 makes it 1, and a successful log_save() brings it back to 0.
int queued(struct log *l) {
    int n = 0;
    log_rule_command_iterator *it = log_rule_command_iterator_begin(l);
    for (; log_rule_command_iterator_has_value(it); log_rule_command_iterator_next(it))
        n++;
    log_rule_command_iterator_destroy(it);
    return n;
}

// The priorities the model holds, in path order.
std::vector<std::string> model_rules(fake::Model &m) {
    // Path order is text order, not numeric order: the default rule "1000" comes before "15" and
    // "30".
    std::vector<std::string> out;
    for (const std::string &p : m.paths(kRule))
        out.push_back(p.substr(kRule.size()));
    return out;
}

// Lists the destinations in the record's order, which one test compares item by item with the
// model.
std::vector<std::string> destinations(report *r) {
    std::vector<std::string> out;
    trap_destination_iterator *it = trap_destination_iterator_begin(r);
    for (; trap_destination_iterator_has_value(it); trap_destination_iterator_next(it))
        out.push_back(trap_destination_address_get(trap_destination_iterator_value(it)));
    trap_destination_iterator_destroy(it);
    return out;
}

// A save sends these three settings whether or not they changed, so the string opens nearly every
// expected log_save().
const std::string kLogSets = "SET logType file\r\nSET logLevel 3\r\nSET logHost localhost\r\n";
// Unchanged rules 10 and 20 are still entered and left, with no SET between. The default rule 1000
// is absent because a save does not enter it.
const std::string kRulesSaved = "UPDATE RULE priority 10\r\nDONE\r\nUPDATE RULE priority 20\r\nDONE\r\n";

} // namespace

// ------------------------------------------------------------ UDP listeners

TEST_F(Logging, UdpListenerListings) {
    // seed alters the model before login, report picks the owning service, and loads says whether
    // a collection is expected. A null error means that no message is checked.
    struct Case {
        const char *name;
        bool report;
        std::function<void(fake::Model &)> seed;
        bool loads;
        std::vector<std::string> addresses;
        std::string sent;
        const char *error;
    };
    // In the expected bytes, LIST LISTENERS gives the addresses, then each listener is entered
    // with UPDATE and read with SHOW. No BACK follows, so the session stays in the last listener.
    const std::vector<Case> cases = {
        {"the log's listener, loaded in its own context", false, nullptr, true, {"0.0.0.0:514"},
         "LIST LISTENERS\r\nUPDATE listener address 0.0.0.0:514\r\nSHOW\r\n", nullptr},
        {"the report's, under its own service", true, nullptr, true, {"0.0.0.0:161"},
         "LIST LISTENERS\r\nUPDATE listener address 0.0.0.0:161\r\nSHOW\r\n", nullptr},
        {"no listener: an empty collection", false,
         [](fake::Model &m) { m.erase_context(kLogUdp + "0.0.0.0:514"); }, true, {}, "LIST LISTENERS\r\n", nullptr},
        {"a refused listing", false, [](fake::Model &m) { m.refuse("LIST LISTENERS", "Busy"); }, false, {},
         "LIST LISTENERS\r\n", "CLI command error: udplistener_error"},
        {"a key outside the two settings fails the load", false,
         [](fake::Model &m) { m.context(kLogUdp + "0.0.0.0:514").set("idleTimeout", "600", false); }, false, {},
         "LIST LISTENERS\r\nUPDATE listener address 0.0.0.0:514\r\nSHOW\r\n", "idleTimeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the record is opened, so the load already meets the changed model or the
        // refusal.
        if (c.seed)
            c.seed(*model);
        if (c.report) {
            open_report();
            set = report_udplisteners_get(r, s.get());
        } else {
            open_log();
            set = log_udplisteners_get(l, s.get());
        }
        // An empty listing and a failed one must differ: the first gives a collection without
        // members, the second gives null.
        EXPECT_EQ(set != nullptr, c.loads);
        EXPECT_EQ(model->received(), c.sent);
        if (c.error) {
            EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
        }
        if (set) {
            EXPECT_EQ(addresses(set), c.addresses);
            udplistener_iterator *it = udplistener_iterator_begin(set);
            if (c.addresses.empty()) {
                EXPECT_EQ(udplistener_iterator_has_value(it), 0);
            } else {
                // Moving past the only member returns -1 and leaves the iterator without a value.
                // That is the normal end of a walk.
                EXPECT_EQ(udplistener_iterator_next(it), -1);
                EXPECT_EQ(udplistener_iterator_has_value(it), 0);
            }
            // Cleared so that the message found next comes from this one call: stepping an
            // iterator that is already at its end is reported as an error.
            errors_clear();
            EXPECT_EQ(udplistener_iterator_next(it), -1);
            EXPECT_TRUE(support::errors_mention("iterator"));
            udplistener_iterator_destroy(it);
        }
        // A refusal or an erased context must not reach the next case.
        fresh();
    }
}

// Add, save, rename, remove: the collection, the model and the bytes agree,
// and a listener is always named by the address the server knows.
TEST_F(Logging, UdpListenerAddSaveRemove) {
    open_udp();
    udplistener *u = udplisteners_add(set, s.get(), "0.0.0.0:1514");
    ASSERT_NE(u, nullptr) << ::testing::PrintToString(support::error_messages());
    // BACK leaves the listener that the load entered. SHOW then reads the defaults the server gave
    // the new one, and COMMIT makes the add final without a separate save.
    EXPECT_EQ(model->received(), "BACK\r\nADD listener address 0.0.0.0:1514\r\nSHOW\r\nCOMMIT\r\n");
    EXPECT_EQ(addresses(set), (std::vector<std::string>{"0.0.0.0:514", "0.0.0.0:1514"}));
    EXPECT_EQ(udplistener_enable_get(u), 1);
    // The lookup returns the very record the add returned, not a copy, so changes made through
    // either pointer are the same changes.
    EXPECT_EQ(udplisteners_get_by_address(set, "0.0.0.0:1514"), u);
    EXPECT_EQ(udplisteners_get_by_address(set, "9.9.9.9:1"), nullptr);
    // A collection's member is not the caller's to free.
    errors_clear();
    EXPECT_EQ(udplistener_destroy(u), -1);
    EXPECT_TRUE(support::errors_mention("udplistener"));
    // A whole collection is not a single listener either, and is turned away just as the member
    // was.
    EXPECT_EQ(udplistener_destroy(set), -1);
    EXPECT_EQ(tvx_record_alive(u), 1);

    // Nothing changed: still entered and committed, no SET.  Then both
    // settings, the address first; the next save enters by the new key.
    model->clear_log();
    EXPECT_EQ(udplistener_save(u, s.get()), 0);
    ASSERT_EQ(udplistener_enable_set(u, 0), 0);
    ASSERT_EQ(udplistener_address_set(u, "0.0.0.0:2514"), 0);
    EXPECT_EQ(udplistener_save(u, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(udplistener_save(u, s.get()), 0);
    EXPECT_EQ(model->received(),
              "UPDATE LISTENER address 0.0.0.0:1514\r\nCOMMIT\r\n"
              "UPDATE LISTENER address 0.0.0.0:1514\r\nSET address \"0.0.0.0:2514\"\r\nSET enable no\r\nCOMMIT\r\n"
              "UPDATE LISTENER address 0.0.0.0:2514\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kLogUdp + "0.0.0.0:2514").get("enable"), "no");
    // The rename moved the context; it did not leave a copy under the old address.
    EXPECT_FALSE(model->has_context(kLogUdp + "0.0.0.0:1514"));

    // A refused address: no SET enable, BACK, the old key stays.
    model->clear_log();
    ASSERT_EQ(udplistener_address_set(u, "0.0.0.0:514"), 0);
    ASSERT_EQ(udplistener_enable_set(u, 1), 0);
    EXPECT_EQ(udplistener_save(u, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Listener '0.0.0.0:514' already exists");
    // The address changed in memory is not the server's: the removal names
    // the listener by the address of its chain.
    EXPECT_EQ(udplisteners_remove(set, s.get(), u), 0);
    EXPECT_EQ(model->received(),
              "UPDATE LISTENER address 0.0.0.0:2514\r\nSET address \"0.0.0.0:514\"\r\nBACK\r\n"
              "REMOVE LISTENER ADDRESS 0.0.0.0:2514\r\n");
    EXPECT_FALSE(model->has_context(kLogUdp + "0.0.0.0:2514"));
    EXPECT_EQ(addresses(set), std::vector<std::string>{"0.0.0.0:514"});

    // Refusals: an address that would change the command, an address no
    // member has, the server's refusal of the ADD.
    model->clear_log();
    errors_clear();
    // The space would split the address into two words of the command. It is refused before
    // sending, so the received bytes hold no trace of it.
    EXPECT_EQ(udplisteners_add(set, s.get(), "0.0.0.0:1 x"), nullptr);
    EXPECT_TRUE(support::errors_mention("udplistener_address"));
    // With no such member there is nothing to send, and this call too is missing from the received
    // bytes.
    EXPECT_EQ(udplisteners_remove_by_address(set, s.get(), "9.9.9.9:1"), -1);
    EXPECT_EQ(udplisteners_add(set, s.get(), "0.0.0.0:514"), nullptr);
    EXPECT_STREQ(session_lastErr(s.get()), "Listener '0.0.0.0:514' already exists");
    EXPECT_EQ(udplisteners_remove_by_address(set, s.get(), "0.0.0.0:514"), 0);
    EXPECT_EQ(model->received(), "ADD listener address 0.0.0.0:514\r\nREMOVE LISTENER ADDRESS 0.0.0.0:514\r\n");
    // Removing the last member leaves an empty collection that can still be walked, not a null
    // one.
    EXPECT_TRUE(addresses(set).empty());
}

// A listener made with udplistener_create() belongs to the caller, unlike one that a collection
// lends out.
TEST_F(Logging, UdpListenerDestroyFreesOnlyItsOwn) {
    udplistener *own = udplistener_create();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(udplistener_destroy(nullptr), -1);
    EXPECT_EQ(udplistener_destroy(own), 0);
    // The call gets a pointer whose record is already gone and must report that rather than free
    // it again.
    EXPECT_EQ(udplistener_destroy(own), -1); // no longer alive
}

// --------------------------------------------------------------- log rules

TEST_F(Logging, LogLoadAndSave) {
    // seed changes the model before the load, and change edits the loaded record before the save.
    // result and sent describe log_save() alone, because the log is emptied between load and save.
    struct Case {
        const char *name;
        std::function<void(fake::Model &)> seed;
        std::function<void(struct log *)> change;
        int result;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"the three settings always, every ordinary rule entered and left", nullptr, nullptr, 0,
         kLogSets + kRulesSaved + "COMMIT\r\n"},
        {"only the default rule changed: three SETs and COMMIT",
         [](fake::Model &m) {
             // With both ordinary rules gone only the default rule is left, so whatever a save
             // sent for a rule could only come from that one.
             m.erase_context(kRule + "10");
             m.erase_context(kRule + "20");
         },
         [](struct log *rec) {
             // Both edits are accepted in memory, yet the expected bytes contain no rule command:
             // a save does not send changes to the default rule.
             log_rule *def = log_rule_get_by_priority(rec, 1000);
             ASSERT_NE(def, nullptr);
             EXPECT_EQ(log_rule_module_set(def, "smtp"), 0);
             EXPECT_EQ(log_rule_priority_set(def, 900), 0);
         },
         0, kLogSets + "COMMIT\r\n"},
        {"a host never read is sent empty",
         [](fake::Model &m) {
             // The third item of the log's context is the host. Without it the load leaves the
             // host null, and the save then sends an empty quoted string instead of leaving out
             // the SET.
             auto &items = m.context("server/log").items;
             items.erase(items.begin() + 2);
         },
         [](struct log *rec) { EXPECT_EQ(log_log_host_get(rec), nullptr); }, 0,
         "SET logType file\r\nSET logLevel 3\r\nSET logHost \"\"\r\n" + kRulesSaved + "COMMIT\r\n"},
        {"path and the security log switch are never sent", nullptr,
         [](struct log *rec) { EXPECT_EQ(log_enable_security_log_set(rec, 1), 0); }, 0,
         kLogSets + kRulesSaved + "COMMIT\r\n"},
        {"a refused SET stays in the service's context", [](fake::Model &m) { m.refuse("SET logLevel", "No"); },
         nullptr, -1, "SET logType file\r\nSET logLevel 3\r\n"},
        {"a failed rule save fails the log's save", [](fake::Model &m) { m.refuse("SET fileSize", "Too big"); },
         [](struct log *rec) { EXPECT_EQ(log_rule_file_size_set(log_rule_get_by_priority(rec, 20), 1), 0); }, -1,
         kLogSets + "UPDATE RULE priority 10\r\nDONE\r\nUPDATE RULE priority 20\r\nSET fileSize 1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seed)
            c.seed(*model);
        open();
        // Called directly, not through open_log(), because the bytes of the load are part of this
        // check.
        l = server_config_log(sv, s.get());
        ASSERT_NE(l, nullptr) << ::testing::PrintToString(support::error_messages());
        // Taken from the model, so the expected load follows from what the seed left and needs no
        // extra field in the table.
        const bool only_default = model_rules(*model).size() == 1;
        // An ordinary rule is entered with UPDATE, read with SHOW and left with BACK. The default
        // rule is read with SHOW RULE from the service's own context and is never entered.
        EXPECT_EQ(model->received(),
                  only_default ? "CONFIG LOG\r\nSHOW\r\nLIST RULES\r\nSHOW RULE priority 1000\r\n"
                               : "CONFIG LOG\r\nSHOW\r\nLIST RULES\r\nUPDATE RULE priority 10\r\nSHOW\r\nBACK\r\n"
                                 "UPDATE RULE priority 20\r\nSHOW\r\nBACK\r\nSHOW RULE priority 1000\r\n");
        EXPECT_STREQ(log_path_get(l), "/var/log/quorel");
        // From here on received() shows only what the save sends.
        model->clear_log();
        if (c.change)
            c.change(l);
        EXPECT_EQ(log_save(l, s.get()), c.result) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(model->received(), c.sent);
        fresh();
    }
}

// A rule whose host and module are the listing's own column heads is read
// as any other: its row keeps its three cells, and the load enters it by
// its priority.
TEST_F(Logging, RuleWhoseCellsAreColumnHeads) {
    // A parser that recognised the heading by its words would drop or misread these rows, and the
    // rule would be missing or have the wrong priority.
    model->context(kRule + "10").set("hostname", "hostname");
    model->context(kRule + "10").set("module", "module");
    model->context(kRule + "20").set("module", "priority");
    open_log();
    // Rule 20 has a module called "priority", which must not be mistaken for its number.
    EXPECT_EQ(rules(l), (std::vector<std::string>{"10 module", "20 priority", "1000 all"}));
    EXPECT_STREQ(log_rule_hostname_get(log_rule_get_by_priority(l, 10)), "hostname");
}

// Rules added in their ADD context at once, moved and removed by the save;
// the queue keeps only what the server did not accept.
TEST_F(Logging, RuleAddMoveRemove) {
    open_log();
    EXPECT_EQ(rules(l), (std::vector<std::string>{"10 smtp", "20 imap", "1000 all"}));
    // The ADD context is opened straight away and SHOW reads the defaults, but no DONE follows.
    // The rule is therefore only pending, and the queue holds one entry for it.
    log_rule *added = log_rule_add(l, s.get(), 30);
    ASSERT_NE(added, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "ADD RULE priority 30\r\nSHOW\r\n");
    EXPECT_EQ(log_rule_priority_get(added), 30);
    EXPECT_EQ(log_rule_destroy(added), -1) << "lent by the log";
    EXPECT_EQ(queued(l), 1);

    // A priority the server has: refused, nothing queued.
    model->clear_log();
    EXPECT_EQ(log_rule_add(l, s.get(), 10), nullptr);
    EXPECT_STREQ(session_lastErr(s.get()), "Rule with priority 10 already exists");
    // BACK leaves the ADD context of rule 30, so the server has not kept that rule. The queue
    // entry is what lets the later save create it.
    EXPECT_EQ(model->received(), "BACK\r\nADD RULE priority 10\r\n");
    EXPECT_EQ(queued(l), 1);
    // Rules 10, 20 and 1000 plus the pending 30; the refused add left no record behind.
    EXPECT_EQ(rules(l).size(), 4u);

    // The save creates the new rule, moves rule 10 and removes rule 20.
    model->clear_log();
    // Three kinds of change are prepared for one save: a setting on the pending rule, a new
    // priority for rule 10 and a removal of rule 20. None of these calls takes a session, so
    // nothing is sent yet.
    ASSERT_EQ(log_rule_file_count_set(added, 9), 0);
    log_rule *ten = log_rule_get_by_priority(l, 10);
    ASSERT_EQ(log_rule_priority_set(ten, 15), 0);
    ASSERT_EQ(log_rule_remove_by_priority(l, 20), 0);
    // The rule has already left the record although the server still has it until the save. A
    // repeated removal finds nothing and queues nothing.
    EXPECT_EQ(log_rule_remove_by_priority(l, 20), -1) << "removed already";
    ASSERT_EQ(log_save(l, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    // Existing rules go first, then additions, then removals, with COMMIT at the end. Rule 10 is
    // entered by its old priority and given 15 inside that context. No CONFIG LOG is needed
    // because the refused ADD left the session in the log's context.
    EXPECT_EQ(model->received(), kLogSets +
                                     "UPDATE RULE priority 10\r\nSET priority 15\r\nDONE\r\n"
                                     "ADD RULE priority 30\r\nSET fileCount 9\r\nDONE\r\n"
                                     "REMOVE RULE priority 20\r\nCOMMIT\r\n");
    EXPECT_EQ(model_rules(*model), (std::vector<std::string>{"1000", "15", "30"}));
    EXPECT_EQ(model->context(kRule + "30").get("fileCount"), "9");
    EXPECT_EQ(queued(l), 0);
    // Both are entered by their new keys from now on.
    model->clear_log();
    ASSERT_EQ(log_save(l, s.get()), 0);
    // COMMIT left the log's context, so this save must enter it again with CONFIG LOG.
    EXPECT_EQ(model->received(),
              "CONFIG LOG\r\n" + kLogSets +
                  "UPDATE RULE priority 15\r\nDONE\r\nUPDATE RULE priority 30\r\nDONE\r\nCOMMIT\r\n");

    // A priority in use stops that rule and fails the save; then a refused
    // removal stays queued alone.
    model->clear_log();
    // The setter does not look for duplicates, so two rules hold 30 in memory until this is undone
    // below. The server refuses the move.
    ASSERT_EQ(log_rule_priority_set(log_rule_get_by_priority(l, 15), 30), 0);
    EXPECT_EQ(log_save(l, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Rule with priority 30 already exists");
    // The save stops at the refused SET: no DONE, no command for the next rule and no COMMIT, so
    // the session stays inside rule 15.
    EXPECT_EQ(model->received(), "CONFIG LOG\r\n" + kLogSets + "UPDATE RULE priority 15\r\nSET priority 30\r\n");
    // Both rules answer to 30 here. Giving one of them 15 makes each priority name a single rule
    // again, as the two removals below need.
    ASSERT_EQ(log_rule_priority_set(log_rule_get_by_priority(l, 30), 15), 0);
    log_rule *moved = log_rule_get_by_priority(l, 30);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(log_rule_priority_set(moved, 30), 0);
    ASSERT_EQ(log_rule_remove(moved, l), 0);
    ASSERT_EQ(log_rule_remove_by_priority(l, 15), 0);
    // The last argument limits the refusal to one command: the same REMOVE goes through in the
    // save after the reset.
    model->refuse("REMOVE RULE priority 15", "Rule in use", 1);
    model->clear_log();
    EXPECT_EQ(log_save(l, s.get()), -1);
    // BACK leaves the rule context in which the failed save stopped. The removals follow in the
    // order they were queued.
    EXPECT_EQ(model->received(),
              "BACK\r\n" + kLogSets + "REMOVE RULE priority 30\r\nREMOVE RULE priority 15\r\n");
    // The removal of 30 was accepted and left the queue; only the refused one for 15 waits for
    // another try.
    EXPECT_EQ(queued(l), 1);
    // A reset keeps the queued removal; the next save sends it.
    model->clear_log();
    EXPECT_EQ(log_reset(l, s.get()), 0);
    EXPECT_EQ(queued(l), 1);
    EXPECT_EQ(log_save(l, s.get()), 0);
    // Neither BACK nor CONFIG LOG appears, because a refused REMOVE leaves the session in the
    // log's context.
    EXPECT_EQ(model->received(), "RESET\r\nSHOW\r\n" + kLogSets + "REMOVE RULE priority 15\r\nCOMMIT\r\n");
    EXPECT_EQ(model_rules(*model), std::vector<std::string>{"1000"});
    EXPECT_EQ(rules(l), std::vector<std::string>{"1000 all"});
}

TEST_F(Logging, ServiceSwitchesAndUdpListenersOfAnAddedRecord) {
    open();
    // No log record is passed in. The call loads the whole service first and then sends STOP
    // SERVICE, as the long expected string shows.
    EXPECT_EQ(server_stop_log_service(sv, s.get()), 0);
    // The service list held by the server record follows the switch without being loaded again.
    EXPECT_EQ(services_log_is_enable(server_services_get(sv)), 0);
    EXPECT_EQ(server_start_report_service(sv, s.get()), 0);
    EXPECT_EQ(services_reporting_is_enable(server_services_get(sv)), 1);
    EXPECT_EQ(model->received(),
              "CONFIG LOG\r\nSHOW\r\nLIST RULES\r\nUPDATE RULE priority 10\r\nSHOW\r\nBACK\r\n"
              "UPDATE RULE priority 20\r\nSHOW\r\nBACK\r\nSHOW RULE priority 1000\r\nSTOP SERVICE\r\n"
              "BACK\r\nCONFIG REPORT\r\nSHOW\r\nLIST SNMPTrapDestinations\r\nSTART SERVICE\r\n");
    // The remaining calls check null arguments: a null log must be reported by name, not passed
    // on.
    errors_clear();
    EXPECT_EQ(log_udplisteners_get(nullptr, s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("log"));
    EXPECT_EQ(start_log_service(nullptr, s.get()), -1);
}

// ------------------------------------------------------------------ report

TEST_F(Logging, ReportSettingsAndTrapDestinations) {
    open_report();
    EXPECT_EQ(destinations(r), std::vector<std::string>{"192.0.2.162"});
    EXPECT_EQ(report_sync_time_get(r), 60);
    EXPECT_STREQ(report_snmp_community_get(r), "public");

    // syncTime is kept in memory only; nothing changed sends no SET.
    ASSERT_EQ(report_sync_time_set(r, 5), 0);
    // With no setting to send, the save still ends with a COMMIT, the first command in the string
    // below.
    EXPECT_EQ(report_save(r, s.get()), 0);
    ASSERT_EQ(report_snmp_community_set(r, "s3cret"), 0);
    ASSERT_EQ(report_snmp_enable_set(r, 1), 0);
    EXPECT_EQ(report_save(r, s.get()), 0);
    // The SETs follow the save's own order, not that of the setters: the community was set first
    // but is sent second. CONFIG REPORT is there because the first COMMIT left the report's
    // context.
    EXPECT_EQ(model->received(),
              "COMMIT\r\nCONFIG REPORT\r\nSET SNMPEnable yes\r\nSET SNMPCommunity \"s3cret\"\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context("server/report").get("syncTime"), "60");

    // A community its SET could not carry is refused, never shown.
    errors_clear();
    // The quote would close the quoted value and the line break would begin a second command, so
    // the setter must refuse the string outright.
    EXPECT_EQ(report_snmp_community_set(r, "x\"\r\nSET y"), -1);
    EXPECT_TRUE(support::errors_mention("SNMPCommunity"));
    // The message may name the setting but must not repeat the refused value, since a community
    // string works like a password.
    for (const std::string &m : support::error_messages())
        EXPECT_EQ(m.find("SET y"), std::string::npos) << m;

    // Destinations are added and removed at once; the lookup counts case.
    model->clear_log();
    EXPECT_EQ(trap_destination_add(r, s.get(), "198.51.100.7"), 0);
    // The duplicate is found by the server, so its ADD is among the received bytes.
    EXPECT_EQ(trap_destination_add(r, s.get(), "192.0.2.162"), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "SNMP trap destination '192.0.2.162' already exists");
    // The space is caught before sending; no ADD for this address appears in the bytes below.
    EXPECT_EQ(trap_destination_add(r, s.get(), "a b"), -1);
    EXPECT_EQ(destinations(r), (std::vector<std::string>{"192.0.2.162", "198.51.100.7"}));
    // RESET puts the settings back, so the community saved as "s3cret" reads "public" again. The
    // destinations are not among the settings it resets.
    ASSERT_EQ(report_reset(r, s.get()), 0);
    EXPECT_EQ(destinations(r).size(), 2u) << "a reset keeps the destinations";
    EXPECT_STREQ(report_snmp_community_get(r), "public");
    ASSERT_EQ(trap_destination_add(r, s.get(), "host.Example"), 0);
    // The address was added with a capital E, and the lookup compares it exactly.
    EXPECT_EQ(trap_destination_get_by_address(r, "host.example"), nullptr);
    EXPECT_NE(trap_destination_get_by_address(r, "host.Example"), nullptr);
    // Since the lookup finds no member, the removal fails without a command. The received bytes
    // contain only the removal of 192.0.2.162.
    EXPECT_EQ(trap_destination_remove_by_address(r, s.get(), "host.example"), -1);
    EXPECT_EQ(trap_destination_remove_by_address(r, s.get(), "192.0.2.162"), 0);
    EXPECT_EQ(model->received(),
              "CONFIG REPORT\r\nADD SNMPTrapDestination 198.51.100.7\r\nADD SNMPTrapDestination 192.0.2.162\r\n"
              "RESET\r\nSHOW\r\nADD SNMPTrapDestination host.Example\r\n"
              "REMOVE SNMPTrapDestination 192.0.2.162\r\n");
    EXPECT_EQ(destinations(r), (std::vector<std::string>{"198.51.100.7", "host.Example"}));
    // The model keeps each destination as an item key. Comparing the two lists whole checks order
    // as well as content.
    std::vector<std::string> held;
    for (const auto &i : model->context("server/report/trapdestinations").items)
        held.push_back(i.key);
    EXPECT_EQ(held, destinations(r));

    // The report's own listener list is never loaded.
    errors_clear();
    // The iterator refuses with a message that points to the separate load, so an unloaded list is
    // not taken for an empty one.
    EXPECT_EQ(report_listener_iterator_begin(r), nullptr);
    EXPECT_TRUE(support::errors_mention("must use udplistener load function"));
}

TEST_F(Logging, ReportWithoutDestinations) {
    model->context("server/report/trapdestinations").items.clear();
    open_report();
    // An empty list still yields an iterator, which has no value from the start and has to be
    // destroyed like any other.
    trap_destination_iterator *it = trap_destination_iterator_begin(r);
    EXPECT_EQ(trap_destination_iterator_has_value(it), 0);
    trap_destination_iterator_destroy(it);
    errors_clear();
    // Each null argument must be reported, so the checks cannot stop at the first one: the loop
    // below looks for all three names after this single call.
    EXPECT_EQ(trap_destination_add(nullptr, nullptr, nullptr), -1);
    for (const char *arg : {"session", "report", "address"})
        EXPECT_TRUE(support::errors_mention(arg)) << arg;
}
