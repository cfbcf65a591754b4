// TCP listeners, their collections and SSL control, the access control of a
// service and the getters of the POP3, IMAP and CLI records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listener_support.h"
#include "listener_rec_impl.h"
#include "tavrix/alive.h"

using lsupport::Conversation;
using lsupport::show;
using lsupport::table;

namespace {

// The prompts close the scripted replies. They differ by context, so a script shows after which
// reply the session stands in the POP3 service and after which it stands inside a listener.
const std::string kPop3 = "<pop3#> ";
const std::string kL = "<listener#> ";

// Builds the reply to SHOW inside a listener. The address comes back in double quotes although the
// rows of the listing carry it bare, and idleTimeout is fixed at 30, the value the first test
// reads back. Text passed in more goes before the closing status, so it must be whole lines ending
// in "\r\n".
std::string listener_show(const std::string &address, const std::string &more = "") {
    return "general parameters for the listener: " + address + ":\r\n  enable = yes\r\n  address = \"" + address +
           "\"\r\n  idleTimeout = 30\r\n" + more + fake::ok(kL);
}

// The closing status follows the rows directly, so a non-empty rows must end in "\r\n", or the
// status would run into the last row.
std::string listing(const std::string &rows) {
    return table("Listeners for this service:", "address | enable", rows, kPop3);
}

// Login, "CONFIG POP3", "SHOW" of an empty POP3 record, then the listing
// and each member's SHOW.
fake::Script pop3_then_listing(const std::vector<std::string> &addresses, const std::string &version = "7.4.1") {
    // For addresses A and B the order is LIST, UPDATE A, SHOW, BACK, UPDATE B, SHOW. The script
    // stops inside the last member, so a test that goes on at the service level must expect a BACK
    // first, as the first test does.
    fake::Script script;
    script.login("admin", "secret", version).expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
        .expect("SHOW\r\n").send(show("pop3", "", kPop3));
    std::string rows;
    for (const std::string &a : addresses)
        rows += a + " | yes\r\n";
    script.expect("LIST LISTENERS\r\n").send(listing(rows));
    // A listener can be entered only from the service level, so BACK comes before the second and
    // later members but not before the first, which is entered straight after the listing.
    bool inside = false;
    for (const std::string &a : addresses) {
        if (inside)
            script.expect("BACK\r\n").send(fake::ok(kPop3));
        script.expect("UPDATE listener address " + a + "\r\n").send(fake::ok(kL)).expect("SHOW\r\n").send(listener_show(a));
        inside = true;
    }
    return script;
}

// Destroys the set when the scope ends, also when a failed ASSERT returns early from the test.
// Declare it after the Conversation, so that the set goes before the session it was loaded
// through.
struct Set {
    listeners *l = nullptr;
    ~Set() { listeners_destroy(l); }
};
struct Pop3 {
    pop3 *p = nullptr;
    ~Pop3() { pop3_destroy(p); }
};

} // namespace

// Follows one set through loading, lookup, removal, adding and saving in a single conversation.
// The order of the calls is part of the test: the script is sequential, and the context a call
// leaves behind decides whether the next one starts with BACK.
TEST(Listeners, ListingMakesOneLoadedMemberPerRowFoundByAddress) {
    fake::Script script = pop3_then_listing({"1.2.3.4:110", "[::1]:995"});
    // Remove by address, whatever the case of its letters; then add one.
    script.expect("BACK\r\n").send(fake::ok(kPop3))
        .expect("REMOVE LISTENER ADDRESS [::1]:995\r\n").send(fake::ok(kPop3))
        .expect("ADD listener address 0.0.0.0:1110\r\n").send(fake::ok(kL))
        .expect("SHOW\r\n").send(listener_show("0.0.0.0:2110"))
        .expect("COMMIT\r\n").send(fake::ok(kPop3))
        // The new member is entered by the address the server gave it.
        .expect("UPDATE LISTENER address 0.0.0.0:2110\r\n").send(fake::ok(kL))
        .expect("COMMIT\r\n").send(fake::ok(kPop3));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Pop3 p{pop3_load(c.s.get(), lsupport::pop3_chain())};
    ASSERT_NE(p.p, nullptr) << ::testing::PrintToString(support::error_messages());
    // This one call accounts for the LIST and for the UPDATE and SHOW of both rows, so the members
    // are already loaded when it returns.
    Set set{pop3_listeners_get(p.p, c.s.get())};
    ASSERT_NE(set.l, nullptr) << ::testing::PrintToString(support::error_messages());

    listener_iterator *it = listener_iterator_begin(set.l);
    std::vector<std::string> seen;
    for (; listener_iterator_has_value(it); listener_iterator_next(it))
        seen.push_back(listener_address_get(listener_iterator_value(it)));
    EXPECT_EQ(seen, (std::vector<std::string>{"1.2.3.4:110", "[::1]:995"}));
    // Emptied here so that the message found below can only come from stepping past the end.
    errors_clear();
    EXPECT_EQ(listener_iterator_next(it), -1);
    EXPECT_TRUE(support::errors_mention("iterator"));
    listener_iterator_destroy(it);

    // Lookups are answered from memory: the script has no step for them, whether the address is
    // found or not.
    listener *first = listeners_get_by_address(set.l, "1.2.3.4:110");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(listener_idleTimeout_get(first), 30);
    EXPECT_EQ(listeners_get_by_address(set.l, "9.9.9.9:1"), nullptr);
    // The session still stands inside [::1]:995, the last member loaded, hence the BACK before
    // REMOVE.
    EXPECT_EQ(listeners_remove_by_address(set.l, c.s.get(), "[::1]:995"), 0);
    EXPECT_EQ(listeners_get_by_address(set.l, "[::1]:995"), nullptr);

    // The request names port 1110 but the scripted SHOW answers 2110. The member must be keyed by
    // the answer, so the lookup of 2110 has to give the very pointer returned here.
    listener *added = listeners_add(set.l, c.s.get(), "0.0.0.0:1110");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(listeners_get_by_address(set.l, "0.0.0.0:2110"), added);
    // A member is lent: the untyped destroy refuses it.
    EXPECT_EQ(listener_destroy(added), -1);
    // Nothing was changed since the add, so the save re-enters the listener under port 2110 and
    // commits without a SET.
    EXPECT_EQ(listener_save(added, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// Two groups of failures: a listing that cannot be read, which must yield no set at all, and calls
// on a good set, which must leave its members as they were.
TEST(Listeners, FailuresOfTheListingTheAddAndTheRemove) {
    struct Case {
        const char *name;
        std::string reply;
        const char *message;
    } cases[] = {
        {"error status", fake::err("No listeners", kPop3), "CLI command error: listener_error"},
        {"stray text", "what\r\n" + fake::ok(kPop3), "Invalid response: listener_error"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login().expect("LIST LISTENERS\r\n").send(k.reply);
        Conversation c(script);
        ASSERT_TRUE(c.s);
        errors_clear();
        // The count of live records is compared around the failing load, so a half-built set or
        // member left behind would show up as a difference.
        int before = tvx_record_count();
        // The empty chain has no context to enter, so LIST is the first command after login.
        EXPECT_EQ(listeners_load(c.s.get(), support::chain({}).release()), nullptr);
        EXPECT_EQ(tvx_record_count(), before);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
    }

    // After the one member is loaded, BACK returns to the outer level for ADD. The refused ADD
    // enters no listener, so REMOVE follows without another BACK.
    fake::Script script;
    script.login().expect("LIST LISTENERS\r\n").send(listing("1.2.3.4:110 | yes\r\n"))
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("SHOW\r\n").send(listener_show("1.2.3.4:110"))
        .expect("BACK\r\n").send(fake::ok("<#> "))
        .expect("ADD listener address 1.2.3.4:110\r\n").send(fake::err("Listener exists"))
        .expect("REMOVE LISTENER ADDRESS 1.2.3.4:110\r\n").send(fake::err("In use"));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Set set{listeners_load(c.s.get(), support::chain({}).release())};
    // Without a chain the load fails and sends nothing, which is why the script lists only once.
    // The holder then gets an empty set, used below as the wrong owner.
    Set other{listeners_load(c.s.get(), nullptr)};
    ASSERT_NE(set.l, nullptr);
    EXPECT_EQ(other.l, nullptr);
    other.l = listeners_create();
    errors_clear();
    // Refused before anything is sent.
    EXPECT_EQ(listeners_add(set.l, c.s.get(), "1.2.3.4:110 x"), nullptr);
    EXPECT_EQ(listeners_add(set.l, c.s.get(), nullptr), nullptr);
    EXPECT_EQ(listeners_add(nullptr, c.s.get(), "1.2.3.4:1"), nullptr);
    EXPECT_TRUE(support::errors_mention("listeners"));
    listener *member = listeners_get_by_address(set.l, "1.2.3.4:110");
    // Another set's member: neither removed nor freed there.
    EXPECT_EQ(listeners_remove(other.l, c.s.get(), member), -1);
    // An address with no member fails locally; the script's single REMOVE is kept for the call the
    // server refuses.
    EXPECT_EQ(listeners_remove_by_address(set.l, c.s.get(), "9.9.9.9:9"), -1);
    // The server refuses: the set is unchanged.
    EXPECT_EQ(listeners_add(set.l, c.s.get(), "1.2.3.4:110"), nullptr);
    // The server's own text stays readable from the session after the call has returned null.
    EXPECT_STREQ(session_lastErr(c.s.get()), "Listener exists");
    EXPECT_EQ(listeners_remove(set.l, c.s.get(), member), -1);
    EXPECT_EQ(listeners_get_by_address(set.l, "1.2.3.4:110"), member);
    // An address changed in memory but not saved names another listener on
    // the server: the removal is refused before anything is sent.
    ASSERT_EQ(listener_address_set(member, "5.6.7.8:110"), 0);
    errors_clear();
    EXPECT_EQ(listeners_remove(set.l, c.s.get(), member), -1);
    EXPECT_TRUE(support::errors_mention("listener"));
    EXPECT_EQ(listeners_remove_by_address(set.l, c.s.get(), "5.6.7.8:110"), -1);
    EXPECT_EQ(listeners_get_by_address(set.l, "5.6.7.8:110"), member);
    EXPECT_EQ(c.server.failure(), "");
    // Searches all that was received, proving that neither refused removal, by pointer or by
    // address, let the unsaved address out.
    EXPECT_EQ(c.server.received().find("5.6.7.8"), std::string::npos);
}

// Four saves in a row: unchanged, address refused, address accepted with other changes, and
// unchanged again. The enter command shows which key the record holds at each point: still port
// 110 for the third save, and 111 for the fourth.
TEST(Listener, SaveSendsTheAddressFirstAndReKeysOnlyAfterSuccess) {
    fake::Script script;
    script.login().expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("SHOW\r\n").send(listener_show("1.2.3.4:110"))
        // Nothing changed: still committed.
        .expect("COMMIT\r\n").send(fake::ok(kPop3))
        // The address refused: nothing else, BACK, the old key stays.
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("SET address \"1.2.3.4:111\"\r\n").send(fake::err("Bad address", kL))
        .expect("BACK\r\n").send(fake::ok(kPop3))
        // Accepted: the address, the others in table order, COMMIT.
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("SET address \"1.2.3.4:111\"\r\n").send(fake::ok(kL))
        .expect("SET enable yes\r\n").send(fake::ok(kL))
        .expect("SET maxConnections 7\r\n").send(fake::ok(kL))
        .expect("SET peerTimeInterval 9\r\n").send(fake::ok(kL))
        .expect("COMMIT\r\n").send(fake::ok(kPop3))
        .expect("UPDATE listener address 1.2.3.4:111\r\n").send(fake::ok(kL))
        .expect("COMMIT\r\n").send(fake::ok(kPop3));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    listener *l = listener_create();
    ASSERT_NE(l, nullptr);
    support::Chain chain(lsupport::listener_chain("1.2.3.4:110"));
    // A record from listener_create has no place on the server yet, so the test gives it one.
    // release() makes the wrapper let go, leaving the chain to the listener.
    l->head.chain = chain.release();
    ASSERT_EQ(listener_load(l, c.s.get()), 0);
    EXPECT_EQ(listener_save(l, c.s.get()), 0);
    EXPECT_EQ(listener_address_set(l, "1.2.3.4:111"), 0);
    // The new address stays pending after the refusal: the next save sends it again without
    // another call of the setter.
    EXPECT_EQ(listener_save(l, c.s.get()), -1);
    EXPECT_EQ(listener_enable_set(l, 0), 0);
    // Only the last value counts, and any non-zero one is sent as "yes". The getter later returns
    // the 5 itself, not 1.
    EXPECT_EQ(listener_enable_set(l, 5), 0);
    EXPECT_EQ(listener_maxConnections_set(l, 7), 0);
    EXPECT_EQ(listener_peerTimeInterval_set(l, 9), 0);
    EXPECT_EQ(listener_save(l, c.s.get()), 0);
    EXPECT_EQ(listener_enable_get(l), 5);
    // A successful save clears the marks of change, so this one sends no SET, just UPDATE with the
    // new address and COMMIT.
    EXPECT_EQ(listener_save(l, c.s.get()), 0);
    // An address that would change the enter command, or none at all, is
    // refused when it is set.
    errors_clear();
    EXPECT_EQ(listener_address_set(l, "1.2.3.4:1 x"), -1);
    EXPECT_EQ(listener_address_set(l, ""), -1);
    EXPECT_EQ(listener_address_set(l, nullptr), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: address", "Invalid argument: address",
                                                                   "Invalid argument: address"}));
    // The three refused values left the saved address in place.
    EXPECT_STREQ(listener_address_get(l), "1.2.3.4:111");
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(listener_destroy(l), 0);
}

// The destroy functions take void *, so the compiler cannot catch a wrong record. Each is tried on
// null and on the two foreign types, and must answer -1 without freeing; the second loop proves
// that by destroying all three successfully.
TEST(Listener, UntypedDestroyFunctionsFreeOnlyTheirOwnType) {
    listener *l = listener_create();
    ssl_control *ssl = ssl_control_create(7);
    access_control *ac = access_control_create(7);
    ASSERT_TRUE(l && ssl && ac);
    struct Case {
        const char *name;
        int (*destroy)(void *);
        void *own;
    } cases[] = {{"listener", listener_destroy, l},
                 {"ssl_control", ssl_control_destroy, ssl},
                 {"access_control", access_control_destroy, ac}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.destroy(nullptr), -1);
        for (const Case &other : cases) {
            if (other.own != k.own) {
                EXPECT_EQ(k.destroy(other.own), -1);
            }
        }
    }
    for (const Case &k : cases) {
        EXPECT_EQ(k.destroy(k.own), 0);
        // No record is created between the two calls, so the old address cannot meanwhile belong
        // to a new one.
        EXPECT_EQ(k.destroy(k.own), -1); // no longer alive
    }
}

// SSL control sits one level below the listener. Saving therefore takes two steps out, DONE to the
// listener and COMMIT to the service, and the second getter has to enter both again but not CONFIG
// POP3.
TEST(SslControl, LoadAndSaveLeaveBothContexts) {
    const std::string kSsl = "<sslcontrol#> ";
    fake::Script script;
    script.login().expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("CONFIG SSLCONTROL\r\n").send(fake::ok(kSsl))
        .expect("SHOW\r\n").send(show("sslcontrol", "  allowedVersions = TLSv1.2 TLSv1.3\r\n  maxChainDepth = 3\r\n"
                                                    "  cipherSuite = \"HIGH\"\r\n  requestClientAuth = no\r\n", kSsl))
        .expect("SET allowedVersions TLSv1.3\r\n").send(fake::ok(kSsl))
        .expect("SET cipherSuite \"HIGH:!aNULL\"\r\n").send(fake::ok(kSsl))
        .expect("SET requestClientAuth yes\r\n").send(fake::ok(kSsl))
        .expect("DONE\r\n").send(fake::ok(kL)).expect("COMMIT\r\n").send(fake::ok(kPop3))
        // A key outside the table fails the getter.
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kL))
        .expect("CONFIG SSLCONTROL\r\n").send(fake::ok(kSsl))
        .expect("SHOW\r\n").send(show("sslcontrol", "  colour = red\r\n", kSsl));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    listener *l = listener_create();
    l->head.chain = lsupport::listener_chain("1.2.3.4:110");
    ssl_control *ssl = listener_get_ssl_control(l, c.s.get());
    ASSERT_NE(ssl, nullptr) << ::testing::PrintToString(support::error_messages());
    // The value holds a space and comes unquoted, yet must be read as one string up to the end of
    // the line.
    EXPECT_STREQ(ssl_control_allowed_versions_get(ssl), "TLSv1.2 TLSv1.3");
    EXPECT_EQ(ssl_control_max_chain_depth_get(ssl), 3);
    EXPECT_EQ(ssl_control_allowed_versions_set(ssl, "TLSv1.3"), 0);
    // Set before cipherSuite but sent after it: the SET commands do not follow the order of the
    // setter calls. maxChainDepth was not touched and is not sent.
    EXPECT_EQ(ssl_control_request_client_auth_set(ssl, 1), 0);
    EXPECT_EQ(ssl_control_cipher_suite_set(ssl, "HIGH:!aNULL"), 0);
    EXPECT_EQ(ssl_control_save(ssl, c.s.get()), 0);
    // Fails on the unknown key "colour". The record from the first call is separate and stays
    // valid until it is destroyed below.
    EXPECT_EQ(listener_get_ssl_control(l, c.s.get()), nullptr);
    EXPECT_EQ(ssl_control_destroy(ssl), 0);
    EXPECT_EQ(listener_destroy(l), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// Runs the same getter against two server versions. With 4.9.1 it must send nothing and return
// null; with 7.4.1 it loads, and the save goes out through DONE and COMMIT up to the top prompt,
// not just back to the service.
TEST(AccessControl, GettersGateOnVersionAndSaveLeavesTheServiceToo) {
    const std::string kAc = "<access-control#> ";
    struct Case {
        const char *name;
        std::string version;
        bool loads;
    } cases[] = {{"version 4: nothing", "4.9.1", false}, {"version 7", "7.4.1", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login("admin", "secret", k.version).expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
            .expect("SHOW\r\n").send(show("pop3", "", kPop3));
        // For the old version the script ends after the service's SHOW, so it holds no step for
        // access control.
        if (k.loads) {
            script.expect("CONFIG AccessControl\r\n").send(fake::ok(kAc))
                .expect("SHOW\r\n").send(show("access-control", "  maxConnections = 10\r\n  peerTimeInterval = 5\r\n", kAc))
                .expect("LIST ALLOWRULES\r\n").send(table("allow rules for this service:", "ipSet | enable | priority", "", kAc))
                .expect("LIST DENYRULES\r\n").send(table("deny rules for this service:", "ipSet | enable | priority", "", kAc))
                .expect("SET peerTimeInterval 6\r\n").send(fake::ok(kAc))
                .expect("DONE\r\n").send(fake::ok(kPop3)).expect("COMMIT\r\n").send(fake::ok("<#> "));
        }
        Conversation c(script);
        ASSERT_TRUE(c.s);
        Pop3 p{pop3_load(c.s.get(), lsupport::pop3_chain())};
        ASSERT_NE(p.p, nullptr);
        errors_clear();
        access_control *ac = pop3_get_access_control(p.p, c.s.get());
        if (!k.loads) {
            EXPECT_EQ(ac, nullptr);
            // Null alone is ambiguous: with no error recorded it means the server has no such
            // feature, not that the call failed.
            EXPECT_EQ(errors_count(), 0);
            continue;
        }
        ASSERT_NE(ac, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(access_control_max_connections_get(ac), 10);
        // One call fetches both the allow and the deny list, in that order. Empty lists still give
        // a rules object, and its iterator simply starts with no value.
        rules *r = access_control_get_rules(ac, c.s.get());
        ASSERT_NE(r, nullptr);
        allow_rule_iterator *it = allow_rule_iterator_begin(r);
        EXPECT_EQ(allow_rule_iterator_has_value(it), 0);
        allow_rule_iterator_destroy(it);
        // The rules are the caller's to destroy, apart from the access control they were read
        // through.
        rules_destroy(r);
        EXPECT_EQ(access_control_peer_time_interval_set(ac, 6), 0);
        EXPECT_EQ(access_control_save(ac, c.s.get()), 0);
        EXPECT_EQ(access_control_destroy(ac), 0);
        EXPECT_EQ(c.server.failure(), "");
    }
    EXPECT_EQ(pop3_get_access_control(nullptr, nullptr), nullptr);
    // Cleared once for both getters below: they name different records, "imap" and "cli", so their
    // messages can be told apart.
    errors_clear();
    EXPECT_EQ(imap_listeners_get(nullptr, nullptr), nullptr);
    EXPECT_TRUE(support::errors_mention("imap"));
    EXPECT_EQ(cli_listeners_get(nullptr, nullptr), nullptr);
    EXPECT_TRUE(support::errors_mention("cli"));
}
