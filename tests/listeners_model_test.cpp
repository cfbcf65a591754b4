// Listeners, their rules and SSL control and a service's access control
// against the stateful model: what one call writes, the model holds and the
// next load reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_listeners.h"
#include "fake/model_server.h"
#include "tavrix/alive.h"
#include "model_fixture.h"
#include "session_support.h"
#include "tavrix/listener.h"
#include "tavrix/server.h"

namespace {

// Each test logs a session in to an in-memory server model, drives the library's record calls
// through it and compares three things: the record in memory, the contexts the model holds and
// what a second load returns. The fixture owns the service and server handles that the calls need,
// so open() or open_rules() runs before anything else touches a record. Rules, SSL control and
// access control records are freed by the tests themselves. Where the wire matters rather than the
// result, sent() looks for a whole command in the model's log.
const std::string kPop3 = "server/pop3";
const std::string kNew = "server/pop3/listener:127.0.0.1:1110";

// The handles start null, so TearDown has defined values to work on even when login fails and
// open() returns before filling them.
struct ListenersModel : support::ModelFixture {
    server *sv = nullptr;
    pop3 *p = nullptr;

    // Installs the model without logging in. A test can therefore still change the model before
    // open(), as the access control test does with the version.
    void SetUp() override { fresh_model({fake::install_server, fake::install_listeners}); }
    // Logs in and opens the server and its POP3 service.
    void open() {
        // This return, like the ASSERTs below, leaves only open() and not the calling test. A
        // caller can go on with p still null, which is why open_rules() checks it.
        if (!login(nullptr, 1000))
            return;
        sv = session_config_server(s.get());
        ASSERT_NE(sv, nullptr);
        p = server_config_pop3(sv, s.get());
        ASSERT_NE(p, nullptr) << ::testing::PrintToString(support::error_messages());
    }
    // Opens as above, then the rules of POP3's listener 0.0.0.0:110 (its
    // listeners kept for the test and freed by TearDown).
    listeners *pop3_set = nullptr;
    // EXPECT is used here because googletest's ASSERT macros can only return from void functions.
    // The listener set is kept in a member because read_rules() looks the listener up in it again
    // after each save.
    rules *open_rules() {
        open();
        pop3_set = p ? pop3_listeners_get(p, s.get()) : nullptr;
        EXPECT_NE(pop3_set, nullptr);
        return read_rules();
    }
    // The listener's rules read again.
    rules *read_rules() { return listener_get_rules(listeners_get_by_address(pop3_set, "0.0.0.0:110"), s.get()); }
    // Frees from the inside out: listeners, then the service, then the server. Tests that keep
    // their listeners in a local variable free them themselves and leave pop3_set null.
    void TearDown() override {
        listeners_destroy(pop3_set);
        pop3_destroy(p);
        server_destroy(sv);
    }
    // Matches a complete log entry without its line ending, so a longer command that merely starts
    // with the same words does not count. The local copy of the log makes both iterators come from
    // one vector.
    bool sent(const std::string &command) const {
        std::vector<std::string> log = model->log();
        return std::find(log.begin(), log.end(), command) != log.end();
    }
};

// Lists the addresses in the collection's own order, which the tests compare as well. Each one is
// copied into a std::string before the iterator is destroyed.
std::vector<std::string> addresses(listeners *set) {
    std::vector<std::string> out;
    listener_iterator *it = listener_iterator_begin(set);
    for (; listener_iterator_has_value(it); listener_iterator_next(it))
        out.push_back(listener_address_get(listener_iterator_value(it)));
    listener_iterator_destroy(it);
    return out;
}

// "range enable priority" of every rule of a record.
std::vector<std::string> allow_rows(rules *r) {
    std::vector<std::string> out;
    allow_rule_iterator *it = allow_rule_iterator_begin(r);
    for (; allow_rule_iterator_has_value(it); allow_rule_iterator_next(it)) {
        allow_rule *a = allow_rule_iterator_value(it);
        // The range comes back as a heap string that the caller must free. The row takes its copy
        // first.
        char *range = allow_rule_range(a);
        out.push_back(std::string(range) + " " + std::to_string(allow_rule_enable_get(a)) + " " +
                      std::to_string(allow_rule_priority_get(a)) + " " +
                      std::to_string(allow_rule_maxConnections_get(a)));
        free(range);
    }
    allow_rule_iterator_destroy(it);
    return out;
}

std::vector<std::string> deny_rows(rules *r) {
    std::vector<std::string> out;
    deny_rule_iterator *it = deny_rule_iterator_begin(r);
    for (; deny_rule_iterator_has_value(it); deny_rule_iterator_next(it)) {
        deny_rule *d = deny_rule_iterator_value(it);
        char *range = deny_rule_range(d);
        out.push_back(std::string(range) + " " + std::to_string(deny_rule_enable_get(d)) + " " +
                      std::to_string(deny_rule_priority_get(d)));
        free(range);
    }
    deny_rule_iterator_destroy(it);
    return out;
}

} // namespace

TEST_F(ListenersModel, AddedListenerRulesAndLimitsLandInTheModelAndLoadBack) {
    open();
    listeners *set = pop3_listeners_get(p, s.get());
    ASSERT_NE(set, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(addresses(set), (std::vector<std::string>{"0.0.0.0:110", "0.0.0.0:995"}));
    EXPECT_EQ(listener_sslEnable_get(listeners_get_by_address(set, "0.0.0.0:995")), 1);

    // A new listener with the server's defaults, one allow and one deny rule.
    listener *l = listeners_add(set, s.get(), "127.0.0.1:1110");
    ASSERT_NE(l, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(listener_idleTimeout_get(l), 600);
    // The add alone creates the context in the model; no listener_save() has run yet.
    EXPECT_TRUE(model->has_context(kNew));
    rules *r = listener_get_rules(l, s.get());
    ASSERT_NE(r, nullptr);
    allow_rule *a = allow_rule_add(r, s.get(), "10.0.0.1", "10.0.0.9", 0);
    ASSERT_NE(a, nullptr) << ::testing::PrintToString(support::error_messages());
    // The default priority is already known although the rule has no context of its own yet.
    EXPECT_EQ(allow_rule_priority_get(a), 500);
    EXPECT_FALSE(model->has_context(kNew + "/allowrule:10.0.0.1-10.0.0.9")); // not before DONE
    EXPECT_EQ(allow_rule_priority_set(a, 10), 0);
    EXPECT_EQ(allow_rule_maxConnections_set(a, 5), 0);
    // This call takes no session, so it can only change the record. The deny rule reaches the
    // server with rules_save().
    ASSERT_NE(deny_rule_add(r, "192.168.0.0", "16", 1), nullptr);
    EXPECT_EQ(rules_save(r, s.get()), 0);
    rules_destroy(r);

    // Its own settings and SSL control; the service's access control with a
    // network-form allow rule.
    EXPECT_EQ(listener_maxConnections_set(l, 50), 0);
    EXPECT_EQ(listener_save(l, s.get()), 0);
    ssl_control *ssl = listener_get_ssl_control(l, s.get());
    ASSERT_NE(ssl, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(ssl_control_allowed_versions_get(ssl), "TLSv1.2 TLSv1.3");
    EXPECT_EQ(ssl_control_cipher_suite_set(ssl, "HIGH"), 0);
    EXPECT_EQ(ssl_control_request_client_auth_set(ssl, 1), 0);
    EXPECT_EQ(ssl_control_save(ssl, s.get()), 0);
    ssl_control_destroy(ssl);

    access_control *ac = pop3_get_access_control(p, s.get());
    ASSERT_NE(ac, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(access_control_peer_max_connections_set(ac, 4), 0);
    rules *ar = access_control_get_rules(ac, s.get());
    ASSERT_NE(ar, nullptr);
    ASSERT_NE(allow_rule_add(ar, s.get(), "172.16.0.0", "12", 1), nullptr);
    EXPECT_EQ(rules_save(ar, s.get()), 0);
    rules_destroy(ar);
    EXPECT_EQ(access_control_save(ac, s.get()), 0);
    access_control_destroy(ac);
    // The count of saves checked below is 1, so none of the record saves above counts as saving
    // the configuration.
    EXPECT_EQ(session_save_config(s.get()), 0);
    // The set is dropped here so that the later reads come from a new load and not from records
    // still in memory.
    listeners_destroy(set);

    // The model stores text where the records hold numbers: an enable of 1 in memory is "yes"
    // here. The deny rule's priority of 500 was never set by the test, so it is the default.
    struct Want {
        std::string path, key, value;
    } wants[] = {
        {kNew, "maxConnections", "50"},
        {kNew, "address", "127.0.0.1:1110"},
        {kNew + "/allowrule:10.0.0.1-10.0.0.9", "priority", "10"},
        {kNew + "/allowrule:10.0.0.1-10.0.0.9", "maxConnections", "5"},
        {kNew + "/denyrule:192.168.0.0/16", "enable", "yes"},
        {kNew + "/denyrule:192.168.0.0/16", "priority", "500"},
        {kNew + "/sslcontrol", "cipherSuite", "HIGH"},
        {kNew + "/sslcontrol", "requestClientAuth", "yes"},
        {kPop3 + "/access-control", "peerMaxConnections", "4"},
        {kPop3 + "/access-control/allowrule:172.16.0.0/12", "enable", "yes"},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.path + " " + w.key);
        ASSERT_TRUE(model->has_context(w.path));
        EXPECT_EQ(model->context(w.path).get(w.key), w.value);
    }
    EXPECT_EQ(model->saves(), 1);

    // A later load reads it all back; the new address moves the listener
    // with its rules.
    set = pop3_listeners_get(p, s.get());
    // The service handle p is still the one from open(); only the listeners below it are loaded
    // again.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(addresses(set), (std::vector<std::string>{"0.0.0.0:110", "0.0.0.0:995", "127.0.0.1:1110"}));
    l = listeners_get_by_address(set, "127.0.0.1:1110");
    EXPECT_EQ(listener_maxConnections_get(l), 50);
    EXPECT_EQ(listener_address_set(l, "127.0.0.1:2110"), 0);
    EXPECT_EQ(listener_save(l, s.get()), 0);
    EXPECT_FALSE(model->has_context(kNew));
    r = listener_get_rules(l, s.get());
    ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(allow_rows(r), std::vector<std::string>{"10.0.0.1-10.0.0.9 1 10 5"});
    EXPECT_EQ(deny_rows(r), std::vector<std::string>{"192.168.0.0/16 1 500"});
    rules_destroy(r);
    ac = pop3_get_access_control(p, s.get());
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(access_control_peer_max_connections_get(ac), 4);
    ar = access_control_get_rules(ac, s.get());
    ASSERT_NE(ar, nullptr);
    // Nothing but the range was given for this rule, so the row shows the defaults: enabled,
    // priority 500 and a connection limit of 0.
    EXPECT_EQ(allow_rows(ar), std::vector<std::string>{"172.16.0.0/12 1 500 0"});
    rules_destroy(ar);
    access_control_destroy(ac);

    // Removed: gone with everything below it.
    EXPECT_EQ(listeners_remove_by_address(set, s.get(), "127.0.0.1:2110"), 0);
    // paths() takes a prefix. "listener:127." covers the old address, the new one and every
    // context below either, so an empty result also rules out orphaned rules.
    EXPECT_TRUE(model->paths("server/pop3/listener:127.").empty());
    listeners_destroy(set);
}

// Two rules of each kind are saved first, so that one can be changed while its neighbour is
// removed in the same rules_save().
TEST_F(ListenersModel, ChangedAndRemovedRulesReachTheModel) {
    const std::string owner = "server/pop3/listener:0.0.0.0:110";
    rules *r = open_rules();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(allow_rule_add(r, s.get(), "10.0.0.1", "10.0.0.9", 0), nullptr);
    ASSERT_NE(allow_rule_add(r, s.get(), "10.1.0.0", "16", 1), nullptr);
    ASSERT_NE(deny_rule_add(r, "192.168.0.0", "16", 1), nullptr);
    ASSERT_NE(deny_rule_add(r, "172.16.0.1", "172.16.0.2", 0), nullptr);
    EXPECT_EQ(rules_save(r, s.get()), 0);
    rules_destroy(r);

    // Loaded again: one allow rule moved to a new range, the other removed;
    // one deny rule changed, the other removed.
    r = read_rules();
    ASSERT_NE(r, nullptr);
    // The lookup key is the range in the form the rule was added with: "first-last" here,
    // "network/prefix" for the network rules.
    allow_rule *a = rules_allow_rule_get_by_ip_range(r, "10.0.0.1-10.0.0.9");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(allow_rule_end_ip_set(a, "10.0.0.20"), 0);
    EXPECT_EQ(allow_rule_enable_set(a, 0), 0);
    // No session is passed, so the removal waits in the record until rules_save().
    EXPECT_EQ(rules_allow_rule_remove_by_ip_range(r, "10.1.0.0/16"), 0);
    deny_rule *d = rules_deny_rule_get_by_ip_range(r, "192.168.0.0/16");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(deny_rule_priority_set(d, 7), 0);
    EXPECT_EQ(rules_deny_rule_remove_by_ip_range(r, "172.16.0.1-172.16.0.2"), 0);
    EXPECT_EQ(rules_save(r, s.get()), 0);
    rules_destroy(r);

    // Comparing the full list of paths, not just the presence of the new one, also proves that the
    // old range and the removed rule are gone.
    EXPECT_EQ(model->paths(owner + "/allowrule:"), std::vector<std::string>{owner + "/allowrule:10.0.0.1-10.0.0.20"});
    EXPECT_EQ(model->context(owner + "/allowrule:10.0.0.1-10.0.0.20").get("enable"), "no");
    EXPECT_EQ(model->paths(owner + "/denyrule:"), std::vector<std::string>{owner + "/denyrule:192.168.0.0/16"});
    EXPECT_EQ(model->context(owner + "/denyrule:192.168.0.0/16").get("priority"), "7");

    r = read_rules();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(allow_rows(r), std::vector<std::string>{"10.0.0.1-10.0.0.20 0 500 0"});
    EXPECT_EQ(deny_rows(r), std::vector<std::string>{"192.168.0.0/16 1 7"});

    // Moved in memory, then removed: removed by the range the server knows
    // it by, since the move was never saved.
    a = rules_allow_rule_get_by_ip_range(r, "10.0.0.1-10.0.0.20");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(allow_rule_end_ip_set(a, "10.0.0.30"), 0);
    EXPECT_EQ(allow_rule_remove(r, a), 0);
    // Emptied so that sent() can only find commands from the save that follows.
    model->clear_log();
    EXPECT_EQ(rules_save(r, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_TRUE(sent("REMOVE AllowRule ipSet 10.0.0.1-10.0.0.20"));
    EXPECT_EQ(model->paths(owner + "/allowrule:"), std::vector<std::string>{});
    rules_destroy(r);
}

// What the model refuses reaches the caller as a failure with the server's
// text, and changes nothing.
TEST_F(ListenersModel, RefusalsReachTheCallerAndChangeNothing) {
    open();
    listeners *set = pop3_listeners_get(p, s.get());
    ASSERT_NE(set, nullptr);
    // One address is taken and one is malformed. Both refusals come from the server, so both texts
    // are read with session_lastErr().
    struct Case {
        const char *address, *error;
    } adds[] = {
        {"0.0.0.0:110", "Listener '0.0.0.0:110' already exists"},
        {"nowhere", "Invalid listener address 'nowhere'"},
    };
    for (const Case &k : adds) {
        SCOPED_TRACE(k.address);
        EXPECT_EQ(listeners_add(set, s.get(), k.address), nullptr);
        EXPECT_STREQ(session_lastErr(s.get()), k.error);
    }
    // A refused add leaves no half-made listener in the collection.
    EXPECT_EQ(addresses(set), (std::vector<std::string>{"0.0.0.0:110", "0.0.0.0:995"}));

    listener *other = listeners_get_by_address(set, "0.0.0.0:995");
    ASSERT_NE(other, nullptr);
    // A listener cannot take the address of another.
    listener *l = listeners_get_by_address(set, "0.0.0.0:110");
    // The setter returns 0 because it does not compare the address with other listeners. The clash
    // shows only when the save reaches the server.
    EXPECT_EQ(listener_address_set(l, "0.0.0.0:995"), 0);
    EXPECT_EQ(listener_save(l, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Listener '0.0.0.0:995' already exists");
    EXPECT_EQ(model->context("server/pop3/listener:0.0.0.0:110").get("address"), "0.0.0.0:110");

    // A rule another record added meanwhile.
    rules *first = listener_get_rules(l, s.get());
    // Both records are loaded before either adds a rule, so the second knows nothing of what the
    // first saves. Only the server can detect the duplicate.
    rules *second = listener_get_rules(l, s.get());
    ASSERT_TRUE(first && second);
    ASSERT_NE(allow_rule_add(first, s.get(), "10.0.0.1", "10.0.0.2", 0), nullptr);
    EXPECT_EQ(rules_save(first, s.get()), 0);
    // The refusal comes from the add itself, not from a later rules_save(): allow_rule_add()
    // already talks to the server.
    EXPECT_EQ(allow_rule_add(second, s.get(), "10.0.0.1", "10.0.0.2", 0), nullptr);
    EXPECT_STREQ(session_lastErr(s.get()), "Rule '10.0.0.1-10.0.0.2' already exists");
    rules_destroy(first);
    rules_destroy(second);

    // Removing a listener the server no longer has.
    EXPECT_EQ(model->paths("server/pop3/listener:0.0.0.0:995").size(), 1u);
    model->erase_context("server/pop3/listener:0.0.0.0:995");
    // (The lookup by "0.0.0.0:995" would find l, whose refused new address
    // is still in memory; l is not removed under a name it does not have.)
    EXPECT_EQ(listeners_remove_by_address(set, s.get(), "0.0.0.0:995"), -1);
    EXPECT_EQ(model->context("server/pop3/listener:0.0.0.0:110").get("address"), "0.0.0.0:110");
    // Removal by pointer needs no lookup, so it reaches the server under the listener's own
    // address and brings back the server's error.
    EXPECT_EQ(listeners_remove(set, s.get(), other), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Listener '0.0.0.0:995' does not exist");
    // A failed removal must not free the record. Both are still members, and listeners_destroy()
    // releases them with the set.
    EXPECT_EQ(tvx_record_alive(l), 1);
    EXPECT_EQ(tvx_record_alive(other), 1);
    listeners_destroy(set);
}

// Two barriers are checked apart: the library declines before sending anything, and the model
// refuses the command when it arrives all the same.
TEST_F(ListenersModel, AccessControlNeedsVersionFive) {
    // Must precede open(), so that the session logs in to a server that already reports the older
    // version.
    model->version = "4.2.0 build 100";
    open();
    EXPECT_EQ(pop3_get_access_control(p, s.get()), nullptr);
    EXPECT_FALSE(sent("CONFIG AccessControl"));
    // The model refuses it too, to a client that sends it anyway.
    support::Chain chain = support::chain({{CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n"},
                                           {CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"},
                                           {CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "DONE\r\n"}});
    // Loading through a hand-built chain goes around the check in pop3_get_access_control(). Each
    // link names a context with the command that enters it and the one that leaves it; release()
    // gives up the test's ownership of the chain.
    EXPECT_EQ(access_control_load(s.get(), chain.release()), nullptr);
    // The command is now in the log, so this null result follows a request that was really sent,
    // unlike the one above.
    EXPECT_TRUE(sent("CONFIG AccessControl"));
    EXPECT_FALSE(model->has_context("server/pop3/access-control"));
}
