// The records below a domain that follow the settings-record template: the
// password rules and the migration defaults, reached through the domain's
// getters, against scripted conversations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/domain_impl.h"
#include "migration_data_rec_impl.h"
#include "session_support.h"
#include "spe_rec_impl.h"
#include "tavrix/alive.h"
#include "tavrix/domain.h"

using support::Session;

namespace {

const std::string kDomainPrompt = "<domain#> ";
const std::string kPrompt = "<spe#> ";
const std::string kEnter = "UPDATE DOMAIN NAME 'example.com'\r\n";
// What loading example.com sends after the login: enter the context, show it, list the aliases.
// Tests put it in front of their own expected bytes, because sent_after_login also holds the load.
const std::string kLoadDomain = kEnter + "SHOW\r\nLIST aliases\r\n";

// Makes a complete SHOW reply: the title, the given setting lines, then the +OK answer with the
// SPE prompt. Each line passed in must bring its own \r\n.
std::string spe_show(const std::string &lines) {
    return "general parameters for the SPE context:\r\n" + lines + fake::ok(kPrompt);
}

// The keys are deliberately spelled in other cases than the SET commands use ("maximumlength"
// here, "SET maximumLength" in a save), and quoted and unquoted values are mixed, so one reply
// covers key matching and inheritance.
const std::string kSpe = spe_show("  enable = no\r\n"
                                  "  MinimumLength = 8\r\n"
                                  "  maximumlength = 64 [explicit]\r\n"
                                  "  requiredCharacters = \"aA1\"\r\n");

// Logs in and loads example.com (no settings, no aliases).
fake::Script with_domain() {
    // The replies end at the domain prompt with the domain context still open, so a test goes
    // straight on with CONFIG SPE or CONFIG MIGRATIONDATA on the returned script.
    fake::Script s;
    s.login().expect(kEnter).send(fake::ok(kDomainPrompt)).expect("SHOW\r\n")
        .send("general parameters for the domain: example.com:\r\n" + fake::ok(kDomainPrompt))
        .expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\n" + fake::ok(kDomainPrompt));
    return s;
}

// The domain example.com loaded after the login.
struct Conversation : support::Conversation {
    // Stays NULL when the session did not open or the domain did not load, so tests assert on it
    // before using it.
    domain *d = nullptr;
    // The base opens the session from the script first; the domain can be loaded only after that,
    // since loading it is the next exchange of the script.
    explicit Conversation(const fake::Script &script) : support::Conversation(script) {
        if (s)
            d = session_update_domain(s.get(), "example.com");
    }
    // This body runs before the base class is torn down, so the domain goes while the session
    // still exists.
    ~Conversation() { domain_destroy(d); }
};

// Owns a record for the length of a test. Declared after the Conversation, it is destroyed before
// the domain and the session it came from.
struct Spe {
    spe *p = nullptr;
    ~Spe() { spe_destroy(p); }
};

} // namespace

TEST(PasswordRules, LoadReadsByKeyWhateverTheCase) {
    fake::Script s = with_domain();
    s.expect("CONFIG SPE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kSpe);
    Conversation c(s);
    ASSERT_NE(c.d, nullptr);
    // The session is still in the domain's context from the load, so CONFIG SPE goes out without
    // entering the domain again.
    Spe r{domain_spe_get(c.d, c.s.get())};
    ASSERT_NE(r.p, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(spe_enabled_get(r.p), 0);
    EXPECT_EQ(spe_minimum_length_get(r.p), 8);
    EXPECT_EQ(spe_maximum_length_get(r.p), 64);
    EXPECT_STREQ(spe_required_chars_get(r.p), "aA1");
    // Values shown without quotes come from the level above.
    EXPECT_TRUE(field_is_inherited(&r.p->fields[SPE_F_MINIMUM_LENGTH]));
    EXPECT_FALSE(field_is_inherited(&r.p->fields[SPE_F_REQUIRED_CHARS]));
    // Reading values must not mark them as changed, or the next save would send the server its own
    // settings back.
    for (int i = 0; i < SPE_F_COUNT; i++)
        EXPECT_FALSE(field_is_dirty(&r.p->fields[i])) << i;
    EXPECT_EQ(c.sent_after_login(), kLoadDomain + "CONFIG SPE\r\nSHOW\r\n");
}

TEST(PasswordRules, LoadFailuresGiveNullAndSayWhy) {
    // One row per SHOW reply. The message is expected in every row; loads tells whether a record
    // comes back all the same, as in the last row, where the stray mark is reported and "enable =
    // yes" is still read.
    struct Case {
        const char *name;
        std::string reply;
        const char *message;
        bool loads;
    } cases[] = {
        {"unknown key", spe_show("  enable = yes\r\n  colour = \"red\"\r\n"), "Invalid response: colour", false},
        {"refused", fake::err("No such context", kPrompt), "No such context", false},
        {"integer without a value", spe_show("  minimumLength =\r\n"), "Invalid argument: value", false},
        {"boolean without a value", spe_show("  enable =\r\n"), "Invalid argument: value", false},
        // A mark before any setting is out of place but harmless.
        {"mark before a key", spe_show("  [inherited]\r\n  enable = yes\r\n"), "Invalid argument: field", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script s = with_domain();
        // CONFIG SPE succeeds even in the "refused" row: it is the SHOW that the server turns down
        // there.
        s.expect("CONFIG SPE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(k.reply);
        Conversation c(s);
        ASSERT_NE(c.d, nullptr);
        // Counted once the domain exists and before the getter runs, so an equal count afterwards
        // means the half-read record was freed.
        int alive = tvx_record_count();
        // Without this, a message left by an earlier row could satisfy the check below.
        errors_clear();
        Spe r{domain_spe_get(c.d, c.s.get())};
        EXPECT_EQ(r.p != nullptr, k.loads);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
        // A record that loaded is still held by r at this point, so the count is compared for
        // failures only.
        if (!k.loads) {
            EXPECT_EQ(tvx_record_count(), alive);
        }
    }
}

TEST(PasswordRules, EmptyValueClearsAString) {
    fake::Script s = with_domain();
    s.expect("CONFIG SPE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(spe_show("  requiredCharacters =\r\n"));
    Conversation c(s);
    ASSERT_NE(c.d, nullptr);
    Spe r{domain_spe_get(c.d, c.s.get())};
    ASSERT_NE(r.p, nullptr);
    // An empty value makes a string NULL, not "", whereas the same empty value for an integer or a
    // boolean fails the load.
    EXPECT_EQ(spe_required_chars_get(r.p), nullptr);
}

TEST(PasswordRules, SaveSendsChangesThenLeavesItselfAndTheDomain) {
    fake::Script s = with_domain();
    // The SETs are expected in the order of the record's fields, enable before maximumLength,
    // although the test changes maximumLength first. DONE leaves the password rules and COMMIT
    // leaves the domain.
    s.expect("CONFIG SPE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kSpe)
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("SET maximumLength 32\r\n").send(fake::ok(kPrompt))
        .expect("DONE\r\n").send(fake::ok(kDomainPrompt)).expect("COMMIT\r\n").send(fake::ok())
        // Nothing changed: both contexts are entered and left again.
        .expect(kEnter).send(fake::ok(kDomainPrompt)).expect("CONFIG SPE\r\n").send(fake::ok(kPrompt))
        .expect("DONE\r\n").send(fake::ok(kDomainPrompt)).expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_NE(c.d, nullptr);
    Spe r{domain_spe_get(c.d, c.s.get())};
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(spe_maximum_length_set(r.p, 32), 0);
    // Any nonzero value travels as "yes", yet the record keeps the number it was given: the getter
    // still returns 5 after the save.
    EXPECT_EQ(spe_enabled_set(r.p, 5), 0);
    EXPECT_EQ(spe_required_chars_set(r.p, "aA1"), 0); // the same text: not sent
    EXPECT_EQ(spe_save(r.p, c.s.get()), 0);
    EXPECT_EQ(spe_enabled_get(r.p), 5);
    // The first save cleared the marks, so no SET goes out. Its COMMIT also left the domain, which
    // is why this save must enter both contexts again.
    EXPECT_EQ(spe_save(r.p, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kLoadDomain + "CONFIG SPE\r\nSHOW\r\nSET enable yes\r\nSET maximumLength 32\r\nDONE\r\n"
                                      "COMMIT\r\n" + kEnter + "CONFIG SPE\r\nDONE\r\nCOMMIT\r\n");
}

TEST(PasswordRules, RefusedSettingLeavesWithBackAndKeepsTheRest) {
    fake::Script s = with_domain();
    // The first refusal ends the sending: requiredCharacters is changed too, but no SET for it is
    // expected. BACK replaces DONE as the way out.
    s.expect("CONFIG SPE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kSpe)
        .expect("SET minimumLength 99\r\n").send(fake::err("Value out of range", kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        // Leaving the password rules went well: the domain is left as after a save.
        .expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_NE(c.d, nullptr);
    Spe r{domain_spe_get(c.d, c.s.get())};
    ASSERT_NE(r.p, nullptr);
    spe_minimum_length_set(r.p, 99);
    spe_required_chars_set(r.p, "x");
    // The save reports the refusal even though the BACK and COMMIT after it succeed, and the last
    // error stays that of the refused SET.
    EXPECT_EQ(spe_save(r.p, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Value out of range");
    EXPECT_TRUE(field_is_dirty(&r.p->fields[SPE_F_MINIMUM_LENGTH])); // not accepted: sent again later
    EXPECT_TRUE(field_is_dirty(&r.p->fields[SPE_F_REQUIRED_CHARS]));
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kLoadDomain + "CONFIG SPE\r\nSHOW\r\nSET minimumLength 99\r\nBACK\r\nCOMMIT\r\n");
}

TEST(PasswordRules, AccessorsOfAMissingRecord) {
    errors_clear();
    // An integer getter answers -1 for a missing record and a string getter answers NULL.
    EXPECT_EQ(spe_enabled_get(nullptr), -1);
    EXPECT_EQ(spe_required_chars_get(nullptr), nullptr);
    EXPECT_EQ(spe_minimum_length_set(nullptr, 3), -1);
    EXPECT_EQ(spe_save(nullptr, nullptr), -1);
    EXPECT_EQ(migration_data_remote_imap_host_get(nullptr), nullptr);
    EXPECT_EQ(migration_data_save(nullptr, nullptr), -1);
    spe_destroy(nullptr);
    migration_data_destroy(nullptr);
    EXPECT_EQ(spe_load(nullptr, nullptr), nullptr);
    // Eight entries, in call order: one from each of the three accessors, two from spe_save
    // (record, then session), one from the host getter and two from migration_data_save. The two
    // destroy calls and spe_load add none.
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: spe", "Invalid argument: spe", "Invalid argument: spe",
                                        "Invalid argument: spe", "Invalid argument: session",
                                        "Invalid argument: migration_data", "Invalid argument: migration_data",
                                        "Invalid argument: session"}));
}

TEST(MigrationDefaults, SaveFollowsTheTableOrder) {
    fake::Script s = with_domain();
    s.expect("CONFIG MIGRATIONDATA\r\n").send(fake::ok("<migrationdata#> ")).expect("SHOW\r\n")
        .send("general parameters for the migrationdata context:\r\n"
              "  enable = yes\r\n  remoteImapHost = \"imap.old.org\"\r\n  remoteImapPort = 143\r\n"
              "  remoteSmtpHost = \"\"\r\n  remoteSmtpPort = 25\r\n  defaultAccountClassName = \"basic\"\r\n" +
              fake::ok("<migrationdata#> "))
        .expect("SET remoteImapHost \"imap.new.org\"\r\n").send(fake::ok("<migrationdata#> "))
        .expect("SET remoteImapPort 993\r\n").send(fake::ok("<migrationdata#> "))
        .expect("DONE\r\n").send(fake::ok(kDomainPrompt)).expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_NE(c.d, nullptr);
    // Held as a plain pointer, so the test frees it itself below, while the domain and the session
    // still exist.
    migration_data *m = domain_migration_data_get(c.d, c.s.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(migration_data_enable_get(m), 1);
    EXPECT_STREQ(migration_data_remote_imap_host_get(m), "imap.old.org");
    EXPECT_EQ(migration_data_remote_smtp_port_get(m), 25);
    EXPECT_STREQ(migration_data_default_account_class_name_get(m), "basic");
    // The port is set before the host, but the host must travel first: the order of the fields
    // decides, not the order of the calls.
    EXPECT_EQ(migration_data_remote_imap_port_set(m, 993), 0);
    EXPECT_EQ(migration_data_remote_imap_host_set(m, "imap.new.org"), 0);
    EXPECT_EQ(migration_data_save(m, c.s.get()), 0);
    migration_data_destroy(m);
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kLoadDomain + "CONFIG MIGRATIONDATA\r\nSHOW\r\nSET remoteImapHost \"imap.new.org\"\r\n"
                                      "SET remoteImapPort 993\r\nDONE\r\nCOMMIT\r\n");
}

// A domain whose chain ends in an ADD command waits to be added: the
// getters of the records below it refuse without sending anything.
TEST(DomainGetters, RefusedWhileTheDomainWaitsToBeAdded) {
    fake::Script s;
    // The script is written out here because the context is entered with ADD instead of the UPDATE
    // that with_domain() expects.
    s.login().expect("ADD DOMAIN NAME new.org\r\n").send(fake::ok(kDomainPrompt)).expect("SHOW\r\n")
        .send("general parameters for the domain: new.org:\r\n" + fake::ok(kDomainPrompt))
        .expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\n" + fake::ok(kDomainPrompt));
    // Declared before the session, so the session is closed before the server goes away.
    fake::Server server;
    server.play(s);
    Session sess = support::open(server, 1000);
    ASSERT_TRUE(sess);
    // Hangs a domain context below the session's own one, with the command that enters it and the
    // one that leaves it. The ADD command is what makes the getters refuse.
    context_list *chain = context_list_create_chain(session_context_get(sess.get()), CONTEXT_DOMAIN,
                                                    "ADD DOMAIN NAME new.org\r\n", "COMMIT\r\n");
    domain *d = domain_load(sess.get(), chain);
    ASSERT_NE(d, nullptr);
    // Runs the same checks on both getters; the casts give the two results of the conditional a
    // common type.
    for (int which = 0; which < 2; which++) {
        // Cleared in each pass because the whole list is compared: a second entry, or one left
        // from the first pass, would fail it.
        errors_clear();
        void *r = which ? static_cast<void *>(domain_migration_data_get(d, sess.get()))
                        : static_cast<void *>(domain_spe_get(d, sess.get()));
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(support::error_messages(),
                  std::vector<std::string>{"CLI command error: Operation not supported on object waiting to be added"});
    }
    domain_destroy(d);
    // Lets the server finish before its log is read, so that a late command would show up in the
    // comparison.
    server.wait_done(2000);
    std::string all = server.received();
    EXPECT_EQ(all.substr(support::login_bytes.size()), "ADD DOMAIN NAME new.org\r\nSHOW\r\nLIST aliases\r\n");
}
