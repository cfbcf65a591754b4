// The wider options of the settings-record engine, proven on the records
// described in tests/records/probe_wide.rec and probe_all.rec against
// scripted conversations: the exact bytes, the values and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake/model.h"
#include "probe_all_rec_impl.h"
#include "probe_inherit_rec_impl.h"
#include "probe_rec_impl.h"
#include "probe_wide_rec_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/services.h"

using support::Session;

namespace {

const std::string kAccount = "<account#> ";
const std::string kDomainPrompt = "<domain#> ";
const std::string kEnterDomain = "UPDATE DOMAIN NAME 'example.com'\r\n";

std::string show(const std::string &lines, const std::string &prompt) { return support::show("account", lines, prompt); }

// The chain of a record below a domain, or below an account of it.
context_list *wide_chain(session *s, bool in_account) {
    context_list *chain =
        context_list_create_chain(session_context_get(s), CONTEXT_DOMAIN, kEnterDomain.c_str(), "COMMIT\r\n");
    if (in_account)
        context_list_append(chain, CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME p1\r\n", "COMMIT\r\n");
    return chain;
}

using Conversation = support::Conversation;

std::vector<std::string> aliases(probe_wide *r) {
    std::vector<std::string> out;
    probe_alias_iterator *it = probe_alias_iterator_begin(r);
    for (; probe_alias_iterator_has_value(it); probe_alias_iterator_next(it))
        out.push_back(probe_alias_name_get(probe_alias_iterator_value(it)));
    probe_alias_iterator_destroy(it);
    return out;
}

int queued(probe_wide *r) {
    int n = 0;
    probe_alias_command_iterator *it = probe_alias_command_iterator_begin(r);
    for (; probe_alias_command_iterator_has_value(it); probe_alias_command_iterator_next(it))
        n++;
    probe_alias_command_iterator_destroy(it);
    return n;
}

const std::string kWideShow = show("name = \"p1\"\r\nkind = silver\r\npassword = \"\"\r\nquota = 8589934592\r\n"
                                   "accountOnly = 1\r\nlevel = \"high\"\r\nservices = (pop3 cli imap)\r\n",
                                   kAccount);
const std::string kAliases = "The list of aliases for this account:\r\na1\r\n" + fake::ok(kAccount);

fake::Script &load_wide(fake::Script &script) {
    return script.expect(kEnterDomain).send(fake::ok(kDomainPrompt))
        .expect("UPDATE ACCOUNT NAME p1\r\n").send(fake::ok(kAccount))
        .expect("GET FIRST\r\n").send(fake::ok(kAccount))
        .expect("SHOW\r\n").send(kWideShow)
        .expect("LIST aliases\r\n").send(kAliases);
}

} // namespace

// One-word values, a SET key of its own, a 64-bit value given as a double,
// a narrowed services set, a queued alias, and the chain re-keyed by the
// committed name; the reset reads the aliases again and empties the queue.
TEST(RecordOptions, WideRecordSavesUnderItsKeysAndRekeysAfterTheCommit) {
    fake::Script script;
    script.login();
    load_wide(script)
        .expect("SET name \"p2\"\r\n").send(fake::ok(kAccount))
        .expect("SET kind gold\r\n").send(fake::ok(kAccount))
        .expect("SET passwd \"s3\"\r\n").send(fake::ok(kAccount))
        .expect("SET quota 5000000000\r\n").send(fake::ok(kAccount))
        .expect("SET services (pop3 imap webmail)\r\n").send(fake::ok(kAccount))
        .expect("ADD alias a2\r\n").send(fake::ok(kAccount))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        // Found under its new name from now on.
        .expect("UPDATE ACCOUNT NAME p2\r\n").send(fake::ok(kAccount))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE ACCOUNT NAME p2\r\n").send(fake::ok(kAccount))
        .expect("RESET\r\n").send(fake::ok(kAccount))
        .expect("SHOW\r\n").send(show("name = \"p2\"\r\nkind = bronze\r\nservices = (imap)\r\n", kAccount))
        .expect("LIST aliases\r\n").send("The list of aliases for this account:\r\nb1\r\nb2\r\n" + fake::ok(kAccount));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    probe_wide *r = probe_wide_load(c.s.get(), wide_chain(c.s.get(), true));
    ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(r->first_loads, 1);
    EXPECT_STREQ(probe_wide_kind_get(r), "silver");
    EXPECT_EQ(probe_wide_quota_get(r), 8589934592.0);
    EXPECT_EQ(aliases(r), std::vector<std::string>{"a1"});
    services *set = r->fields[PROBE_WIDE_F_SERVICES].value.services;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(services_cli_is_enable(set), -1); // narrowed away

    EXPECT_EQ(probe_wide_name_set(r, "p2"), 0);
    EXPECT_EQ(probe_wide_kind_set(r, "gold"), 0);
    EXPECT_EQ(probe_wide_password_set(r, "s3"), 0);
    EXPECT_EQ(probe_wide_quota_set(r, 5e9), 0);
    EXPECT_EQ(services_webmail_set_enable(set, 1), 0);
    EXPECT_EQ(probe_alias_add(r, "a2"), 0);
    EXPECT_EQ(probe_wide_save(r, c.s.get()), 0);
    EXPECT_EQ(queued(r), 0);
    EXPECT_EQ(probe_wide_save(r, c.s.get()), 0);

    EXPECT_EQ(probe_alias_add(r, "a3"), 0);
    EXPECT_EQ(probe_wide_reset(r, c.s.get()), 0);
    EXPECT_STREQ(probe_wide_kind_get(r), "bronze");
    EXPECT_EQ(aliases(r), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(queued(r), 0);
    // The set read back is the one the record held: a handle stays valid.
    EXPECT_EQ(r->fields[PROBE_WIDE_F_SERVICES].value.services, set);
    EXPECT_EQ(services_imap_is_enable(set), 1);
    EXPECT_EQ(services_pop3_is_enable(set), 0);
    EXPECT_EQ(probe_wide_destroy(r), 0);
    EXPECT_EQ(c.sent_after_login(), kEnterDomain + "UPDATE ACCOUNT NAME p1\r\nGET FIRST\r\nSHOW\r\nLIST aliases\r\n"
                        "SET name \"p2\"\r\nSET kind gold\r\nSET passwd \"s3\"\r\nSET quota 5000000000\r\n"
                        "SET services (pop3 imap webmail)\r\nADD alias a2\r\nCOMMIT\r\n"
                        "UPDATE ACCOUNT NAME p2\r\nCOMMIT\r\n"
                        "UPDATE ACCOUNT NAME p2\r\nRESET\r\nSHOW\r\nLIST aliases\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

// A conversation that has loaded the wide record below the account.
struct Loaded {
    fake::Script script;
    std::unique_ptr<Conversation> c;
    probe_wide *r = nullptr;
    Loaded() {
        script.login();
        load_wide(script);
        c = std::make_unique<Conversation>(script);
        if (c->s)
            r = probe_wide_load(c->s.get(), wide_chain(c->s.get(), true));
    }
};

// Values are checked when they are set: a refused value leaves the setting
// as it was and nothing is sent for it.
TEST(RecordOptions, RefusedValuesKeepTheSetting) {
    Loaded loaded;
    probe_wide *r = loaded.r;
    ASSERT_NE(r, nullptr);
    const char *words[] = {"two words", "tab\there", "quote\"", "line\r\nSET x"};
    for (const char *w : words) {
        errors_clear();
        EXPECT_EQ(probe_wide_kind_set(r, w), -1) << w;
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: kind"});
    }
    EXPECT_STREQ(probe_wide_kind_get(r), "silver");
    const double refused[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 9223372036854775808.0, 1e19, -1e19};
    for (double v : refused) {
        errors_clear();
        EXPECT_EQ(probe_wide_quota_set(r, v), -1) << v;
        EXPECT_TRUE(support::errors_mention("Invalid argument: value"));
        EXPECT_EQ(probe_wide_quota_get(r), 8589934592.0);
    }
    EXPECT_EQ(probe_wide_quota_set(r, -9223372036854775808.0), 0);
    EXPECT_EQ(r->fields[PROBE_WIDE_F_QUOTA].value.ll, std::numeric_limits<long long>::min());
    EXPECT_EQ(probe_alias_add(r, "a b"), -1);
    EXPECT_EQ(queued(r), 0);
    probe_wide_destroy(r);
}

// The destroy function frees only a record of its own type that nothing
// else holds.
TEST(RecordOptions, CheckedDestroyRefusesWhatItDoesNotOwn) {
    Loaded loaded;
    probe_wide *r = loaded.r;
    ASSERT_NE(r, nullptr);
    errors_clear();
    EXPECT_EQ(probe_wide_destroy(nullptr), -1);
    rec_lend(r);
    EXPECT_EQ(probe_wide_destroy(r), -1);
    EXPECT_TRUE(tvx_record_alive_as(r, "probe_wide"));
    probe *other = static_cast<probe *>(rec_new(&probe_desc, 7));
    EXPECT_EQ(probe_wide_destroy(reinterpret_cast<probe_wide *>(other)), -1);
    EXPECT_TRUE(tvx_record_alive_as(other, "probe"));
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: probe_wide", "Invalid argument: probe_wide"}));
    probe_destroy(other);
    r->head.lent = 0;
    EXPECT_EQ(probe_wide_destroy(r), 0);
    EXPECT_FALSE(tvx_record_alive(r));
}

// Which settings a record has depends on where it lives: the kinds of the
// contexts of its chain.  Two settings gated apart share one key.
TEST(RecordOptions, SettingsGatedByTheKindsOfTheChain) {
    struct Case {
        const char *name;
        bool in_account;
        std::string show_lines;
        bool loads;
        const char *entry; // for a failed load
    } cases[] = {
        {"below the domain: the number", false, "level = 3\r\n", true, ""},
        {"below an account: the text", true, "level = \"high\"\r\naccountOnly = 2\r\n", true, ""},
        {"below the domain an account setting is disabled", false, "accountOnly = 2\r\n", false,
         "Field 'accountOnly' is disabled"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login().expect(kEnterDomain).send(fake::ok(kDomainPrompt));
        std::string prompt = kDomainPrompt;
        if (k.in_account) {
            script.expect("UPDATE ACCOUNT NAME p1\r\n").send(fake::ok(kAccount));
            prompt = kAccount;
        }
        script.expect("GET FIRST\r\n").send(fake::ok(prompt)).expect("SHOW\r\n").send(show(k.show_lines, prompt));
        if (k.loads)
            script.expect("LIST aliases\r\n").send("The list of aliases for this account:\r\n" + fake::ok(prompt));
        Conversation c(script);
        ASSERT_TRUE(c.s);
        errors_clear();
        probe_wide *r = probe_wide_load(c.s.get(), wide_chain(c.s.get(), k.in_account));
        if (!k.loads) {
            EXPECT_EQ(r, nullptr);
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
            continue;
        }
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
        if (k.in_account) {
            EXPECT_STREQ(probe_wide_account_level_get(r), "high");
            EXPECT_EQ(probe_wide_account_only_get(r), 2);
            EXPECT_EQ(probe_wide_domain_level_set(r, 1), -1);
        } else {
            EXPECT_EQ(probe_wide_domain_level_get(r), 3);
            EXPECT_EQ(probe_wide_account_level_set(r, "x"), -1);
            EXPECT_EQ(probe_wide_account_only_set(r, 1), -1);
        }
        probe_wide_destroy(r);
        EXPECT_EQ(c.server.failure(), "");
    }
}

// A save that sends every setting and stays in its context after a refused
// SET (the staged SETs stay with it); a reset that reads a fresh record and
// swaps it in, keeping the services set a script holds.
TEST(RecordOptions, SaveAllStaysOnRefusalAndResetSwapsAFreshRecord) {
    const std::string prompt = "<pop3#> ";
    auto shown = [&](const std::string &lines) { return support::show("pop3", lines, prompt); };
    fake::Script script;
    script.login().expect("CONFIG PROBEALL\r\n").send(fake::ok(prompt))
        .expect("SHOW\r\n").send(shown("first = 1\r\nsecond = \"b\"\r\nservices = (pop3)\r\n"))
        .expect("SET first 1\r\n").send(fake::ok(prompt))
        .expect("SET second \"b\"\r\n").send(fake::err("Locked", prompt))
        .expect("SET first 1\r\n").send(fake::ok(prompt))
        .expect("SET second \"b\"\r\n").send(fake::ok(prompt))
        .expect("COMMIT\r\n").send(fake::ok())
        .expect("CONFIG PROBEALL\r\n").send(fake::ok(prompt))
        .expect("RESET\r\n").send(fake::ok(prompt))
        .expect("SHOW\r\n").send(shown("first = 7\r\nsecond = \"z\"\r\nservices = (imap)\r\n"));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    context_list *chain =
        context_list_create_chain(session_context_get(c.s.get()), CONTEXT_SERVICE, "CONFIG PROBEALL\r\n", "COMMIT\r\n");
    probe_all *r = probe_all_load(c.s.get(), chain);
    ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(probe_all_save(r, c.s.get()), -1);
    EXPECT_EQ(support::describe(c.s->current_context),
              (std::vector<std::string>{"1:", "35:CONFIG PROBEALL\r\n"})); // still inside
    EXPECT_EQ(probe_all_save(r, c.s.get()), 0);
    services *held = services_lend(r->fields[PROBE_ALL_F_SERVICES].value.services);
    EXPECT_EQ(probe_all_reset(r, c.s.get()), 0);
    EXPECT_EQ(probe_all_first_get(r), 7);
    EXPECT_STREQ(probe_all_second_get(r), "z");
    EXPECT_EQ(r->fields[PROBE_ALL_F_SERVICES].value.services, held);
    EXPECT_EQ(services_imap_is_enable(held), 1);
    EXPECT_EQ(services_pop3_is_enable(held), 0);
    EXPECT_EQ(support::describe(r->head.chain), (std::vector<std::string>{"1:", "35:CONFIG PROBEALL\r\n"}));
    probe_all_destroy(r);
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBEALL\r\nSHOW\r\nSET first 1\r\nSET second \"b\"\r\nSET first 1\r\n"
                        "SET second \"b\"\r\nCOMMIT\r\nCONFIG PROBEALL\r\nRESET\r\nSHOW\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

// Inheritance against the model: "RESET <key>" brings the inherited value
// back, "SHOW ATTR <key>" reads it with its mark, and the leave command
// applies it; both ways of showing inherited values read alike.
TEST(RecordOptions, InheritBringsTheInheritedValueBackInTheModel) {
    for (bool bare : {true, false}) {
        SCOPED_TRACE(bare ? "bare inherited values" : "inherited marks");
        fake::Model model;
        fake::ContextRule rule;
        rule.pattern = R"(CONFIG\s+PROBE)";
        rule.prompt = "limits";
        rule.key = "probe";
        rule.parent = "";
        rule.title = "general parameters for the limits context:";
        model.add_context(rule);
        fake::Settings &stored = model.context("probe");
        stored.set("limit", "5");
        stored.set("note", "mine");
        fake::Settings above;
        above.set("limit", "20", false);
        above.set("note", "theirs");
        model.add_inheritance("probe", above, bare);
        fake::Server server;
        server.set_model(&model);
        Session s = support::open(server);
        ASSERT_TRUE(s);
        auto chain = [&] {
            return context_list_create_chain(session_context_get(s.get()), CONTEXT_SERVICE, "CONFIG PROBE\r\n",
                                             "COMMIT\r\n");
        };
        probe_inherit *r = probe_inherit_load(s.get(), chain());
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(probe_inherit_limit_get(r), 5);
        EXPECT_EQ(probe_inherit_limit_is_inherited(r), 0);
        model.clear_log();
        EXPECT_EQ(probe_inherit_limit_inherit(r, s.get()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(probe_inherit_limit_get(r), 20);
        EXPECT_EQ(probe_inherit_limit_is_inherited(r), 1);
        EXPECT_EQ(model.received(), "RESET limit\r\nSHOW ATTR limit\r\nCOMMIT\r\n");
        EXPECT_EQ(model.context("probe").get("limit"), "20");
        probe_inherit_destroy(r);
        // Read again, the value is the inherited one and says so.
        r = probe_inherit_load(s.get(), chain());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(probe_inherit_limit_is_inherited(r), 1);
        EXPECT_EQ(probe_inherit_note_is_inherited(r), 0);
        EXPECT_STREQ(probe_inherit_note_get(r), "mine");
        // Set to the value it inherits, the setting becomes the level's own:
        // it counts as changed, and the save makes the server stop inheriting.
        ASSERT_EQ(probe_inherit_limit_set(r, 20), 0);
        EXPECT_EQ(probe_inherit_limit_is_inherited(r), 0);
        model.clear_log();
        ASSERT_EQ(probe_inherit_save(r, s.get()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(model.received(), "SET limit 20\r\nCOMMIT\r\n");
        ASSERT_TRUE(model.context("probe").has("limit"));
        EXPECT_FALSE(model.context("probe").find("limit")->inherited);
        probe_inherit_destroy(r);
    }
}
