// The server record (load, save, entry points, service switches, saving the
// configuration) and the POP3, IMAP and CLI service records, against
// scripted conversations of the fake server (exact bytes) and its model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli_rec_impl.h"
#include "fake/model.h"
#include "fake/model_server.h"
#include "imap_rec_impl.h"
#include "pop3_rec_impl.h"
#include "server/server_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"

namespace {

using support::Session;

// The prompt that the fake server shows in the server context. Services return to it after BACK or
// COMMIT.
const std::string kServerPrompt = "<server#> ";

// Builds a complete SHOW reply: title, the given setting lines, then the status with the prompt of
// the same context. Callers supply the indentation and line ends of their lines.
std::string show(const std::string &context, const std::string &lines) {
    return "general parameters for the " + context + " context:\r\n" + lines + fake::ok("<" + context + "#> ");
}

// Some keys are spelled differently from what a save sends: "SSLRandomFile" is saved as
// "sslRandomFile", and "MAXMIGRATIONTHREADS" as "maxMigrationThreads". The load must find them
// whatever their case, and the same goes for YES and no. The key "futureSetting" belongs to no
// field and has to be skipped.
std::string server_show(const std::string &services = "(pop3 smtpIncoming)") {
    return show("server", "  services = " + services + "\r\n"
                          "  SSLRandomFile = \"/var/random\"\r\n"
                          "  smtpFiltersFile = \"/etc/filters\"\r\n"
                          "  primaryDomain = \"example.com\"\r\n"
                          "  enableIOSynchronization = YES\r\n"
                          "  defaultTimeZone = \"Europe/Paris\"\r\n"
                          "  defaultLanguage = \"en\"\r\n"
                          "  serverName = \"mail.example.com\"\r\n"
                          "  futureSetting = \"not in the table\"\r\n"
                          "  serverDataLocation = \"/var/lib/quorel\"\r\n"
                          "  maxIndexingThreads = 4\r\n"
                          "  sendStatisticsEmail = no\r\n"
                          "  postmasterStatisticsEmailAddress = \"pm@example.com\"\r\n"
                          "  MAXMIGRATIONTHREADS = 2\r\n");
}

// Holds a value for each kind of field: quoted text, empty text, numbers, booleans in mixed case,
// and the two lists of authentication types, which stand without quotes and may contain blanks.
const std::string kPop3Show = show("pop3", "  logType = \"file\"\r\n"
                                           "  logLevel = 3\r\n"
                                           "  logHost = \"\"\r\n"
                                           "  maxConnThreads = 100\r\n"
                                           "  minConnThreads = 5\r\n"
                                           "  maxErrors = 10\r\n"
                                           "  maxAuthErrors = 3\r\n"
                                           "  allowStartTLS = yes\r\n"
                                           "  secureConnAllowLogin = Yes\r\n"
                                           "  secureConnAuthTypes = PLAIN LOGIN\r\n"
                                           "  plainConnAllowLogin = no\r\n"
                                           "  plainConnAuthTypes = CRAM-MD5\r\n"
                                           "  userdbConnectorType = \"internal\"\r\n"
                                           "  userdbConnectorName = \"\"\r\n"
                                           "  greetingsText = \"POP3 ready\"\r\n");

// Lines only, without title and prompt, because they are shown under the imap title and, to
// provoke a refusal, under the pop3 title as well.
const std::string kImapLines = "  logType = \"syslog\"\r\n"
                               "  logLevel = 2\r\n"
                               "  allowStartTls = no\r\n"
                               "  greetingsText = \"IMAP ready\"\r\n"
                               "  imapIdEnabled = yes\r\n"
                               "  imapShowAllFolders = no\r\n";

// Includes maxAuthCommands, which the other two services do not show, and has no greeting, which
// lets a greeting serve as the foreign key for this record.
const std::string kCliShow = show("cli", "  logType = \"file\"\r\n"
                                         "  logLevel = 1\r\n"
                                         "  logHost = \"\"\r\n"
                                         "  maxConnThreads = 4\r\n"
                                         "  minConnThreads = 1\r\n"
                                         "  maxErrors = 5\r\n"
                                         "  maxAuthErrors = 2\r\n"
                                         "  maxAuthCommands = 20\r\n");

// The script of a session that loads the server record.
fake::Script server_script(const std::string &reply = server_show()) {
    // Ends after the SHOW, where the record is loaded. Tests append the commands they expect next;
    // the order counts, as the fake server plays the script step by step.
    fake::Script script;
    script.login().expect("CONFIG SERVER\r\n").send(fake::ok(kServerPrompt)).expect("SHOW\r\n").send(reply);
    return script;
}

using Conversation = support::Conversation;

// Frees the record when a test leaves early through an ASSERT. A null pointer is allowed, so a
// failed load needs no special care; a test that frees the record itself must set p to null.
struct ServerRecord {
    server *p = nullptr;
    ~ServerRecord() { server_destroy(p); }
};

// A dirty field is one whose value the next save would send. The tests use this to show that
// neither a load nor a finished save leaves changes behind.
bool any_dirty(const field *fields, int count) {
    for (int i = 0; i < count; i++)
        if (field_is_dirty(&fields[i]))
            return true;
    return false;
}

// The tests rely on starting with an empty list of error entries:
// NullServiceRecordsAreNamedInTheirEntries, for one, compares the whole list without clearing it
// first.
struct ServerTest : support::EntriesCleared {};

} // namespace

// Follows one load from the shown text to the getters. An unknown key is no error here, which
// differs from the service records: those refuse a key they do not have.
TEST_F(ServerTest, LoadFillsSettingsByKeyAndSkipsKeysTheTableLacks) {
    Conversation c(server_script());
    ASSERT_TRUE(c.s);
    ServerRecord r{session_config_server(c.s.get())};
    ASSERT_NE(r.p, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(server_ssl_random_file_get(r.p), "/var/random");
    EXPECT_STREQ(server_smtp_filters_file_get(r.p), "/etc/filters");
    EXPECT_STREQ(server_primary_domain_get(r.p), "example.com");
    EXPECT_EQ(server_enableIOSync_get(r.p), 1);
    EXPECT_STREQ(server_default_time_zone_get(r.p), "Europe/Paris");
    EXPECT_STREQ(server_default_language_get(r.p), "en");
    EXPECT_STREQ(server_server_name_get(r.p), "mail.example.com");
    EXPECT_STREQ(server_server_data_loc_get(r.p), "/var/lib/quorel");
    EXPECT_EQ(server_max_indexing_threads_get(r.p), 4);
    EXPECT_EQ(server_send_statistics_email_get(r.p), 0);
    EXPECT_STREQ(server_postmaster_statistics_email_address_get(r.p), "pm@example.com");
    EXPECT_EQ(server_maxMigrationThreads_get(r.p), 2);
    // The set of services is reached through the server record and is not destroyed here; freeing
    // the record is the only cleanup.
    services *set = server_services_get(r.p);
    ASSERT_NE(set, nullptr);
    // The services line names pop3 and smtpIncoming. Those switches read as on, and a service that
    // is not named, such as imap, reads as off.
    EXPECT_EQ(services_pop3_is_enable(set), 1);
    EXPECT_EQ(services_smtp_incoming_is_enable(set), 1);
    EXPECT_EQ(services_imap_is_enable(set), 0);
    // Storing the values that the server showed must not count as a change, or the next save would
    // send the whole table back.
    EXPECT_FALSE(any_dirty(r.p->fields, SERVER_F_COUNT));
    EXPECT_EQ(r.p->permission_denied, 0);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    // Compares the exact bytes after the login, so an additional command would be noticed even if
    // the load succeeded.
    EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\n");
}

TEST_F(ServerTest, LoadKeepsWhatItReadWhenRefusedForLackOfPermissions) {
    // Separates the one refusal that still gives a record from the failures that give none. A null
    // entry means that the case does not look at the error list.
    struct Case {
        const char *name;
        std::string reply;
        bool record;       // a record comes back
        const char *entry; // an entry the load recorded
    } cases[] = {
        {"permissions",
         "general parameters for the server context:\r\n  serverName = \"partial\"\r\n" +
             fake::err("Insufficient permissions to view the settings", kServerPrompt),
         true, "Insufficient permissions"},
        {"another refusal", fake::err("Permission denied", kServerPrompt), false, "Permission denied"},
        {"an inheritance marker", show("server", "  serverName = \"x\" [inherited]\r\n"), false,
         "CLI command error"},
        {"no title", "serverName = \"x\"\r\n" + fake::ok(kServerPrompt), false, "Invalid response: s"},
        {"a services name too long", show("server", "  services = (" + std::string(101, 'a') + ")\r\n"), false,
         nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Without this an entry left by an earlier case could satisfy errors_mention and hide a
        // missing one.
        errors_clear();
        Conversation c(server_script(k.reply));
        ASSERT_TRUE(c.s);
        ServerRecord r{session_config_server(c.s.get())};
        EXPECT_EQ(r.p != nullptr, k.record);
        if (k.entry) {
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        }
        // Only the case about permissions returns a record, so these values are its own: the name
        // shown before the refusal is kept, settings that were never shown read as null, and
        // permission_denied tells the caller that the record is incomplete.
        if (r.p) {
            EXPECT_EQ(r.p->permission_denied, 1);
            EXPECT_STREQ(server_server_name_get(r.p), "partial");
            EXPECT_EQ(server_ssl_random_file_get(r.p), nullptr);
            EXPECT_EQ(server_services_get(r.p), nullptr);
            EXPECT_FALSE(any_dirty(r.p->fields, SERVER_F_COUNT));
        }
    }
}

// The setters run in a different order from the commands. The order on the wire comes from the
// table of fields, so the script can list the commands exactly. Settings that were not changed,
// such as smtpFiltersFile, must not appear.
TEST_F(ServerTest, SaveSendsChangedSettingsInTableOrderThenCommits) {
    fake::Script script = server_script();
    for (const char *cmd :
         {"SET services (smtpIncoming pop3 imap)\r\n", "SET sslRandomFile \"/dev/urandom\"\r\n",
          "SET enableIOSynchronization no\r\n", "SET defaultTimeZone \"UTC\"\r\n", "SET defaultLanguage \"de\"\r\n",
          "SET serverName \"mx.example.com\"\r\n", "SET serverDataLocation \"/srv/quorel\"\r\n",
          "SET maxIndexingThreads 8\r\n", "SET sendStatisticsEmail yes\r\n",
          "SET postmasterStatisticsEmailAddress \"stats@example.com\"\r\n", "SET maxMigrationThreads 6\r\n"})
        script.expect(cmd).send(fake::ok(kServerPrompt));
    // COMMIT follows the last SET and closes the server context, so the answer does not carry the
    // server prompt.
    script.expect("COMMIT\r\n").send(fake::ok());
    Conversation c(script);
    ASSERT_TRUE(c.s);
    ServerRecord r{session_config_server(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    // Set in another order than the table's, which is the order of the save.
    EXPECT_EQ(server_maxMigrationThreads_set(r.p, 6), 0);
    EXPECT_EQ(server_send_statistics_email_set(r.p, 3), 0); // any non-zero value is sent as yes
    EXPECT_EQ(server_max_indexing_threads_set(r.p, 8), 0);
    EXPECT_EQ(server_server_name_set(r.p, "mx.example.com"), 0);
    EXPECT_EQ(server_primary_domain_set(r.p, "example.com"), 0); // the same value: not sent
    EXPECT_EQ(server_postmaster_statistics_email_address_set(r.p, "stats@example.com"), 0);
    EXPECT_EQ(server_server_data_loc_set(r.p, "/srv/quorel"), 0);
    EXPECT_EQ(server_default_language_set(r.p, "de"), 0);
    EXPECT_EQ(server_default_time_zone_set(r.p, "UTC"), 0);
    EXPECT_EQ(server_enableIOSync_set(r.p, 0), 0);
    EXPECT_EQ(server_ssl_random_file_set(r.p, "/dev/urandom"), 0);
    // Changing one switch makes the whole list go out. It has an order of its own: the server
    // showed "(pop3 smtpIncoming)", and the save sends "(smtpIncoming pop3 imap)".
    EXPECT_EQ(services_imap_set_enable(server_services_get(r.p), 1), 0);
    EXPECT_EQ(server_save(r.p, c.s.get()), 0);
    // A finished save clears the marks, so saving again would not repeat these commands.
    EXPECT_FALSE(any_dirty(r.p->fields, SERVER_F_COUNT));
    // Only the wire form is reduced to yes or no; the record keeps the 3 that was set.
    EXPECT_EQ(server_send_statistics_email_get(r.p), 3);
    EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nSET services (smtpIncoming pop3 imap)\r\n"
                        "SET sslRandomFile \"/dev/urandom\"\r\nSET enableIOSynchronization no\r\n"
                        "SET defaultTimeZone \"UTC\"\r\nSET defaultLanguage \"de\"\r\n"
                        "SET serverName \"mx.example.com\"\r\nSET serverDataLocation \"/srv/quorel\"\r\n"
                        "SET maxIndexingThreads 8\r\nSET sendStatisticsEmail yes\r\n"
                        "SET postmasterStatisticsEmailAddress \"stats@example.com\"\r\n"
                        "SET maxMigrationThreads 6\r\nCOMMIT\r\n");
    // An empty text means that the fake server met nothing that its script did not expect.
    EXPECT_EQ(c.server.failure(), "");
}

// A save that breaks off must leave the context with BACK instead of COMMIT. The cases differ in
// who refuses: the server, or the client before anything is sent.
TEST_F(ServerTest, FailedSaveLeavesWithBackAndReportsWhy) {
    // The exchange drives both the script and the expected bytes. last_error is what the server
    // answered; it is null when the refusal came from the client, because no error reply was
    // received then.
    struct Case {
        const char *name;
        const char *server_name;
        std::vector<std::pair<std::string, std::string>> exchange; // after the SHOW
        const char *last_error;
        const char *entry;
    } cases[] = {
        {"refused by the server", "mx.example.com",
         {{"SET defaultLanguage \"fr\"\r\n", fake::ok(kServerPrompt)},
          {"SET serverName \"mx.example.com\"\r\n", fake::err("Invalid server name", kServerPrompt)},
          {"BACK\r\n", fake::ok()}},
         "Invalid server name", "Invalid server name"},
        // A value holding the enclosing quote never reaches the wire: its
        // setter refuses it, and the save refuses one that got in otherwise
        // (a value the server showed).
        {"a quote in a quoted value", "mx\" DELETE",
         {{"SET defaultLanguage \"fr\"\r\n", fake::ok(kServerPrompt)}, {"BACK\r\n", fake::ok()}}, nullptr,
         "Invalid argument: value"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Script script = server_script();
        std::string want = "CONFIG SERVER\r\nSHOW\r\n";
        for (const auto &step : k.exchange) {
            script.expect(step.first).send(step.second);
            want += step.first;
        }
        Conversation c(script);
        ASSERT_TRUE(c.s);
        ServerRecord r{session_config_server(c.s.get())};
        ASSERT_NE(r.p, nullptr);
        // The language stands before the server name in the table, so this command goes out first
        // and shows that the save had begun when the failure came.
        server_default_language_set(r.p, "fr");
        // In the second case the setter refuses the quote, so the value is written straight into
        // the field to reach the check made by the save itself. In the first case the setter
        // succeeds and the branch is skipped.
        if (server_server_name_set(r.p, k.server_name) != 0) {
            ASSERT_EQ(field_string_set(&r.p->fields[SERVER_F_SERVER_NAME], k.server_name), 0);
        }
        server_max_indexing_threads_set(r.p, 9);
        EXPECT_EQ(server_save(r.p, c.s.get()), -1);
        if (k.last_error) {
            EXPECT_STREQ(session_lastErr(c.s.get()), k.last_error);
        } else {
            // The refusal never reached the server, so the session holds no server error; the
            // reason is in the error list alone.
            EXPECT_EQ(session_lastErr(c.s.get()), nullptr);
        }
        EXPECT_TRUE(support::errors_mention(k.entry));
        EXPECT_TRUE(field_is_dirty(&r.p->fields[SERVER_F_MAX_INDEXING_THREADS])); // never sent
        EXPECT_EQ(c.sent_after_login(), want);
    }
}

// Starting or stopping a service talks to the server at once, while the switch in the server
// record only changes in memory and goes out with the next server_save. Both effects are checked
// in one conversation.
TEST_F(ServerTest, StartAndStopSetTheSwitchThatTheNextSaveSends) {
    using Op = int (*)(server *, session *);
    // A null set covers two situations: the switch already had the wanted value, or the server
    // refused the command and the switch was left alone. For a change, stopping cli under "(cli
    // log)" leads to "SET services (log)".
    struct Case {
        const char *name;
        const char *services; // as the server shows them
        Op op;
        const char *enter;
        std::string service_show;
        const char *command;
        std::string reply;
        int result;
        const char *set; // the save's SET of the services, NULL: none
    } cases[] = {
        {"start pop3 while off", "(imap)", server_start_pop3_service, "CONFIG POP3\r\n", kPop3Show,
         "START SERVICE\r\n", fake::ok("<pop3#> "), 0, "SET services (pop3 imap)\r\n"},
        {"start pop3 while on", "(pop3 imap)", server_start_pop3_service, "CONFIG POP3\r\n", kPop3Show,
         "START SERVICE\r\n", fake::ok("<pop3#> "), 0, nullptr},
        {"stop imap", "(pop3 imap)", server_stop_imap_service, "CONFIG IMAP\r\n", show("imap", kImapLines),
         "STOP SERVICE\r\n", fake::ok("<imap#> "), 0, "SET services (pop3)\r\n"},
        {"start cli", "()", server_start_cli_service, "CONFIG CLI\r\n", kCliShow, "START SERVICE\r\n",
         fake::ok("<cli#> "), 0, "SET services (cli)\r\n"},
        {"stop cli", "(cli log)", server_stop_cli_service, "CONFIG CLI\r\n", kCliShow, "STOP SERVICE\r\n",
         fake::ok("<cli#> "), 0, "SET services (log)\r\n"},
        {"start imap refused", "(pop3)", server_start_imap_service, "CONFIG IMAP\r\n", show("imap", kImapLines),
         "START SERVICE\r\n", fake::err("Service cannot start", "<imap#> "), -1, nullptr},
        {"stop pop3 refused", "(pop3)", server_stop_pop3_service, "CONFIG POP3\r\n", kPop3Show,
         "STOP SERVICE\r\n", fake::err("Service busy", "<pop3#> "), -1, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = server_script(server_show(k.services));
        // The operation opens the service context, loads the service record, sends its command and
        // returns with BACK. BACK is expected after a refusal as well; otherwise the save that
        // follows would run in the context of the service.
        script.expect(k.enter).send(fake::ok("<svc#> ")).expect("SHOW\r\n").send(k.service_show)
            .expect(k.command).send(k.reply).expect("BACK\r\n").send(fake::ok(kServerPrompt));
        std::string want = std::string("CONFIG SERVER\r\nSHOW\r\n") + k.enter + "SHOW\r\n" + k.command + "BACK\r\n";
        // COMMIT is expected either way, so a save without changes still closes the context. Only
        // the SET depends on the switch.
        if (k.set) {
            script.expect(k.set).send(fake::ok(kServerPrompt));
            want += k.set;
        }
        script.expect("COMMIT\r\n").send(fake::ok());
        want += "COMMIT\r\n";
        Conversation c(script);
        ASSERT_TRUE(c.s);
        ServerRecord r{session_config_server(c.s.get())};
        ASSERT_NE(r.p, nullptr);
        // Taken after the server record is loaded, so the comparison below shows only what the
        // operation itself leaves behind.
        int alive = tvx_record_count();
        EXPECT_EQ(k.op(r.p, c.s.get()), k.result);
        EXPECT_EQ(tvx_record_count(), alive); // the service record is freed on every path
        // The save has to succeed after a refused operation too: the refusal belongs to the
        // service and does not spoil the server record.
        EXPECT_EQ(server_save(r.p, c.s.get()), 0);
        EXPECT_EQ(c.sent_after_login(), want);
        EXPECT_EQ(c.server.failure(), "");
    }
}

// Calls each entry point without its arguments. A refusal must come before any traffic, which the
// comparison of the sent bytes at the end confirms.
TEST_F(ServerTest, EntryPointsNeedTheServerAndTheSession) {
    Conversation c(server_script());
    ASSERT_TRUE(c.s);
    ServerRecord r{session_config_server(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    // Wraps the calls so that one loop can check them although their failure values differ: null
    // for those that return a record, -1 for those that return a status.
    const std::vector<std::pair<const char *, std::function<bool(server *, session *)>>> ops = {
        {"config pop3", [](server *v, session *s) { return server_config_pop3(v, s) == nullptr; }},
        {"config imap", [](server *v, session *s) { return server_config_imap(v, s) == nullptr; }},
        {"config cli", [](server *v, session *s) { return server_config_cli(v, s) == nullptr; }},
        {"start pop3", [](server *v, session *s) { return server_start_pop3_service(v, s) == -1; }},
        {"stop pop3", [](server *v, session *s) { return server_stop_pop3_service(v, s) == -1; }},
        {"start imap", [](server *v, session *s) { return server_start_imap_service(v, s) == -1; }},
        {"stop imap", [](server *v, session *s) { return server_stop_imap_service(v, s) == -1; }},
        {"start cli", [](server *v, session *s) { return server_start_cli_service(v, s) == -1; }},
        {"stop cli", [](server *v, session *s) { return server_stop_cli_service(v, s) == -1; }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        errors_clear();
        // With both arguments missing, both are reported, in the order of the parameters. The
        // check does not stop at the first.
        EXPECT_TRUE(op.second(nullptr, nullptr));
        EXPECT_EQ(support::error_messages(),
                  (std::vector<std::string>{"Invalid argument: server", "Invalid argument: session"}));
        errors_clear();
        // With a valid server only the session is named, which shows that the two checks do not
        // depend on each other.
        EXPECT_TRUE(op.second(r.p, nullptr));
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: session"});
    }
    errors_clear();
    EXPECT_EQ(session_config_server(nullptr), nullptr);
    EXPECT_EQ(server_destroy(nullptr), -1);
    EXPECT_EQ(server_services_get(nullptr), nullptr);
    EXPECT_EQ(server_save(nullptr, nullptr), -1);
    EXPECT_EQ(server_server_name_get(nullptr), nullptr);
    EXPECT_EQ(server_max_indexing_threads_set(nullptr, 1), -1);
    // Seven calls have run by now but the list below has six entries, so not every refusal is
    // recorded. Keep this in mind when adding a call: the list follows the order of the calls
    // without matching them one to one.
    EXPECT_EQ(server_config_file_get(nullptr, c.s.get()), nullptr);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: session", "Invalid argument: server",
                                        "Invalid argument: server", "Invalid argument: session",
                                        "Invalid argument: server", "Invalid argument: server"}));
    EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\n");
}

// The text given by the caller becomes part of a command line. It must arrive as it is, percent
// signs included, and must not be able to start a second command; a text with a line end is
// therefore refused before anything is sent.
TEST_F(ServerTest, SaveConfigCarriesTheTextAsAnArgument) {
    using Op = std::function<int(server *, session *)>;
    // Just too long for one command: 12 bytes for "SAVE CONFIG " plus 250 plus 2 for the line end
    // make 264, the number in the expected message, against a buffer of 256.
    const std::string long_text(250, 'x');
    // A null command means that the call has to fail on the client side. The script then has no
    // further step, and the expected bytes stop at the SHOW.
    struct Case {
        const char *name;
        Op op;
        const char *command; // NULL: nothing may be sent
        std::string reply;
        int result;
        const char *entry;
    } cases[] = {
        {"no text", [](server *v, session *s) { return server_save_config(v, s, nullptr); }, "SAVE CONFIG\r\n",
         fake::ok(kServerPrompt), 0, nullptr},
        {"empty text", [](server *v, session *s) { return server_save_config(v, s, ""); }, "SAVE CONFIG\r\n",
         fake::ok(kServerPrompt), 0, nullptr},
        {"percent signs", [](server *v, session *s) { return server_save_config(v, s, "100% %s%n %d"); },
         "SAVE CONFIG 100% %s%n %d\r\n", fake::ok(kServerPrompt), 0, nullptr},
        {"refused", [](server *v, session *s) { return server_save_config(v, s, "BACKUP"); },
         "SAVE CONFIG BACKUP\r\n", fake::err("Disk full", kServerPrompt), -1, "Disk full"},
        {"a second line", [](server *v, session *s) { return server_save_config(v, s, "x\r\nDELETE DOMAIN"); },
         nullptr, "", -1, "Invalid argument: text"},
        {"too long", [&](server *v, session *s) { return server_save_config(v, s, long_text.c_str()); }, nullptr,
         "", -1, "Buffer too small 256 and needing 264"},
        {"a file", [](server *v, session *s) { return server_save_config_file(v, s, "/tmp/quorel 1.cfg"); },
         "SAVE CONFIG \"/tmp/quorel 1.cfg\"\r\n", fake::ok(kServerPrompt), 0, nullptr},
        {"a file refused", [](server *v, session *s) { return server_save_config_file(v, s, "/ro/x"); },
         "SAVE CONFIG \"/ro/x\"\r\n", fake::err("Read-only file system", kServerPrompt), -1,
         "Read-only file system"},
        {"a path with a quote", [](server *v, session *s) { return server_save_config_file(v, s, "a\" b"); },
         nullptr, "", -1, "Invalid argument: path"},
        {"no path", [](server *v, session *s) { return server_save_config_file(v, s, nullptr); }, nullptr, "", -1,
         "Invalid argument: path"},
        {"no session", [](server *v, session *) { return server_save_config(v, nullptr, "x"); }, nullptr, "", -1,
         "Invalid argument: session"},
        {"no session for the file", [](server *v, session *) { return server_save_config_file(v, nullptr, "x"); },
         nullptr, "", -1, "Invalid argument: session"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Script script = server_script();
        std::string want = "CONFIG SERVER\r\nSHOW\r\n";
        // The command is added to the script and to the expected bytes together, so the two cannot
        // drift apart.
        if (k.command) {
            script.expect(k.command).send(k.reply);
            want += k.command;
        }
        Conversation c(script);
        ASSERT_TRUE(c.s);
        ServerRecord r{session_config_server(c.s.get())};
        ASSERT_NE(r.p, nullptr);
        EXPECT_EQ(k.op(r.p, c.s.get()), k.result);
        if (k.entry) {
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        }
        server_destroy(r.p);
        // The record was freed by hand just above; without the null the destructor of ServerRecord
        // would free it a second time.
        r.p = nullptr;
        c.s.reset(); // the client goes: the server has all there is
        EXPECT_EQ(c.sent_after_login(), want);
    }
    // From a service's context the CLI first goes back to the server's.
    fake::Script script = server_script();
    // The BACK before SAVE CONFIG is the point of this script: no call below asks for it by name.
    script.expect("CONFIG POP3\r\n").send(fake::ok("<pop3#> ")).expect("SHOW\r\n").send(kPop3Show)
        .expect("BACK\r\n").send(fake::ok(kServerPrompt)).expect("SAVE CONFIG\r\n").send(fake::ok(kServerPrompt));
    Conversation c(script);
    ServerRecord r{session_config_server(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    // The record is not needed, only the change of context that opening it causes. pop3_destroy
    // gets no session, so the connection stays in the pop3 context and server_save_config has to
    // leave it first.
    pop3_destroy(server_config_pop3(r.p, c.s.get()));
    EXPECT_EQ(server_save_config(r.p, c.s.get(), nullptr), 0);
    EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\nBACK\r\nSAVE CONFIG\r\n");
}

// ---------------------------------------------------------------- services

namespace {

// Opens a service record from a freshly loaded server record.
struct Service {
    // Used for more than messages: it forms the prompt in service_script, and
    // ServiceSavesSendTheirChangesInTableOrder picks the save function by it.
    const char *name;
    const char *enter;
    // The record travels as void * so that one table can drive three record types. The matching
    // destroy casts it back, so a record must go only to the functions of the Service that opened
    // it.
    std::function<void *(server *, session *)> open;
    std::function<void(void *)> destroy;
};

const Service kPop3{"pop3", "CONFIG POP3\r\n",
                    [](server *v, session *s) -> void * { return server_config_pop3(v, s); },
                    [](void *p) { pop3_destroy(static_cast<pop3 *>(p)); }};
const Service kImap{"imap", "CONFIG IMAP\r\n",
                    [](server *v, session *s) -> void * { return server_config_imap(v, s); },
                    [](void *p) { imap_destroy(static_cast<imap *>(p)); }};
const Service kCli{"cli", "CONFIG CLI\r\n", [](server *v, session *s) -> void * { return server_config_cli(v, s); },
                   [](void *p) { cli_destroy(static_cast<cli *>(p)); }};

// Adds the opening of a service to the server load. The reply is a parameter, so a test can have
// the SHOW refused, cut short or answered with the keys of another service.
fake::Script service_script(const Service &svc, const std::string &reply) {
    fake::Script script = server_script();
    script.expect(svc.enter).send(fake::ok(std::string("<") + svc.name + "#> ")).expect("SHOW\r\n").send(reply);
    return script;
}

// The destructor body frees the service record first; then the members go in reverse order, the
// server record before the conversation with its session. Keep c ahead of server for this reason.
struct Opened {
    Conversation c;
    ServerRecord server;
    void *record = nullptr;
    // A reference, so the Service has to outlive this object; the constants above do.
    const Service &svc;
    Opened(const Service &s, const fake::Script &script, int timeout_ms = 1000) : c(script, {}, timeout_ms), svc(s) {
        server.p = session_config_server(c.s.get());
        // Without a server record there is nothing to open the service from, and the record stays
        // null. Tests must check it before use.
        record = server.p ? svc.open(server.p, c.s.get()) : nullptr;
    }
    // The record is null after a failed load. The destroy functions take null and record no entry
    // for it, so the lists compared in the tests are not disturbed.
    ~Opened() { svc.destroy(record); }
};

} // namespace

// Unlike the server record, a service record refuses a key that it does not know, and the load
// fails as a whole. The keys that only imap has are accepted under imap and refused under pop3.
TEST_F(ServerTest, ServiceRecordsKnowTheirOwnKeysOnly) {
    // The failure text doubles as the switch for the expected result: with null the record must
    // exist, with a text it must not.
    struct Case {
        const char *name;
        const Service &svc;
        std::string reply;
        const char *failure; // NULL: the load succeeds
    } cases[] = {
        {"pop3", kPop3, kPop3Show, nullptr},
        {"imap with its two booleans", kImap, show("imap", kImapLines), nullptr},
        {"the imap keys given to pop3", kPop3, show("pop3", kImapLines), "Invalid response: imapIdEnabled"},
        {"cli", kCli, kCliShow, nullptr},
        {"a pop3 key given to cli", kCli, show("cli", "  maxErrors = 5\r\n  greetingsText = \"hi\"\r\n"),
         "Invalid response: greetingsText"},
        {"refused", kCli, fake::err("No such context", "<cli#> "), "No such context"},
        {"cut short", kPop3, "general parameters for the pop3 context:\r\n  logLevel = 3\r\n",
         "Invalid/incomplete response received from server"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        Opened o(k.svc, service_script(k.svc, k.reply), 150); // the reply cut short waits for the time-out
        ASSERT_NE(o.server.p, nullptr);
        // Compares two truth values: the record is missing exactly when the case names a failure.
        EXPECT_EQ(o.record == nullptr, k.failure != nullptr);
        if (k.failure) {
            EXPECT_TRUE(support::errors_mention(k.failure)) << ::testing::PrintToString(support::error_messages());
        }
    }
}

// Goes through the values of kPop3Show once, so a getter that is tied to the wrong field shows up
// as a wrong value.
TEST_F(ServerTest, Pop3GettersReadTheShownValues) {
    Opened o(kPop3, service_script(kPop3, kPop3Show));
    auto *p = static_cast<pop3 *>(o.record);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(pop3_log_type_get(p), "file");
    EXPECT_EQ(pop3_log_level_get(p), 3);
    // An empty quoted value reads as an empty string. Null is kept for a setting that the server
    // did not show.
    EXPECT_STREQ(pop3_log_host_get(p), "");
    EXPECT_EQ(pop3_max_connection_threads_get(p), 100);
    EXPECT_EQ(pop3_min_connection_threads_get(p), 5);
    EXPECT_EQ(pop3_max_errors_get(p), 10);
    EXPECT_EQ(pop3_max_auth_errors_get(p), 3);
    EXPECT_EQ(pop3_allow_start_tls_get(p), 1);
    EXPECT_EQ(pop3_secure_connection_allow_login_get(p), 1);
    // The list comes without quotes and must be kept to the end of the line, blank included,
    // rather than cut after its first word.
    EXPECT_STREQ(pop3_secure_connection_auth_types_get(p), "PLAIN LOGIN");
    EXPECT_EQ(pop3_plain_connection_allow_login_get(p), 0);
    EXPECT_STREQ(pop3_plain_connection_auth_types_get(p), "CRAM-MD5");
    EXPECT_STREQ(pop3_userdb_connector_type_get(p), "internal");
    EXPECT_STREQ(pop3_userdb_connector_name_get(p), "");
    EXPECT_STREQ(pop3_greetings_text_get(p), "POP3 ready");
    // Reading the values must not mark them as changed, as with the server record.
    EXPECT_FALSE(any_dirty(p->fields, POP3_F_COUNT));
    EXPECT_EQ(o.c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\n");
}

// Each service has its own table, but the rules are the same: changed values only, in the order of
// the table, one SET per field. Setting a field to the value it already has sends nothing.
TEST_F(ServerTest, ServiceSavesSendTheirChangesInTableOrder) {
    struct Case {
        const char *name;
        const Service &svc;
        std::string reply;
        // Works on the untyped record and casts it to the type of the svc in the same case; the
        // two have to match.
        std::function<void(void *)> change;
        std::vector<std::string> sets;
    } cases[] = {
        {"pop3", kPop3, kPop3Show,
         [](void *r) {
             // The calls run against the order of the table on purpose. allowStartTls is set
             // twice, first to 0 and then to 5, and gives a single SET with the last value.
             // maxErrors shows that a negative number is sent as it is, without a range check by
             // the client.
             auto *p = static_cast<pop3 *>(r);
             pop3_greetings_text_set(p, "POP3 ready"); // the value it has: not sent
             pop3_plain_connection_auth_types_set(p, "PLAIN CRAM-MD5");
             pop3_allow_start_tls_set(p, 0);
             pop3_allow_start_tls_set(p, 5); // stored as given, sent as yes
             pop3_log_host_set(p, "");       // the value it has
             pop3_userdb_connector_name_set(p, "ldap one");
             pop3_max_errors_set(p, -1);
             pop3_log_type_set(p, "syslog");
             pop3_secure_connection_allow_login_set(p, 0);
         },
         {"SET logType \"syslog\"\r\n", "SET maxErrors -1\r\n", "SET allowStartTls yes\r\n",
          "SET secureConnAllowLogin no\r\n", "SET plainConnAuthTypes PLAIN CRAM-MD5\r\n",
          "SET userdbConnectorName \"ldap one\"\r\n"}},
        {"imap and its own booleans", kImap, show("imap", kImapLines),
         [](void *r) {
             // minConnThreads is not among the lines shown for imap. Setting it is a change all
             // the same, and its SET comes first because of its place in the table.
             auto *p = static_cast<imap *>(r);
             imap_imap_show_all_folders_set(p, 1);
             imap_imap_id_enabled_set(p, 0);
             imap_min_connection_threads_set(p, 2);
         },
         {"SET minConnThreads 2\r\n", "SET imapIdEnabled no\r\n", "SET imapShowAllFolders yes\r\n"}},
        {"cli", kCli, kCliShow,
         [](void *r) {
             // Set in reverse as well: logHost comes before maxAuthCommands on the wire, in quotes
             // because it is text, while the number stands bare.
             auto *p = static_cast<cli *>(r);
             cli_max_auth_commands_set(p, 30);
             cli_log_host_set(p, "10.0.0.1");
         },
         {"SET logHost \"10.0.0.1\"\r\n", "SET maxAuthCommands 30\r\n"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = service_script(k.svc, k.reply);
        std::string want = std::string("CONFIG SERVER\r\nSHOW\r\n") + k.svc.enter + "SHOW\r\n";
        for (const std::string &set : k.sets) {
            script.expect(set).send(fake::ok("<svc#> "));
            want += set;
        }
        // The answer to COMMIT carries the server prompt: a finished save of a service returns to
        // the server context without a BACK.
        script.expect("COMMIT\r\n").send(fake::ok(kServerPrompt));
        want += "COMMIT\r\n";
        Opened o(k.svc, script);
        ASSERT_NE(o.record, nullptr);
        k.change(o.record);
        // Compares with std::string so that the characters count and not the pointers. A name that
        // is neither pop3 nor imap falls through to cli, so a new service needs its own branch.
        int result = k.svc.name == std::string("pop3")   ? pop3_save(static_cast<pop3 *>(o.record), o.c.s.get())
                     : k.svc.name == std::string("imap") ? imap_save(static_cast<imap *>(o.record), o.c.s.get())
                                                         : cli_save(static_cast<cli *>(o.record), o.c.s.get());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(o.c.sent_after_login(), want);
        EXPECT_EQ(o.c.server.failure(), "");
    }
    // A second record, opened without a save, shows that the getter returns the stored 5 and not
    // the yes that would be sent.
    Opened o(kPop3, service_script(kPop3, kPop3Show));
    EXPECT_EQ(pop3_allow_start_tls_set(static_cast<pop3 *>(o.record), 5), 0);
    EXPECT_EQ(pop3_allow_start_tls_get(static_cast<pop3 *>(o.record)), 5);
}

// The service side of FailedSaveLeavesWithBackAndReportsWhy: the save stops at the first failure
// and goes back to the server context, whether the server or the client refused.
TEST_F(ServerTest, ServiceSaveFailuresGoBack) {
    struct Case {
        const char *name;
        std::function<void(pop3 *)> change;
        std::vector<std::pair<std::string, std::string>> exchange;
        const char *last_error;
        const char *entry;
    } cases[] = {
        {"refused",
         [](pop3 *p) {
             // logLevel comes before maxErrors in the table, so its refusal ends the save and the
             // second change is never sent.
             pop3_log_level_set(p, 99);
             pop3_max_errors_set(p, 1);
         },
         {{"SET logLevel 99\r\n", fake::err("Value out of range", "<pop3#> ")}, {"BACK\r\n", fake::ok(kServerPrompt)}},
         "Value out of range", "Value out of range"},
        // Refused by its setter; the save refuses one that got in otherwise.
        {"a list with a line end",
         [](pop3 *p) {
             // This valid change goes out first, so the refusal of the list happens in the middle
             // of a save and BACK is really needed.
             pop3_log_level_set(p, 4);
             EXPECT_EQ(pop3_secure_connection_auth_types_set(p, "PLAIN\r\nSTOP SERVICE"), -1);
             // Writes past the setter, which has just refused the value. A list is sent without
             // quotes, so a line end in it would let "STOP SERVICE" reach the server as a command
             // of its own.
             field_string_set(&p->fields[POP3_F_SECURE_CONNECTION_AUTH_TYPES], "PLAIN\r\nSTOP SERVICE");
         },
         {{"SET logLevel 4\r\n", fake::ok("<pop3#> ")}, {"BACK\r\n", fake::ok(kServerPrompt)}}, nullptr,
         "Invalid argument: value"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Script script = service_script(kPop3, kPop3Show);
        std::string want = "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\n";
        // Feeds the same steps to the script and to the expected bytes; BACK is the last of them,
        // and no COMMIT may follow.
        for (const auto &step : k.exchange) {
            script.expect(step.first).send(step.second);
            want += step.first;
        }
        Opened o(kPop3, script);
        auto *p = static_cast<pop3 *>(o.record);
        ASSERT_NE(p, nullptr);
        k.change(p);
        EXPECT_EQ(pop3_save(p, o.c.s.get()), -1);
        // A null last_error is not checked here, so the second case relies on the entry alone.
        if (k.last_error) {
            EXPECT_STREQ(session_lastErr(o.c.s.get()), k.last_error);
        }
        EXPECT_TRUE(support::errors_mention(k.entry));
        EXPECT_EQ(o.c.sent_after_login(), want);
    }
}

// A reset is a RESET followed by a fresh SHOW, both within the service context. The START and STOP
// commands placed between the resets prove that the context is still open, since no CONFIG is sent
// again.
TEST_F(ServerTest, ServiceResetReadsBackAndStaysInTheContext) {
    fake::Script script = service_script(kPop3, kPop3Show);
    // Three resets are played: one that works, one that is refused and so has no SHOW after it,
    // and one whose SHOW carries a marker that the record cannot accept.
    script.expect("RESET\r\n").send(fake::ok("<pop3#> "))
        .expect("SHOW\r\n").send(show("pop3", "  LOGLEVEL = 0\r\n  allowStartTls = NO\r\n  greetingsText = \"\"\r\n"))
        .expect("START SERVICE\r\n").send(fake::ok("<pop3#> "))
        .expect("RESET\r\n").send(fake::err("Reset not allowed", "<pop3#> "))
        .expect("RESET\r\n").send(fake::ok("<pop3#> "))
        .expect("SHOW\r\n").send(show("pop3", "  logLevel = 7 [inherited]\r\n"))
        .expect("STOP SERVICE\r\n").send(fake::ok("<pop3#> "));
    Opened o(kPop3, script);
    auto *p = static_cast<pop3 *>(o.record);
    ASSERT_NE(p, nullptr);
    session *s = o.c.s.get();
    // Changed but not saved: the reset has to replace this value with the one that the server
    // shows.
    pop3_log_level_set(p, 42);
    EXPECT_EQ(pop3_reset(p, s), 0);
    EXPECT_EQ(pop3_log_level_get(p), 0);
    EXPECT_EQ(pop3_allow_start_tls_get(p), 0);
    EXPECT_STREQ(pop3_greetings_text_get(p), "");
    EXPECT_STREQ(pop3_log_type_get(p), "file"); // not shown again: kept
    // The values read back are those of the server, so the pending change of logLevel is gone
    // together with its mark.
    EXPECT_FALSE(any_dirty(p->fields, POP3_F_COUNT));
    EXPECT_EQ(start_pop3_service(p, s), 0);
    pop3_max_errors_set(p, 1);
    EXPECT_EQ(pop3_reset(p, s), -1); // refused: nothing read
    // The refused reset leaves the unsaved change in place; a caller loses nothing by trying.
    EXPECT_EQ(pop3_max_errors_get(p), 1);
    EXPECT_EQ(pop3_reset(p, s), -1); // a marker has no place in a reset
    // The value in front of the marker was already stored when the reset failed. After a failure
    // in the SHOW the record may therefore hold a mix of new and old values.
    EXPECT_EQ(pop3_log_level_get(p), 7);
    EXPECT_EQ(stop_pop3_service(p, s), 0);
    errors_clear();
    // Null records are refused with -1 but without an entry, unlike in the getters, setters and
    // saves; the empty list below states this.
    EXPECT_EQ(start_pop3_service(nullptr, s), -1);
    EXPECT_EQ(pop3_reset(nullptr, s), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    EXPECT_EQ(o.c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\nRESET\r\nSHOW\r\nSTART SERVICE\r\n"
                          "RESET\r\nRESET\r\nSHOW\r\nSTOP SERVICE\r\n");
}

// The three services have the same kinds of functions, so the entry must name the right one. The
// failure value depends on the return type: -1 for numbers and statuses, null for text.
TEST_F(ServerTest, NullServiceRecordsAreNamedInTheirEntries) {
    EXPECT_EQ(pop3_log_level_get(nullptr), -1);
    EXPECT_EQ(imap_greetings_text_get(nullptr), nullptr);
    EXPECT_EQ(cli_max_auth_commands_set(nullptr, 1), -1);
    EXPECT_EQ(imap_save(nullptr, nullptr), -1);
    pop3_destroy(nullptr);
    imap_destroy(nullptr);
    cli_destroy(nullptr);
    // Five entries from four calls: imap_save reports the record and the session, and the three
    // destroy calls add nothing.
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: pop3", "Invalid argument: imap", "Invalid argument: cli",
                                        "Invalid argument: imap", "Invalid argument: session"}));
}

// The model answers as the server would: what a save sends is what the
// next load reads.
TEST_F(ServerTest, ChangesReachTheModelAndComeBack) {
    // Declared before the server that receives its address, so it is destroyed after it.
    fake::Model model;
    fake::install_server(model);
    fake::Server fs;
    fs.set_model(&model);
    Session s = support::open(fs, 1000);
    ASSERT_TRUE(s);
    ServerRecord r{session_config_server(s.get())};
    ASSERT_NE(r.p, nullptr);
    pop3 *p = server_config_pop3(r.p, s.get());
    ASSERT_NE(p, nullptr);
    // The save of the service commits on its own. These two changes are in the model before the
    // server record is saved further down.
    EXPECT_EQ(pop3_max_errors_set(p, 25), 0);
    EXPECT_EQ(pop3_secure_connection_auth_types_set(p, "PLAIN"), 0);
    EXPECT_EQ(pop3_save(p, s.get()), 0);
    pop3_destroy(p);
    // Changes the switch in r only; the server_save below carries it to the model together with
    // the new name.
    EXPECT_EQ(server_stop_pop3_service(r.p, s.get()), 0);
    EXPECT_EQ(server_server_name_set(r.p, "mx.example.org"), 0);
    EXPECT_EQ(server_save(r.p, s.get()), 0);

    // A second load over the same session. Its values can only come from the model, not from the
    // fields of r.
    ServerRecord again{session_config_server(s.get())};
    ASSERT_NE(again.p, nullptr);
    EXPECT_STREQ(server_server_name_get(again.p), "mx.example.org");
    EXPECT_EQ(services_pop3_is_enable(server_services_get(again.p)), 0);
    p = server_config_pop3(again.p, s.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pop3_max_errors_get(p), 25);
    EXPECT_STREQ(pop3_secure_connection_auth_types_get(p), "PLAIN");
    // The reset takes effect in the model at once, without a save: maxErrors falls from the saved
    // 25 back to 10, and the record reads the new value through its SHOW.
    EXPECT_EQ(pop3_reset(p, s.get()), 0);
    EXPECT_EQ(pop3_max_errors_get(p), 10);
    pop3_destroy(p);
    // Looks into the model directly, so the check does not depend on the client reading its own
    // values back. The model keeps settings as text, hence "10".
    EXPECT_EQ(model.context("server/pop3").get("maxErrors"), "10");
}
