// Allow and deny rules: listing, adding, changing, removing and the save's
// replay, against scripted conversations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "listener_support.h"
#include "tavrix/alive.h"

using lsupport::Conversation;
using lsupport::show;
using lsupport::table;

namespace {

// The prompt at the end of a scripted reply shows the context the session is in afterwards. A
// script therefore answers BACK from a rule with kListener and COMMIT with kPop3.
const std::string kPop3 = "<pop3#> ";
const std::string kListener = "<listener#> ";
const std::string kRule = "<allowrule#> ";
// The two commands that lead from a fresh login into the listener, as the client sends them.
// load_script() expects the same two lines one by one, so a change here has to be made there too.
const std::string kEnterListener = "CONFIG POP3\r\nUPDATE listener address 1.2.3.4:110\r\n";

// The rows are passed through as given, so the caller supplies the \r\n of each; an empty string
// stands for a listing without rows. The prompt is the listener's because LIST does not leave that
// context.
std::string allow_table(const std::string &rows) {
    return table("allow rules for this service:", "ipSet | enable | priority", rows, kListener);
}
std::string deny_table(const std::string &rows) {
    return table("deny rules for this service:", "ipSet | enable | priority", rows, kListener);
}
// Reports enable yes and priority 10 whatever the listing said, which lets a test tell values
// taken from SHOW from values taken from a table row. Lines in more go after the fixed ones and
// need their own \r\n.
std::string rule_show(const std::string &range, const std::string &more = "") {
    return show("allowrule", "  ipSet = " + range + "\r\n  enable = yes\r\n  priority = 10\r\n" + more, kRule);
}

// Owns the loaded record and frees it on leaving the scope, including the early return of a
// failing ASSERT. A copy would destroy the same record twice, so the tests initialise it in place
// and do not pass it on.
struct Rules {
    rules *r = nullptr;
    ~Rules() { rules_destroy(r); }
};

// Login, enter the listener, list the given allow rows (each read back with
// the given SHOW) and deny rows.
fake::Script load_script(const std::vector<std::pair<std::string, std::string>> &allow, const std::string &allow_rows,
                         const std::string &deny_rows) {
    fake::Script script;
    script.login().expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kListener))
        .expect("LIST ALLOWRULES\r\n").send(allow_table(allow_rows));
    // True while the session stands in a rule's context. UPDATE AllowRule is given from the
    // listener, so a BACK has to come between two rules: two rules give UPDATE, SHOW, BACK,
    // UPDATE, SHOW, BACK.
    bool inside = false;
    for (const auto &[range, reply] : allow) {
        if (inside)
            script.expect("BACK\r\n").send(fake::ok(kListener));
        script.expect("UPDATE AllowRule ipSet " + range + "\r\n").send(fake::ok(kRule))
            .expect("SHOW\r\n").send(reply);
        inside = true;
    }
    // The deny listing is asked for in the listener's context too, so the last rule has to be left
    // first. Without allow rules no context was entered and a BACK would not match.
    if (inside)
        script.expect("BACK\r\n").send(fake::ok(kListener));
    // The script ends in the listener's context, and tests that go on to edit or save append their
    // expectations from there.
    script.expect("LIST DENYRULES\r\n").send(deny_table(deny_rows));
    return script;
}

// The client's half of the conversation in load_script() as one string, for an exact comparison
// with what was sent. For no ranges it is the listener entry followed directly by the two LIST
// commands.
std::string load_bytes(const std::vector<std::string> &ranges) {
    std::string out = kEnterListener + "LIST ALLOWRULES\r\n";
    // BACK goes in front of each rule but the first, and the one after the last rule is added
    // below. The std::string around the command is needed because two C strings cannot be joined
    // with +.
    for (size_t i = 0; i < ranges.size(); i++)
        out += (i ? "BACK\r\n" : "") + std::string("UPDATE AllowRule ipSet ") + ranges[i] + "\r\nSHOW\r\n";
    return out + (ranges.empty() ? "" : "BACK\r\n") + "LIST DENYRULES\r\n";
}

} // namespace

TEST(RangeSplit, FormsAndRefusals) {
    // The dash is looked for before the slash, so "a-b/c" splits into "a" and "b/c" with network
    // 0. Parts are not checked for being addresses, but both must be present: "a-" and "/8" are
    // refused, as is text with no separator.
    struct Case {
        const char *text;
        int result;
        const char *start, *end;
        int network;
    } cases[] = {
        {"10.0.0.1-10.0.0.9", 0, "10.0.0.1", "10.0.0.9", 0},
        {"10.0.0.0/8", 0, "10.0.0.0", "8", 1},
        {"a-b/c", 0, "a", "b/c", 0},
        {"fe80::/64", 0, "fe80::", "64", 1},
        {"-b", -1, nullptr, nullptr, 0},
        {"a-", -1, nullptr, nullptr, 0},
        {"/8", -1, nullptr, nullptr, 0},
        {"10.0.0.1", -1, nullptr, nullptr, 0},
        {"", -1, nullptr, nullptr, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        // range_split() takes a writable char *, which a string literal cannot give, so each case
        // works on a copy. The copy stays in scope until the parts have been compared.
        std::string text = k.text;
        char *start = nullptr, *end = nullptr;
        // Starts at a value that is neither form, so a successful split that failed to set it
        // would not pass as 0 or 1.
        int network = -1;
        ASSERT_EQ(range_split(text.data(), &start, &end, &network), k.result);
        if (k.result == 0) {
            EXPECT_STREQ(start, k.start);
            EXPECT_STREQ(end, k.end);
            EXPECT_EQ(network, k.network);
        }
    }
}

TEST(RulesLoad, TablesOfEveryFormBecomeRulesReadBackInTheirContexts) {
    const std::string rows = "10.0.0.1 - 10.0.0.9 | yes | 10\r\n"
                             "10.0.0.0 / 8 | no | 5\r\n"
                             "2001:db8::1 - 2001:db8::9 | YES | 7\r\n";
    fake::Script script = load_script(
        {{"10.0.0.1-10.0.0.9", rule_show("10.0.0.1-10.0.0.9", "  maxConnections = 3\r\n  peerTimeInterval = 60\r\n")},
         {"10.0.0.0/8", rule_show("10.0.0.0/8")},
         {"2001:db8::1-2001:db8::9", rule_show("2001:db8::1-2001:db8::9")}},
        rows, "192.168.0.0 / 16 | yes | 500\r\nfe80::1 - fe80::ff | no | 3\r\n[fe80::] / 10 | yes | 4\r\n"
              "10.0.0.1 - 10.0.0.2 | yes\r\n"); // an incomplete last row is not added
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Rules r{rules_load(c.s.get(), lsupport::listener_chain("1.2.3.4:110"))};
    ASSERT_NE(r.r, nullptr) << ::testing::PrintToString(support::error_messages());

    // ip_set is 1 for a start-end range and 0 for a network with its mask. The fields of the form
    // a rule does not use read as empty strings, not as null.
    struct Want {
        const char *range;
        int ip_set, enable, priority;
        const char *start, *network;
    } allow[] = {{"10.0.0.1-10.0.0.9", 1, 1, 10, "10.0.0.1", ""},
                 {"10.0.0.0/8", 0, 1, 10, "", "10.0.0.0"},
                 {"2001:db8::1-2001:db8::9", 1, 1, 10, "2001:db8::1", ""}};
    // The iterator stands on the first rule from the start and follows the order of the listing.
    // It is advanced at the end of each round and must report no value after the third rule.
    allow_rule_iterator *it = allow_rule_iterator_begin(r.r);
    for (const Want &w : allow) {
        SCOPED_TRACE(w.range);
        ASSERT_EQ(allow_rule_iterator_has_value(it), 1);
        allow_rule *rule = allow_rule_iterator_value(it);
        // Compares pointers: the iterator and the lookup hand out the same object, so a change
        // made through one is seen through the other.
        EXPECT_EQ(rule, rules_allow_rule_get_by_ip_range(r.r, w.range));
        EXPECT_EQ(allow_rule_is_ip_set_form(rule), w.ip_set);
        EXPECT_EQ(allow_rule_enable_get(rule), w.enable);
        EXPECT_EQ(allow_rule_priority_get(rule), w.priority);
        EXPECT_STREQ(allow_rule_start_ip_get(rule), w.start);
        EXPECT_STREQ(allow_rule_network_get(rule), w.network);
        // The text is newly allocated for the caller, who has to free it, unlike the strings from
        // the getters above.
        char *text = allow_rule_range(rule);
        EXPECT_STREQ(text, w.range);
        free(text);
        allow_rule_iterator_next(it);
    }
    EXPECT_EQ(allow_rule_iterator_has_value(it), 0);
    allow_rule_iterator_destroy(it);
    allow_rule *first = rules_allow_rule_get_by_ip_range(r.r, "10.0.0.1-10.0.0.9");
    EXPECT_EQ(allow_rule_maxConnections_get(first), 3);
    EXPECT_EQ(allow_rule_peerTimeInterval_get(first), 60);
    // The other separator is another rule.
    EXPECT_EQ(rules_allow_rule_get_by_ip_range(r.r, "10.0.0.1/10.0.0.9"), nullptr);
    EXPECT_EQ(rules_allow_rule_get_by_ip_range(r.r, "10.0.0.0-8"), nullptr);

    // Deny rules get no UPDATE and SHOW of their own, so enable and priority come straight from
    // the row, here yes and 500.
    deny_rule *net = rules_deny_rule_get_by_ip_range(r.r, "192.168.0.0/16");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(deny_rule_enable_get(net), 1);
    EXPECT_EQ(deny_rule_priority_get(net), 500);
    EXPECT_STREQ(deny_rule_netmask_get(net), "16");
    EXPECT_STREQ(deny_rule_end_ip_get(net), "");
    deny_rule *v6 = rules_deny_rule_get_by_ip_range(r.r, "fe80::1-fe80::ff");
    ASSERT_NE(v6, nullptr);
    EXPECT_EQ(deny_rule_enable_get(v6), 0);
    EXPECT_EQ(deny_rule_is_ip_set_form(v6), 1);
    // The brackets stay part of the address, so the rule is found under its bracketed text.
    deny_rule *bracketed = rules_deny_rule_get_by_ip_range(r.r, "[fe80::]/10");
    ASSERT_NE(bracketed, nullptr);
    EXPECT_EQ(deny_rule_priority_get(bracketed), 4);
    EXPECT_EQ(rules_deny_rule_get_by_ip_range(r.r, "10.0.0.1-10.0.0.2"), nullptr);
    // Matching the whole string also proves that nothing beyond the load was sent, such as a
    // read-back of a deny rule.
    EXPECT_EQ(c.sent_after_login(), load_bytes({"10.0.0.1-10.0.0.9", "10.0.0.0/8", "2001:db8::1-2001:db8::9"}));
    EXPECT_EQ(c.server.failure(), "");
}

// A load is all or nothing: an error in the listing or in one rule's SHOW gives a null result,
// even though earlier steps succeeded. A setting name the loader does not know, here colour,
// counts as such an error and is named in the message.
TEST(RulesLoad, FailuresFreeEverythingAndSayWhy) {
    struct Case {
        const char *name;
        std::string allow_reply;
        std::string show_reply; // empty: no rule to read back
        const char *message;
    } cases[] = {
        {"error listing", fake::err("No such listener", kListener), "", "No such listener"},
        {"garbage before the table", "hello\r\n" + fake::ok(kListener), "", "Invalid response"},
        {"unknown key in a rule", allow_table("1.1.1.1 - 1.1.1.2 | yes | 1\r\n"),
         show("allowrule", "  ipSet = 1.1.1.1-1.1.1.2\r\n  colour = red\r\n", kRule), "Invalid response: colour"},
        {"error reading a rule", allow_table("1.1.1.1 - 1.1.1.2 | yes | 1\r\n"), fake::err("Gone", kRule), "Gone"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login().expect("CONFIG POP3\r\n").send(fake::ok(kPop3))
            .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kListener))
            .expect("LIST ALLOWRULES\r\n").send(k.allow_reply);
        // Without a SHOW reply the script stops at the listing, so a client that carried on after
        // the bad listing would meet no matching expectation.
        if (!k.show_reply.empty())
            script.expect("UPDATE AllowRule ipSet 1.1.1.1-1.1.1.2\r\n").send(fake::ok(kRule))
                .expect("SHOW\r\n").send(k.show_reply);
        Conversation c(script);
        ASSERT_TRUE(c.s);
        // Drops what opening the session may have logged, so the message found below has to come
        // from the load.
        errors_clear();
        // Counted after the session is open but before listener_chain() is called, so an equal
        // count afterwards covers the records of the chain as well as those of partly loaded
        // rules.
        int before = tvx_record_count();
        EXPECT_EQ(rules_load(c.s.get(), lsupport::listener_chain("1.2.3.4:110")), nullptr);
        EXPECT_EQ(tvx_record_count(), before);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
    }
}

TEST(RulesEdit, AddChangeRemoveAndTheSaveReplayInOrder) {
    fake::Script script = load_script({{"1.1.1.1-1.1.1.9", rule_show("1.1.1.1-1.1.1.9")},
                                       {"2.0.0.0/8", rule_show("2.0.0.0/8")},
                                       {"3.3.3.1-3.3.3.9", rule_show("3.3.3.1-3.3.3.9")}},
                                      "1.1.1.1 - 1.1.1.9 | yes | 10\r\n2.0.0.0 / 8 | yes | 10\r\n"
                                      "3.3.3.1 - 3.3.3.9 | yes | 10\r\n",
                                      "5.5.5.5 - 5.5.5.6 | yes | 10\r\n6.6.6.6 - 6.6.6.7 | yes | 10\r\n"
                                      "7.7.7.7 - 7.7.7.8 | yes | 10\r\n");
    // allow_rule_add: the ADD context at once, then SHOW.
    script.expect("ADD AllowRule ipSet 9.0.0.0/8\r\n").send(fake::ok(kRule))
        .expect("SHOW\r\n").send(rule_show("9.0.0.0/8", "  maxConnections = 100\r\n"))
        // The save: remove the first rule in the listener's context.
        .expect("BACK\r\n").send(fake::ok(kListener))
        .expect("REMOVE AllowRule ipSet 1.1.1.1-1.1.1.9\r\n").send(fake::ok(kListener))
        // The second, unchanged, is still entered and left.
        .expect("UPDATE AllowRule ipSet 2.0.0.0/8\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
        // The third: the new range first, then the settings in save order.
        .expect("UPDATE AllowRule ipSet 3.3.3.1-3.3.3.9\r\n").send(fake::ok(kRule))
        .expect("SET ipSet 3.3.3.1-3.3.3.20\r\n").send(fake::ok(kRule))
        .expect("SET enable no\r\n").send(fake::ok(kRule))
        .expect("SET timeInterval 30\r\n").send(fake::ok(kRule))
        .expect("SET maxIntervalConnections 4\r\n").send(fake::ok(kRule))
        .expect("SET peerMaxIntervalConnections 2\r\n").send(fake::ok(kRule))
        .expect("DONE\r\n").send(fake::ok(kListener))
        // The added rule enters its ADD context again and commits.
        .expect("ADD AllowRule ipSet 9.0.0.0/8\r\n").send(fake::ok(kRule))
        .expect("SET priority 1\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
        // Deny rules: removal, change, addition (defaults yes and 500).
        .expect("REMOVE DenyRule ipSet 5.5.5.5-5.5.5.6\r\n").send(fake::ok(kListener))
        .expect("UPDATE DenyRule ipSet 6.6.6.6-6.6.6.7 enable no priority 10\r\n").send(fake::ok(kListener))
        .expect("ADD DenyRule ipSet 8.0.0.0/8 enable yes priority 500\r\n").send(fake::ok(kListener))
        .expect("COMMIT\r\n").send(fake::ok(kPop3))
        // A second save: the rules known now are entered by their new keys.
        .expect("UPDATE listener address 1.2.3.4:110\r\n").send(fake::ok(kListener))
        .expect("UPDATE AllowRule ipSet 2.0.0.0/8\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
        .expect("UPDATE AllowRule ipSet 3.3.3.1-3.3.3.20\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
        .expect("UPDATE AllowRule ipSet 9.0.0.0/8\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
        .expect("COMMIT\r\n").send(fake::ok(kPop3));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Rules r{rules_load(c.s.get(), lsupport::listener_chain("1.2.3.4:110"))};
    ASSERT_NE(r.r, nullptr) << ::testing::PrintToString(support::error_messages());

    errors_clear();
    // The last argument picks the form, 1 for network and mask, 0 for start and end. The call
    // talks to the server at once, which is how maxConnections is already 100, and leaves the
    // session in the ADD context; that is why the save has to begin with BACK.
    allow_rule *added = allow_rule_add(r.r, c.s.get(), "9.0.0.0", "8", 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(allow_rule_maxConnections_get(added), 100);
    // The same range again is refused without an entry and without a word.
    EXPECT_EQ(allow_rule_add(r.r, c.s.get(), "9.0.0.0", "8", 1), nullptr);
    EXPECT_EQ(errors_count(), 0);
    // The range of a rule being added stays the one its ADD context has.
    EXPECT_EQ(allow_rule_netmask_set(added, "16"), -1);
    // Setters change the record alone; the value goes out as SET priority 1 when the save enters
    // the ADD context again.
    EXPECT_EQ(allow_rule_priority_set(added, 1), 0);

    allow_rule *first = rules_allow_rule_get_by_ip_range(r.r, "1.1.1.1-1.1.1.9");
    EXPECT_EQ(allow_rule_remove(r.r, first), 0);
    // Marked only: lookups still find it until the save.
    EXPECT_EQ(rules_allow_rule_get_by_ip_range(r.r, "1.1.1.1-1.1.1.9"), first);

    allow_rule *third = rules_allow_rule_get_by_ip_range(r.r, "3.3.3.1-3.3.3.9");
    EXPECT_EQ(allow_rule_network_set(third, "3.0.0.0"), -1); // the other form
    // The range goes unquoted into a command whose words are divided by blanks, so a value with a
    // blank in it is refused. Like the wrong form above, this gives -1 without adding an error
    // entry.
    EXPECT_EQ(allow_rule_end_ip_set(third, "3.3.3.2 0"), -1);
    EXPECT_EQ(errors_count(), 0);
    EXPECT_EQ(allow_rule_end_ip_set(third, "3.3.3.20"), 0);
    EXPECT_EQ(allow_rule_enable_set(third, 0), 0);
    EXPECT_EQ(allow_rule_timeInterval_set(third, 30), 0);
    EXPECT_EQ(allow_rule_maxIntervalConnections_set(third, 4), 0);
    EXPECT_EQ(allow_rule_peerMaxIntervalConnections_set(third, 2), 0);
    EXPECT_EQ(allow_rule_priority_set(third, 10), 0); // unchanged: not sent

    EXPECT_EQ(rules_deny_rule_remove_by_ip_range(r.r, "5.5.5.5-5.5.5.6"), 0);
    // A changed deny rule goes out as a single line with both settings, so priority 10 is sent
    // along although enable alone was changed.
    EXPECT_EQ(deny_rule_enable_set(rules_deny_rule_get_by_ip_range(r.r, "6.6.6.6-6.6.6.7"), 0), 0);
    // Takes no session, so unlike allow_rule_add() it sends nothing until the save.
    deny_rule *fresh = deny_rule_add(r.r, "8.0.0.0", "8", 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(deny_rule_add(r.r, "8.0.0.0", "8", 1), nullptr);
    // Added and removed before any save: gone at once, nothing sent.
    deny_rule *gone = deny_rule_add(r.r, "4.4.4.4", "4.4.4.5", 0);
    EXPECT_EQ(deny_rule_remove(r.r, gone), 0);
    EXPECT_EQ(rules_deny_rule_get_by_ip_range(r.r, "4.4.4.4-4.4.4.5"), nullptr);

    ASSERT_EQ(rules_save(r.r, c.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(rules_allow_rule_get_by_ip_range(r.r, "1.1.1.1-1.1.1.9"), nullptr);
    EXPECT_EQ(rules_deny_rule_get_by_ip_range(r.r, "5.5.5.5-5.5.5.6"), nullptr);
    // The first save dropped the removed rules and took the sent values as the known state, so
    // this one sends no SET and no deny command. COMMIT had left the listener, which is why it has
    // to be entered again.
    EXPECT_EQ(rules_save(r.r, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

TEST(RulesEdit, FailuresMidwayStopTheSaveAndKeepWhatIsLeft) {
    struct Case {
        const char *name;
        bool deny_fails; // else the allow rule's SET fails
    } cases[] = {{"refused SET inside an allow rule", false}, {"refused ADD of a deny rule", true}};
    // Both cases make the same edits, a new priority and a new deny rule, and differ in the step
    // the server refuses. Allow rules are saved before deny rules, which decides how far each save
    // gets.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = load_script({{"1.1.1.1-1.1.1.9", rule_show("1.1.1.1-1.1.1.9")}},
                                          "1.1.1.1 - 1.1.1.9 | yes | 10\r\n", "");
        script.expect("UPDATE AllowRule ipSet 1.1.1.1-1.1.1.9\r\n").send(fake::ok(kRule));
        if (!k.deny_fails) {
            // The rule is left with BACK instead of DONE. The save ends there, so neither the deny
            // rule's ADD nor a COMMIT is expected.
            script.expect("SET priority 3\r\n").send(fake::err("Bad priority", kRule))
                .expect("BACK\r\n").send(fake::ok(kListener));
        } else {
            // Here the allow rule is finished with DONE before the deny rule is refused. The save
            // then leaves the listener with BACK, and no COMMIT follows.
            script.expect("SET priority 3\r\n").send(fake::ok(kRule)).expect("DONE\r\n").send(fake::ok(kListener))
                .expect("ADD DenyRule ipSet 8.8.8.8-8.8.8.9 enable yes priority 500\r\n")
                .send(fake::err("Exists", kListener))
                .expect("BACK\r\n").send(fake::ok(kPop3));
        }
        Conversation c(script);
        ASSERT_TRUE(c.s);
        Rules r{rules_load(c.s.get(), lsupport::listener_chain("1.2.3.4:110"))};
        ASSERT_NE(r.r, nullptr);
        allow_rule *rule = rules_allow_rule_get_by_ip_range(r.r, "1.1.1.1-1.1.1.9");
        EXPECT_EQ(allow_rule_priority_set(rule, 3), 0);
        ASSERT_NE(deny_rule_add(r.r, "8.8.8.8", "8.8.8.9", 0), nullptr);
        EXPECT_EQ(rules_save(r.r, c.s.get()), -1);
        // A refused deny ADD drops the rule; a refused allow step keeps both.
        EXPECT_EQ(rules_deny_rule_get_by_ip_range(r.r, "8.8.8.8-8.8.8.9") != nullptr, !k.deny_fails);
        EXPECT_EQ(c.server.failure(), "");
        c.sent_after_login();
    }
}

TEST(RulesEdit, ArgumentsAndForeignRulesAreRefusedBeforeAnythingIsSent) {
    fake::Script script = load_script({}, "", "");
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Rules a{rules_load(c.s.get(), lsupport::listener_chain("1.2.3.4:110"))};
    // Made without a session or a load, as a second record whose rules are foreign to the first.
    Rules b{rules_create(lsupport::listener_chain("5.6.7.8:110"))};
    ASSERT_NE(a.r, nullptr);
    ASSERT_NE(b.r, nullptr);
    deny_rule *own = deny_rule_add(b.r, "1.1.1.1", "1.1.1.2", 0);
    ASSERT_NE(own, nullptr);
    errors_clear();
    struct Case {
        const char *name;
        const char *start, *end;
        // Text that is present but malformed is refused silently, while a missing part is logged
        // under the name of its field.
        const char *entry; // nullptr: refused without an entry
    } adds[] = {
        {"blank", "1.1.1.1 ", "1.1.1.2", nullptr},
        {"line end", "1.1.1.1", "1.1.1.2\r\nSAVE CONFIG", nullptr},
        {"missing start", nullptr, "1.1.1.2", "deny_rule_start_ip"},
        {"missing end", "1.1.1.1", nullptr, "deny_rule_end_ip"},
    };
    for (const Case &k : adds) {
        SCOPED_TRACE(k.name);
        errors_clear();
        EXPECT_EQ(deny_rule_add(a.r, k.start, k.end, 0), nullptr);
        EXPECT_EQ(allow_rule_add(a.r, c.s.get(), k.start, k.end, 0), nullptr);
        // The named entry is the one deny_rule_add() makes; for the silent cases the zero count
        // covers both calls.
        if (k.entry)
            EXPECT_TRUE(support::errors_mention(k.entry));
        else
            EXPECT_EQ(errors_count(), 0);
    }
    // A rule of another record is not removed through this one.
    EXPECT_EQ(deny_rule_remove(a.r, own), -1);
    EXPECT_EQ(rules_deny_rule_get_by_ip_range(b.r, "1.1.1.1-1.1.1.2"), own);
    EXPECT_EQ(rules_save(nullptr, c.s.get()), -1);
    EXPECT_EQ(rules_save(a.r, nullptr), -1);
    // On a null rule the numeric getter answers -1, which cannot be mistaken for yes or no, and
    // the text getter answers null.
    EXPECT_EQ(allow_rule_enable_get(nullptr), -1);
    EXPECT_EQ(allow_rule_start_ip_get(nullptr), nullptr);
    // The load is the whole of what was sent, so none of the refused calls reached the server. In
    // particular the text after the line end in the second case did not go out as a command of its
    // own.
    EXPECT_EQ(c.sent_after_login(), load_bytes({}));
}
