// The settings-record engine, proven on two small records described in
// tests/records/*.rec, against scripted conversations of the fake server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_inherit_rec_impl.h"
#include "probe_rec_impl.h"
#include "session_support.h"
#include "tavrix/services.h"

using support::Session;

namespace {

// Scripts use this prompt for replies given inside the entered context. Replies to COMMIT and BACK
// carry a different prompt, because the conversation has left the context by then.
const std::string kPrompt = "<pop3#> ";

// The "no title" case in the failure table builds its reply without this helper, since it needs
// the setting lines to come first.
std::string show_reply(const std::string &lines) { return support::show("pop3", lines, kPrompt); }

// LogType, loglevel and allowStartTLS differ in case from the logType, logLevel and allowStartTls
// sent on save, so a load from this reply proves that lookup ignores case. The quota line carries
// the inherited marker after its value, which must still read as 10.
const std::string kShow = show_reply("  LogType = \"file\"\r\n"
                                     "  loglevel = 3\r\n"
                                     "  allowStartTLS = yes\r\n"
                                     "  authTypes = PLAIN LOGIN\r\n"
                                     "  maxSize = 8589934592\r\n"
                                     "  banner = \"hello\"\r\n"
                                     "  version = \"7.4\"\r\n"
                                     "  newThing = 1\r\n"
                                     "  quota = 10 [inherited]\r\n"
                                     "  services = (pop3 imap)\r\n");

// A load sends the entering command and stays in the context, so the first save or reset after it
// does not enter again. The closing command goes out at the end of a successful save.
context_list *probe_chain(session *s) {
    return context_list_create_chain(session_context_get(s), CONTEXT_POP3, "CONFIG PROBE\r\n", "COMMIT\r\n");
}

// Frees the record even when a failed ASSERT returns early; a null pointer is accepted. Declare it
// after the Conversation so that the record goes before the session. Do not copy it, as both
// copies would destroy the same record.
struct Probe {
    probe *p = nullptr;
    ~Probe() { probe_destroy(p); }
};

using Conversation = support::Conversation;

} // namespace

TEST(RecordEngine, LoadFillsSettingsByKeyWhateverTheirCase) {
    fake::Script script;
    script.login().expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kShow);
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Probe r{probe_load(c.s.get(), probe_chain(c.s.get()))};
    // The streamed text is evaluated only when the assertion fails, so back() is not called after
    // a successful load, when the list may be empty.
    ASSERT_NE(r.p, nullptr) << support::error_messages().back();
    EXPECT_STREQ(probe_log_type_get(r.p), "file");
    EXPECT_EQ(probe_log_level_get(r.p), 3);
    EXPECT_EQ(probe_allow_start_tls_get(r.p), 1);
    EXPECT_STREQ(probe_auth_types_get(r.p), "PLAIN LOGIN");
    // 8589934592 is 2 to the power 33, so a value cut down to 32 bits would fail here.
    EXPECT_EQ(probe_max_size_get(r.p), 8589934592LL);
    EXPECT_STREQ(probe_banner_get(r.p), "hello");
    EXPECT_STREQ(probe_version_get(r.p), "7.4");
    EXPECT_EQ(probe_quota_get(r.p), 10);
    services *set = r.p->fields[PROBE_F_SERVICES].value.services;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(services_pop3_is_enable(set), 1);
    // The reply lists pop3 and imap; a service missing from the list reads as disabled.
    EXPECT_EQ(services_smtp_incoming_is_enable(set), 0);
    // Loading must not mark what it fills in, or the next save would send every setting back to
    // the server.
    for (int i = 0; i < PROBE_F_COUNT; i++)
        EXPECT_FALSE(field_is_dirty(&r.p->fields[i])) << i;
    // Without inheritance flags the marker is kept but not reported.
    EXPECT_EQ(probe_quota_is_inherited(r.p), -1);
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\n");
}

TEST(RecordEngine, LoadFailuresFreeTheRecordAndSayWhy) {
    // The reply answers SHOW, and the message must appear among the logged errors. The version
    // matters for newThing: the server at 7.4.1 has it, while at 5.2.0 a value for it makes the
    // whole load fail. In the last case the text starts with logType where a title is expected, so
    // the error names its first character, l.
    struct Case {
        const char *name;
        std::string reply;
        std::string version;
        const char *message;
    } cases[] = {
        {"unknown key", show_reply("  logType = \"x\"\r\n  colour = blue\r\n"), "7.4.1", "Invalid response: colour"},
        {"error reply", fake::err("Permission denied", kPrompt), "7.4.1", "Permission denied"},
        {"value of a disabled setting", show_reply("  newThing = 1\r\n"), "5.2.0 build 1",
         "Field 'newThing' is disabled"},
        {"empty numeric value", show_reply("  logLevel =\r\n"), "7.4.1", "Invalid argument: value"},
        {"no title", "logType = \"x\"\r\n" + fake::ok(kPrompt), "7.4.1", "Invalid response: l"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login("admin", "secret", k.version).expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt))
            .expect("SHOW\r\n").send(k.reply);
        Conversation c(script);
        ASSERT_TRUE(c.s);
        // Cleared after login and before the load, so that a message left by an earlier case
        // cannot satisfy the check below.
        errors_clear();
        // A failed load returns null and no partly filled record, so there is nothing for the
        // caller to destroy.
        EXPECT_EQ(probe_load(c.s.get(), probe_chain(c.s.get())), nullptr);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
    }
    EXPECT_EQ(probe_load(nullptr, nullptr), nullptr);
}

TEST(RecordEngine, SaveSendsChangedSettingsInTableOrderThenCommits) {
    fake::Script script;
    script.login().expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kShow);
    // The setters below run in another order, with banner first and logLevel last. The script
    // expects table order, so the order of the calls must not matter.
    for (const char *cmd : {"SET logLevel 7\r\n", "SET allowStartTls yes\r\n", "SET authTypes CRAM-MD5 PLAIN\r\n",
                            "SET maxSize 42\r\n"})
        script.expect(cmd).send(fake::ok(kPrompt));
    // A multi-line value goes out with ESET, and its text follows only after the server's
    // continuation reply. A lone dot ends the text, so the dot line inside the banner is sent
    // doubled, and the single dot after "last" closes it.
    script.expect("ESET banner\r\n").send(fake::continuation())
        .expect("line one\r\n..\r\nlast\r\n.\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok("<server#> "))
        // A second save with nothing changed enters again and commits.
        .expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("COMMIT\r\n").send(fake::ok("<#> "));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Probe r{probe_load(c.s.get(), probe_chain(c.s.get()))};
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(probe_banner_set(r.p, "line one\r\n.\r\nlast"), 0);
    EXPECT_EQ(probe_max_size_set(r.p, 42), 0);
    EXPECT_EQ(probe_auth_types_set(r.p, "CRAM-MD5 PLAIN"), 0);
    // The loaded value is 1, then becomes 0 and then 5. One SET is sent for the setting, carrying
    // the last value.
    EXPECT_EQ(probe_allow_start_tls_set(r.p, 0), 0);
    EXPECT_EQ(probe_allow_start_tls_set(r.p, 5), 0); // any non-zero value is sent as yes
    EXPECT_EQ(probe_log_type_set(r.p, "file"), 0);   // same value: not marked
    EXPECT_EQ(probe_log_level_set(r.p, 7), 0);
    EXPECT_EQ(probe_save(r.p, c.s.get()), 0);
    // The record keeps the 5 it was given; the conversion to yes happens only in the command.
    EXPECT_EQ(probe_allow_start_tls_get(r.p), 5);
    // The first COMMIT left the context, so this save has to enter it again even though no setting
    // is marked.
    EXPECT_EQ(probe_save(r.p, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\nSET logLevel 7\r\nSET allowStartTls yes\r\n"
                        "SET authTypes CRAM-MD5 PLAIN\r\nSET maxSize 42\r\nESET banner\r\n"
                        "line one\r\n..\r\nlast\r\n.\r\nCOMMIT\r\nCONFIG PROBE\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

// BACK discards what the server had accepted: a failed save keeps every mark.
TEST(RecordEngine, FailedSaveLeavesWithBackAndKeepsEveryMark) {
    fake::Script script;
    script.login().expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kShow)
        .expect("SET logType \"syslog\"\r\n").send(fake::ok(kPrompt))
        .expect("SET logLevel 9\r\n").send(fake::err("Value out of range", kPrompt))
        .expect("BACK\r\n").send(fake::ok("<server#> "))
        // The retry sends every change again.
        .expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt))
        .expect("SET logType \"syslog\"\r\n").send(fake::ok(kPrompt))
        .expect("SET logLevel 9\r\n").send(fake::ok(kPrompt))
        .expect("SET quota 5\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok("<#> "));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Probe r{probe_load(c.s.get(), probe_chain(c.s.get()))};
    ASSERT_NE(r.p, nullptr);
    probe_log_type_set(r.p, "syslog");
    probe_log_level_set(r.p, 9);
    probe_quota_set(r.p, 5);
    // The save stops at the refused logLevel, so quota is not sent, and BACK goes out in place of
    // COMMIT.
    EXPECT_EQ(probe_save(r.p, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Value out of range");
    // The server accepted logType, but BACK dropped it. Clearing its mark at that point would lose
    // the change on the retry.
    EXPECT_TRUE(field_is_dirty(&r.p->fields[PROBE_F_LOG_TYPE]));
    EXPECT_TRUE(field_is_dirty(&r.p->fields[PROBE_F_LOG_LEVEL]));
    EXPECT_TRUE(field_is_dirty(&r.p->fields[PROBE_F_QUOTA]));
    EXPECT_EQ(probe_save(r.p, c.s.get()), 0);
    for (int i = 0; i < PROBE_F_COUNT; i++)
        EXPECT_FALSE(field_is_dirty(&r.p->fields[i])) << i;
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\nSET logType \"syslog\"\r\nSET logLevel 9\r\nBACK\r\n"
                        "CONFIG PROBE\r\nSET logType \"syslog\"\r\nSET logLevel 9\r\nSET quota 5\r\nCOMMIT\r\n");
}

TEST(RecordEngine, ResetReadsTheSettingsBackInPlace) {
    fake::Script script;
    script.login().expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(kShow)
        .expect("RESET\r\n").send(fake::ok(kPrompt))
        .expect("SHOW\r\n").send(show_reply("  logLevel = 1\r\n  allowStartTls = NO\r\n  logType = \"\"\r\n"))
        .expect("START SERVICE\r\n").send(fake::ok(kPrompt))
        .expect("STOP SERVICE\r\n").send(fake::err("Service busy", kPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Probe r{probe_load(c.s.get(), probe_chain(c.s.get()))};
    ASSERT_NE(r.p, nullptr);
    // This unsaved 99 is not sent: the reset replaces it with the server's 1 and clears the mark.
    probe_log_level_set(r.p, 99);
    EXPECT_EQ(probe_reset(r.p, c.s.get()), 0);
    EXPECT_EQ(probe_log_level_get(r.p), 1);
    // The reply says NO in capitals, so boolean words are read whatever their case.
    EXPECT_EQ(probe_allow_start_tls_get(r.p), 0);
    // An empty quoted value is stored as an empty string, not as null.
    EXPECT_STREQ(probe_log_type_get(r.p), "");
    EXPECT_FALSE(field_is_dirty(&r.p->fields[PROBE_F_LOG_LEVEL]));
    EXPECT_EQ(start_probe_service(r.p, c.s.get()), 0);
    EXPECT_EQ(stop_probe_service(r.p, c.s.get()), -1);
    // Without a record the call fails before anything is sent, so the transcript below holds a
    // single STOP SERVICE.
    EXPECT_EQ(stop_probe_service(nullptr, c.s.get()), -1);
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\nRESET\r\nSHOW\r\nSTART SERVICE\r\nSTOP SERVICE\r\n");
}

TEST(RecordEngine, VersionGatedSettingIsDisabledOnAnOlderServer) {
    fake::Script script;
    script.login("admin", "secret", "5.2.0 build 7").expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt))
        .expect("SHOW\r\n").send(show_reply("  logLevel = 2\r\n  services = ()\r\n"))
        .expect("COMMIT\r\n").send(fake::ok("<#> "));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Probe r{probe_load(c.s.get(), probe_chain(c.s.get()))};
    ASSERT_NE(r.p, nullptr);
    errors_clear();
    // The getter of a disabled setting returns 0, which could also be a real value; the logged
    // error tells the two apart. A null record gives -1 instead.
    EXPECT_EQ(probe_new_thing_get(r.p), 0);
    EXPECT_TRUE(support::errors_mention("Invalid argument: field"));
    // The refused setter leaves no mark, so the save below has just COMMIT to send.
    EXPECT_EQ(probe_new_thing_set(r.p, 3), -1);
    EXPECT_TRUE(support::errors_mention("Field 'newThing' is disabled for the current object."));
    EXPECT_EQ(probe_save(r.p, c.s.get()), 0); // nothing of it is sent
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\nCOMMIT\r\n");
}

TEST(RecordEngine, NullRecordsAreNamedInTheirEntries) {
    errors_clear();
    EXPECT_EQ(probe_log_level_get(nullptr), -1);
    EXPECT_EQ(probe_log_type_get(nullptr), nullptr);
    EXPECT_EQ(probe_log_level_set(nullptr, 1), -1);
    EXPECT_EQ(probe_save(nullptr, nullptr), -1);
    EXPECT_EQ(probe_reset(nullptr, nullptr), -1);
    EXPECT_EQ(probe_quota_inherit(nullptr, nullptr), -1);
    probe_destroy(nullptr);
    // The whole list is compared, order included, so a check that starts or stops logging changes
    // this test. Six calls above return a failure but five entries are expected, so not every
    // failure is logged.
    std::vector<std::string> want = {"Invalid argument: probe", "Invalid argument: probe", "Invalid argument: probe",
                                     "Invalid argument: probe", "Invalid argument: session"};
    EXPECT_EQ(support::error_messages(), want);
}

TEST(RecordEngine, InheritResetsOneSettingAndReadsItBack) {
    const std::string show = show_reply("  limit = 5\r\n  note = \"mine\"\r\n");
    fake::Script script;
    // Inheriting acts on the server at once: it resets the one setting, reads that setting alone
    // and commits, with no separate save. The reply to SHOW ATTR has no title line, unlike the
    // reply to SHOW.
    script.login().expect("CONFIG PROBE\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show)
        .expect("RESET limit\r\n").send(fake::ok(kPrompt))
        .expect("SHOW ATTR limit\r\n").send("limit = 20 [inherited]\r\n" + fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok("<#> "));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    probe_inherit *r = probe_inherit_load(c.s.get(), probe_chain(c.s.get()));
    ASSERT_NE(r, nullptr);
    // An unquoted value reads as inherited in this record; a quoted one does not.
    EXPECT_EQ(probe_inherit_limit_is_inherited(r), 1);
    EXPECT_EQ(probe_inherit_note_is_inherited(r), 0);
    // The 6 marks the setting as changed but is not sent; inheriting drops it and takes the
    // server's 20.
    EXPECT_EQ(probe_inherit_limit_set(r, 6), 0);
    EXPECT_EQ(probe_inherit_limit_is_inherited(r), 0); // a setter clears the mark
    EXPECT_EQ(probe_inherit_limit_inherit(r, c.s.get()), 0);
    EXPECT_EQ(probe_inherit_limit_get(r), 20);
    EXPECT_EQ(probe_inherit_limit_is_inherited(r), 1);
    // After inheriting, the setting counts as reset and not as changed, so the two marks must be
    // kept apart.
    EXPECT_TRUE(field_is_reseted(&r->fields[PROBE_INHERIT_F_LIMIT]));
    EXPECT_FALSE(field_is_dirty(&r->fields[PROBE_INHERIT_F_LIMIT]));
    // The Probe holder is for the other record type, so this one is freed by hand. The checks
    // after the load are all EXPECT, which do not return early, so this line is reached.
    probe_inherit_destroy(r);
    EXPECT_EQ(c.sent_after_login(), "CONFIG PROBE\r\nSHOW\r\nRESET limit\r\nSHOW ATTR limit\r\nCOMMIT\r\n");
}
