// The mail services against the stateful model: each record's load and save
// as exact bytes and what the server stored, the proxies' children
// committed with their proxy, start and stop through either pair, and the
// gates and refusals of the getters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_listeners.h"
#include "fake/model_mail.h"
#include "fake/model_server.h"
#include "server/server_impl.h"
#include "record_case.h"
#include "session_support.h"
#include "tavrix/mail.h"
#include "tavrix/proxy.h"

namespace {

// Fixture that puts a modelled mail server behind a real session. Setup installs the model without
// connecting, so a test can still change stored settings or the version before it calls open(),
// which connects and loads the server record the tests start from. After that a test works on
// records through the public functions and compares the bytes drained by sent(), the model's
// context stack and its stored settings. TearDown destroys whichever server record sv holds at the
// end.
struct MailModel : ::testing::Test {
    fake::Model model;
    fake::Server fs;
    support::Session s;
    server *sv = nullptr;

    // The error list is reached without a session or record, so entries from an earlier test would
    // still be there; it is emptied before and after each test. Nothing is connected yet.
    void SetUp() override {
        errors_clear();
        fake::install_server(model);
        fake::install_mail(model);
    }
    // The version is put into the model before the session is opened, so the session is opened
    // against a server of that version. It returns void because the ASSERT macros need that.
    void open(const char *version = "7.4.1") {
        model.version = version;
        fs.set_model(&model);
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        sv = session_config_server(s.get());
        ASSERT_NE(sv, nullptr);
        // Drops the traffic of connecting and of loading the server record, so the first sent() in
        // a test starts with the test's own commands.
        model.clear_log();
    }
    // Runs before the fixture's members are destroyed, so the server record goes while the session
    // s still exists.
    void TearDown() override {
        server_destroy(sv);
        errors_clear();
    }
    // Returns the bytes received since the log was last cleared and clears it again. Each
    // comparison therefore covers just the step before it, and a bare call throws away traffic the
    // test does not want to compare.
    std::string sent() {
        std::string out = model.received();
        model.clear_log();
        return out;
    }
};

using support::Opened;
using support::Stored;

// One case of the table test: how to open and change a record, and what the server must then have
// received and stored. The same loop runs all rows, so a new record needs a row and no new test.
struct Row {
    const char *name;
    // Opens the record from the server record and changes it in memory.
    std::function<Opened(server *, session *)> open;
    // Compared whole, so a changed order, an extra SHOW or a different quoting fails the row. load
    // is what open sends, save is what the returned save function sends.
    std::string load, save;
    // Checked in the model after the save. An empty list checks nothing; an entry may also name a
    // setting that must have stayed as it was.
    std::vector<Stored> stored;
};

// Each open function returns two closures, one that saves and one that frees. They run after the
// function has returned, so they capture the record pointers by copy and not by reference.
std::vector<Row> rows() {
    std::vector<Row> r;
    // The setters run as greeting, errors, authentication, yet the SETs come as errors,
    // authentication, greeting: the order belongs to the record and not to the calls. The value 2
    // for authenticateOnProxy goes as yes.
    r.push_back({"POP3 proxy: settings in table order, the greeting quoted and last",
                 [](server *sv, session *s) {
                     proxy *p = server_config_pop3_proxy(sv, s);
                     EXPECT_EQ(proxy_max_errors_get(p), 10);
                     EXPECT_EQ(proxy_allow_start_tls_get(p), 1);
                     EXPECT_STREQ(proxy_greetings_text_get(p), "Quorel POP3 proxy ready");
                     proxy_greetings_text_set(p, "Hello there");
                     proxy_max_errors_set(p, 20);
                     proxy_authenticate_on_proxy_set(p, 2);
                     return Opened{[=] { return proxy_save(p, s); }, [=] { proxy_destroy(p); }};
                 },
                 "CONFIG POP3-Proxy\r\nSHOW\r\n",
                 "SET maxErrors 20\r\nSET authenticateOnProxy yes\r\nSET greetingsText \"Hello there\"\r\nCOMMIT\r\n",
                 {{"server/pop3-proxy", "maxErrors", "20"},
                  {"server/pop3-proxy", "greetingsText", "Hello there"},
                  {"server/pop3-proxy", "authenticateOnProxy", "yes"}}});
    // Saving the child is enough to commit the proxy: DONE keeps the child's changes and returns
    // to the proxy's context, where COMMIT follows. The port is the one changed value and so the
    // one SET.
    r.push_back({"IMAP proxy's mapping data: DONE, then the proxy's COMMIT",
                 [](server *sv, session *s) {
                     proxy *p = server_config_imap_proxy(sv, s);
                     mapping_data *m = proxy_mapping_data_get(p, s);
                     EXPECT_STREQ(mapping_data_mapping_host_get(m), "backend.example.com");
                     mapping_data_mapping_port_set(m, 143);
                     // The proxy's children are separate records that the caller frees, unlike the
                     // mapping data of SMTP incoming, which goes with its service.
                     return Opened{[=] { return mapping_data_save(m, s); }, [=] {
                                       mapping_data_destroy(m);
                                       proxy_destroy(p);
                                   }};
                 },
                 "CONFIG IMAP-Proxy\r\nSHOW\r\nCONFIG MAPPINGDATA\r\nSHOW\r\n",
                 "SET mappingPort 143\r\nDONE\r\nCOMMIT\r\n",
                 {{"server/imap-proxy/mappingdata", "mappingPort", "143"}}});
    // Accessor names and keys differ here too: is_ssl is sent as sslEnable. The timeout and the
    // other values that were only read produce no SET.
    r.push_back({"POP3 proxy's connection data: the switch as yes, DONE, COMMIT",
                 [](server *sv, session *s) {
                     proxy *p = server_config_pop3_proxy(sv, s);
                     connection_data *c = proxy_connection_data_get(p, s);
                     EXPECT_EQ(connection_data_timeout_get(c), 60);
                     EXPECT_EQ(connection_data_is_ssl_get(c), 0);
                     EXPECT_STREQ(connection_data_local_interface_get(c), "0.0.0.0");
                     connection_data_is_ssl_set(c, 1);
                     connection_data_local_interface_set(c, "192.0.2.1");
                     return Opened{[=] { return connection_data_save(c, s); }, [=] {
                                       connection_data_destroy(c);
                                       proxy_destroy(p);
                                   }};
                 },
                 "CONFIG POP3-Proxy\r\nSHOW\r\nCONFIG CONNECTIONDATA\r\nSHOW\r\n",
                 "SET sslEnable yes\r\nSET localInterface \"192.0.2.1\"\r\nDONE\r\nCOMMIT\r\n",
                 {{"server/pop3-proxy/connectiondata", "sslEnable", "yes"},
                  {"server/pop3-proxy/connectiondata", "localInterface", "192.0.2.1"}}});
    // With no change there is no SET, but the child's context is still entered and closed with
    // DONE, and the proxy is committed.
    r.push_back({"proxy's mapping data unchanged: still entered, left and committed",
                 [](server *sv, session *s) {
                     proxy *p = server_config_pop3_proxy(sv, s);
                     mapping_data *m = proxy_mapping_data_get(p, s);
                     return Opened{[=] {
                                       // Another record moved the CLI away meanwhile.
                                       session_context_ensure(s, server_chain(sv));
                                       // Loading left the CLI two levels below the server, in the
                                       // proxy and then in its mapping data, so the move above
                                       // costs the two BACKs. The save cannot rely on where the
                                       // CLI stands and enters both contexts again before DONE and
                                       // COMMIT.
                                       return mapping_data_save(m, s);
                                   },
                                   [=] {
                                       mapping_data_destroy(m);
                                       proxy_destroy(p);
                                   }};
                 },
                 "CONFIG POP3-Proxy\r\nSHOW\r\nCONFIG MAPPINGDATA\r\nSHOW\r\n",
                 "BACK\r\nBACK\r\nCONFIG POP3-Proxy\r\nCONFIG MAPPINGDATA\r\nDONE\r\nCOMMIT\r\n",
                 {}});
    // Here the child is part of the service record: one load reads both and one save writes both.
    // The child's context is opened inside the service's, so its DONE has to come before the
    // service's COMMIT.
    r.push_back({"SMTP incoming: the mapping data read first, saved between the SETs and the COMMIT",
                 [](server *sv, session *s) {
                     smtp_in *p = server_config_smtp_in(sv, s);
                     // Takes no session, because the child was already read when the service was
                     // loaded; the getter hands out that record.
                     mapping_data *m = smtp_in_get_mapping_data(p);
                     EXPECT_STREQ(smtp_in_log_type_get(p), "file");
                     EXPECT_EQ(smtp_in_log_host_get(p), nullptr); // shown as "logHost ="
                     EXPECT_EQ(smtp_in_max_received_headers_get(p), 30);
                     EXPECT_STREQ(mapping_data_usermap_name_get(m), "local");
                     EXPECT_EQ(mapping_data_mapping_port_get(m), 25);
                     // The expected bytes fix the quoting per key: the host goes bare, while the
                     // connector name goes in quotes and may therefore hold a space, as "corp
                     // ldap" does.
                     smtp_in_log_host_set(p, "loghost.example.com");
                     smtp_in_userdb_connector_name_set(p, "corp ldap");
                     smtp_in_enable_smtp_routing_set(p, 1);
                     mapping_data_mapping_port_set(m, 2525);
                     mapping_data_usermap_name_set(m, "relay");
                     // Just the service is freed; it owns the mapping data.
                     return Opened{[=] { return smtp_in_save(p, s); }, [=] { smtp_in_destroy(p); }};
                 },
                 "CONFIG SMTP-INCOMING\r\nCONFIG mappingData\r\nSHOW\r\nBACK\r\nSHOW\r\n",
                 "SET logHost loghost.example.com\r\nSET enableSmtpRouting yes\r\n"
                 "SET userdbConnectorName \"corp ldap\"\r\n"
                 "CONFIG mappingData\r\nSET userMap \"relay\"\r\nSET mappingPort 2525\r\nDONE\r\nCOMMIT\r\n",
                 {{"server/smtp-incoming", "logHost", "loghost.example.com"},
                  {"server/smtp-incoming", "userdbConnectorName", "corp ldap"},
                  {"server/smtp-incoming/mappingdata", "mappingPort", "2525"},
                  {"server/smtp-incoming/mappingdata", "userMap", "relay"}}});
    // max_directory_count stands for queueEntryCount and internal_queue_size for procQueueSize.
    // The setters run in the reverse of the expected order to show that the order of calls has no
    // influence. This record quotes logType, while the remote POP and SMTP outgoing rows send it
    // bare.
    r.push_back({"processing: accessor stems differ from the keys; table order",
                 [](server *sv, session *s) {
                     processing *p = server_config_processing(sv, s);
                     EXPECT_STREQ(processing_queue_path_get(p), "/var/lib/quorel/queue");
                     EXPECT_EQ(processing_max_directory_count_get(p), 1000);
                     processing_greylisting_cache_set(p, 20000);
                     processing_internal_queue_size_set(p, 800);
                     processing_max_directory_count_set(p, 2000);
                     processing_log_type_set(p, "syslog");
                     return Opened{[=] { return processing_save(p, s); }, [=] { processing_destroy(p); }};
                 },
                 "CONFIG PROCESSING\r\nSHOW\r\n",
                 "SET logType \"syslog\"\r\nSET queueEntryCount 2000\r\nSET procQueueSize 800\r\n"
                 "SET greylistingCache 20000\r\nCOMMIT\r\n",
                 {{"server/processing", "queueEntryCount", "2000"}, {"server/processing", "procQueueSize", "800"}}});
    // This record sends its values whether or not they were changed. The host was read as NULL and
    // must still go as a quoted empty value, since a bare SET logHost would carry no value.
    r.push_back({"remote POP untouched: all five sent, the empty host as \"\"",
                 [](server *sv, session *s) {
                     rpop *p = server_config_rpop(sv, s);
                     EXPECT_EQ(rpop_log_host_get(p), nullptr);
                     EXPECT_EQ(rpop_max_connection_threads_get(p), 10);
                     return Opened{[=] { return rpop_save(p, s); }, [=] { rpop_destroy(p); }};
                 },
                 "CONFIG RPOP\r\nSHOW\r\n",
                 "SET logType file\r\nSET logLevel 3\r\nSET logHost \"\"\r\nSET maxConnThreads 10\r\n"
                 "SET minConnThreads 1\r\nCOMMIT\r\n",
                 {{"server/rpop", "logHost", ""}, {"server/rpop", "minConnThreads", "1"}}});
    // Changing enableIPv6 in memory has no effect on the server: the setter stores 0, no SET for
    // it appears, and the stored value is still yes. The level 3 and the 5 minimum threads go as
    // they were loaded.
    r.push_back({"SMTP outgoing: enableIPv6 read, never sent; a host cleared to empty goes as \"\"",
                 [](server *sv, session *s) {
                     smtp_out *p = server_config_smtp_outgoing(sv, s);
                     EXPECT_EQ(smtp_out_enable_ipv6_get(p), 1);
                     smtp_out_enable_ipv6_set(p, 0);
                     smtp_out_log_host_set(p, "");
                     smtp_out_log_type_set(p, "syslog");
                     smtp_out_max_connection_threads_set(p, 7);
                     return Opened{[=] { return smtp_out_save(p, s); }, [=] { smtp_out_destroy(p); }};
                 },
                 "CONFIG SMTP-OUTGOING\r\nSHOW\r\n",
                 "SET logType syslog\r\nSET logLevel 3\r\nSET logHost \"\"\r\nSET maxConnThreads 7\r\n"
                 "SET minConnThreads 5\r\nCOMMIT\r\n",
                 {{"server/smtp-outgoing", "logType", "syslog"}, {"server/smtp-outgoing", "enableIPv6", "yes"}}});
    // The record keeps the number it was given, so the getter returns 2; it becomes yes only when
    // the SET is written.
    r.push_back({"mobility: any non-zero switch goes as yes",
                 [](server *sv, session *s) {
                     mobility *p = server_config_mobility(sv, s);
                     EXPECT_EQ(mobility_enable_mobile_webmail_get(p), 1);
                     mobility_enable_active_sync_set(p, 2);
                     EXPECT_EQ(mobility_enable_active_sync_get(p), 2);
                     return Opened{[=] { return mobility_save(p, s); }, [=] { mobility_destroy(p); }};
                 },
                 "CONFIG MOBILITY\r\nSHOW\r\n", "SET enableActiveSync yes\r\nCOMMIT\r\n",
                 {{"server/mobility", "enableActiveSync", "yes"}}});
    // Unlike remote POP, this record sends just its marked values, and with none marked the COMMIT
    // stands alone.
    r.push_back({"mobility unchanged: only the COMMIT",
                 [](server *sv, session *s) {
                     mobility *p = server_config_mobility(sv, s);
                     return Opened{[=] { return mobility_save(p, s); }, [=] { mobility_destroy(p); }};
                 },
                 "CONFIG MOBILITY\r\nSHOW\r\n", "COMMIT\r\n", {}});
    return r;
}

// Runs each row on the same session and server record. A row depends on the one before it leaving
// the CLI in the server's context and the log empty, which the end of the loop sees to.
TEST_F(MailModel, EachRecordLoadsAndSavesItsExactBytes) {
    open();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        Opened o = row.open(sv, s.get());
        // The load is checked by its traffic; the error list is printed because a failed load
        // shows up here first.
        EXPECT_EQ(sent(), row.load) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(o.save(), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(sent(), row.save);
        for (const Stored &st : row.stored)
            EXPECT_EQ(model.context(st.path).get(st.key), st.value) << st.path << " " << st.key;
        // A finished save must have left the service's context and any child's context. A longer
        // stack means that a DONE or COMMIT did not close its level.
        EXPECT_TRUE(model.stack().empty() || model.stack() == std::vector<std::string>{"CONFIG SERVER"});
        o.free();
        // The next row starts from the server's context.
        session_context_ensure(s.get(), server_chain(sv));
        // Discards whatever the move back sent; otherwise those bytes would stand in front of the
        // next row's load.
        sent();
    }
}

// The record decides which service is addressed and the function name does not: the POP3 start
// function, given an IMAP record, acts in the IMAP context.
TEST_F(MailModel, ProxyStartStopActOnTheRecordsOwnProxy) {
    open();
    proxy *imap = server_config_imap_proxy(sv, s.get());
    ASSERT_NE(imap, nullptr);
    sent();
    // Either pair acts on the proxy whose context the record stands for.
    EXPECT_EQ(start_pop3_proxy_service(imap, s.get()), 0);
    EXPECT_EQ(stop_imap_proxy_service(imap, s.get()), 0);
    EXPECT_EQ(sent(), "START SERVICE\r\nSTOP SERVICE\r\n");
    // Starting and stopping do not leave the context, which is why the next wrapper's traffic
    // begins with a BACK.
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG IMAP-Proxy"}));
    // A null proxy is refused through the return value alone, with no entry in the error list.
    EXPECT_EQ(start_imap_proxy_service(nullptr, s.get()), -1);
    EXPECT_EQ(errors_first(), nullptr);
    proxy_destroy(imap);

    // The server's wrappers open the proxy, send the command and set the switch.
    EXPECT_EQ(server_start_pop3_proxy_service(sv, s.get()), 0);
    EXPECT_EQ(services_pop3_proxy_is_enable(server_services_get(sv)), 1);
    EXPECT_EQ(server_stop_imap_proxy_service(sv, s.get()), 0);
    EXPECT_EQ(services_imap_proxy_is_enable(server_services_get(sv)), 0);
    EXPECT_EQ(sent(), "BACK\r\nCONFIG POP3-Proxy\r\nSHOW\r\nSTART SERVICE\r\n"
                      "BACK\r\nCONFIG IMAP-Proxy\r\nSHOW\r\nSTOP SERVICE\r\n");
    // The refusal is used up by one matching command, so later commands of the same kind work
    // again; the retries in other tests rely on this.
    model.refuse("START SERVICE", "Service cannot start", 1);
    EXPECT_EQ(server_start_imap_proxy_service(sv, s.get()), -1);
    // The switch was 0 after the stop above. It follows the server's answer, so a refused start
    // must not turn it on.
    EXPECT_EQ(services_imap_proxy_is_enable(server_services_get(sv)), 0);
}

// Three different numbers tell the sources apart: 42 in the model, 7 in memory and 10 after the
// reset. Reading 10 shows that the server dropped its own 42 on RESET and that the record was then
// read again.
TEST_F(MailModel, ProxyResetReplacesChangesAndClearsMarks) {
    open();
    proxy *p = server_config_pop3_proxy(sv, s.get());
    ASSERT_NE(p, nullptr);
    model.context("server/pop3-proxy").set("maxErrors", "42", false);
    proxy_max_errors_set(p, 7);
    proxy_log_type_set(p, "syslog");
    sent();
    EXPECT_EQ(proxy_reset(p, s.get()), 0);
    EXPECT_EQ(sent(), "RESET\r\nSHOW\r\n");
    EXPECT_EQ(proxy_max_errors_get(p), 10);
    EXPECT_STREQ(proxy_log_type_get(p), "file");
    // Nothing is left marked changed.
    EXPECT_EQ(proxy_save(p, s.get()), 0);
    // A SET here would mean that the reset had replaced the values but kept their change marks,
    // and the save would write back what was just read.
    EXPECT_EQ(sent(), "COMMIT\r\n");
    proxy_destroy(p);
}

// Covers three kinds of refusal: by server version, by missing argument and by a value that cannot
// be sent.
TEST_F(MailModel, ProxyGettersRefuseWhatTheyCannotServe) {
    open("4.5.2 build 99");
    proxy *p = server_config_pop3_proxy(sv, s.get());
    ASSERT_NE(p, nullptr);
    sent();
    // Version 4 has no access control: NULL, nothing sent, no entry.
    errors_clear();
    // Both getters must stop before any traffic, because the version is already known from the
    // session. The empty error list separates "not available" from a failed call.
    EXPECT_EQ(pop3_proxy_get_access_control(p, s.get()), nullptr);
    EXPECT_EQ(imap_proxy_get_access_control(p, s.get()), nullptr);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(errors_first(), nullptr);

    EXPECT_EQ(proxy_mapping_data_get(nullptr, s.get()), nullptr);
    EXPECT_EQ(proxy_connection_data_get(p, nullptr), nullptr);
    // The whole list is compared, so each bad call adds exactly one entry, naming the argument
    // that was missing.
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: proxy", "Invalid argument: session"}));
    // A greeting that would end its quoted value is refused when set.
    EXPECT_EQ(proxy_greetings_text_set(p, "say \"hi\""), -1);
    EXPECT_EQ(proxy_greetings_text_set(p, "two\r\nlines"), -1);
    EXPECT_STREQ(proxy_greetings_text_get(p), "Quorel POP3 proxy ready");
    // A destroy function frees only a record of its own type.
    EXPECT_EQ(mapping_data_destroy(reinterpret_cast<mapping_data *>(p)), -1);
    EXPECT_EQ(connection_data_destroy(nullptr), -1);
    EXPECT_EQ(proxy_destroy(p), 0);
}

// Follows a proxy child through a failed save and a retry, checking the server's state as well as
// the bytes.
TEST_F(MailModel, ProxyChildRefusedSetIsAbandonedAndRetried) {
    open();
    proxy *p = server_config_pop3_proxy(sv, s.get());
    connection_data *c = proxy_connection_data_get(p, s.get());
    ASSERT_NE(c, nullptr);
    connection_data_max_connections_set(c, 5);
    connection_data_timeout_set(c, 30);
    sent();
    // rwTimeout stands before maxConnections in the record, so one SET has already been accepted
    // when the refusal comes.
    model.refuse("SET maxConnections", "Value out of range", 1);
    EXPECT_EQ(connection_data_save(c, s.get()), -1);
    // The child is abandoned and its proxy left with it.
    EXPECT_EQ(sent(), "SET rwTimeout 30\r\nSET maxConnections 5\r\nBACK\r\nCOMMIT\r\n");
    EXPECT_STREQ(session_lastErr(s.get()), "Value out of range");
    // The accepted SET rwTimeout 30 was lost with the BACK, so the server still has 60. This is
    // why the mark of an accepted value must survive a failed save too.
    EXPECT_EQ(model.context("server/pop3-proxy/connectiondata").get("rwTimeout"), "60");
    // The marks stayed: the retry sends both again.
    EXPECT_EQ(connection_data_save(c, s.get()), 0);
    // The failed save left both contexts, so the retry has to enter them again, unlike a service
    // that stays in its context after a refusal.
    EXPECT_EQ(sent(), "CONFIG POP3-Proxy\r\nCONFIG CONNECTIONDATA\r\nSET rwTimeout 30\r\nSET maxConnections 5\r\n"
                      "DONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model.context("server/pop3-proxy/connectiondata").get("maxConnections"), "5");
    connection_data_destroy(c);
    proxy_destroy(p);
}

} // namespace

namespace {

// Goes through the ways a combined save can fail: in the service's own SETs, at the COMMIT and in
// the child. The steps build on each other, because each one starts where the last left the CLI.
TEST_F(MailModel, SmtpInSavesInItsOwnOrderAndStaysAfterARefusedSet) {
    open();
    smtp_in *r = server_config_smtp_in(sv, s.get());
    ASSERT_NE(r, nullptr);
    sent();
    // Nothing changed: the child is still entered and left, then the commit.
    EXPECT_EQ(smtp_in_save(r, s.get()), 0);
    EXPECT_EQ(sent(), "CONFIG mappingData\r\nDONE\r\nCOMMIT\r\n");

    // The connector type stands before maxReceivedHeaders in the record but
    // is sent after it.
    smtp_in_userdb_connector_type_set(r, "ldap");
    // Of the three changed service values maxErrors is sent first, so refusing it proves that
    // nothing later goes out.
    smtp_in_max_received_headers_set(r, 50);
    smtp_in_max_errors_set(r, 12);
    mapping_data_mapping_host_set(smtp_in_get_mapping_data(r), "mx.example.com");
    model.refuse("SET maxErrors", "Value out of range", 1);
    EXPECT_EQ(smtp_in_save(r, s.get()), -1);
    // No later SET, nothing for the child, no COMMIT, no BACK: the CLI stays.
    EXPECT_EQ(sent(), "CONFIG SMTP-INCOMING\r\nSET maxErrors 12\r\n");
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG SMTP-INCOMING"}));
    EXPECT_STREQ(session_lastErr(s.get()), "Value out of range");

    // Every mark stayed: the retry goes on in the context.
    EXPECT_EQ(smtp_in_save(r, s.get()), 0);
    // There is no CONFIG SMTP-INCOMING, because the refused save never left that context.
    // maxErrors is sent again although the server had already seen it once.
    EXPECT_EQ(sent(), "SET maxErrors 12\r\nSET maxReceivedHeaders 50\r\nSET userdbConnectorType ldap\r\n"
                      "CONFIG mappingData\r\nSET mappingHost \"mx.example.com\"\r\nDONE\r\nCOMMIT\r\n");
    // A reference to the model's own settings, so the check further down sees what the later saves
    // store.
    fake::Settings &stored = model.context("server/smtp-incoming");
    EXPECT_EQ(stored.get("maxErrors"), "12");
    EXPECT_EQ(stored.get("userdbConnectorType"), "ldap");
    EXPECT_EQ(model.context("server/smtp-incoming/mappingdata").get("mappingHost"), "mx.example.com");

    // A refused COMMIT keeps the marks and the CLI in the context; the
    // retry sends the SETs again.
    smtp_in_min_connection_threads_set(r, 8);
    model.refuse("COMMIT", "Cannot commit now", 1);
    EXPECT_EQ(smtp_in_save(r, s.get()), -1);
    // The child was already closed with DONE when the COMMIT was refused. Its context is entered
    // and closed again on the retry, although it has no change of its own.
    EXPECT_EQ(sent(), "CONFIG SMTP-INCOMING\r\nSET minConnThreads 8\r\nCONFIG mappingData\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG SMTP-INCOMING"}));
    EXPECT_EQ(smtp_in_save(r, s.get()), 0);
    EXPECT_EQ(sent(), "SET minConnThreads 8\r\nCONFIG mappingData\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(stored.get("minConnThreads"), "8");

    // A refused child save is the save's failure, and the service is not committed.
    mapping_data_mapping_port_set(smtp_in_get_mapping_data(r), 26);
    model.refuse("SET mappingPort", "Port in use", 1);
    EXPECT_EQ(smtp_in_save(r, s.get()), -1);
    // BACK leaves the child's context and drops its changes, and the save ends there. A proxy's
    // child behaves differently: after its BACK the proxy is still committed.
    EXPECT_EQ(sent(), "CONFIG SMTP-INCOMING\r\nCONFIG mappingData\r\nSET mappingPort 26\r\nBACK\r\n");
    smtp_in_destroy(r);
}

// Bad values are stopped in the setters, so a save never has to deal with them halfway through its
// commands.
TEST_F(MailModel, SmtpInValuesAreCheckedWhenSet) {
    open();
    smtp_in *r = server_config_smtp_in(sv, s.get());
    ASSERT_NE(r, nullptr);
    // The setter, the value it must refuse and the key that its error entry must name.
    struct Case {
        int (*set)(smtp_in *, const char *);
        const char *value;
        const char *key;
    };
    // What is refused depends on how the key is sent. A bare value such as logType may not hold a
    // space; the quoted connector name may, but not a quote. The host case shows a line break that
    // would otherwise smuggle in a second command.
    const Case refused[] = {
        {smtp_in_log_type_set, "sys log", "logType"},
        {smtp_in_log_host_set, "host\r\nSTOP SERVICE", "logHost"},
        {smtp_in_userdb_connector_type_set, "\"ldap\"", "userdbConnectorType"},
        {smtp_in_userdb_connector_name_set, "corp\" x", "userdbConnectorName"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.value);
        // Clears the entries of the previous case, so that the comparison below sees one setter's
        // entry alone.
        errors_clear();
        EXPECT_EQ(c.set(r, c.value), -1);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{std::string("Invalid argument: ") + c.key});
    }
    EXPECT_STREQ(smtp_in_log_type_get(r), "file");
    EXPECT_EQ(mapping_data_mapping_host_set(smtp_in_get_mapping_data(r), "a\"b"), -1);
    sent();
    EXPECT_EQ(smtp_in_save(r, s.get()), 0);
    // No SET follows, so a refused setter leaves neither a new value nor a change mark, in the
    // service or in its child.
    EXPECT_EQ(sent(), "CONFIG mappingData\r\nDONE\r\nCOMMIT\r\n");
    smtp_in_destroy(r);
}

// A reset replaces the child record and does not refill it, so a pointer taken before the reset
// must not be used after it.
TEST_F(MailModel, SmtpInResetReadsAFreshChildAndTheLentChildIsRefused) {
    open();
    smtp_in *r = server_config_smtp_in(sv, s.get());
    ASSERT_NE(r, nullptr);
    // Kept as a handle to compare with after the reset.
    mapping_data *old = smtp_in_get_mapping_data(r);
    // The child is lent: its destroy function refuses it.
    errors_clear();
    EXPECT_EQ(mapping_data_destroy(old), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: mapping_data"});

    // The port is put into the child's context, which the service's RESET does not touch, so the
    // fresh child must report 587. The 99 exists in memory alone and must disappear.
    model.context("server/smtp-incoming/mappingdata").set("mappingPort", "587", false);
    smtp_in_max_errors_set(r, 99);
    sent();
    EXPECT_EQ(smtp_in_reset(r, s.get()), 0);
    // The order differs from the load: a reset shows the service first and then enters the child,
    // while a load reads the child first.
    EXPECT_EQ(sent(), "RESET\r\nSHOW\r\nCONFIG mappingData\r\nSHOW\r\n");
    EXPECT_EQ(smtp_in_max_errors_get(r), 10);
    mapping_data *fresh = smtp_in_get_mapping_data(r);
    EXPECT_EQ(mapping_data_mapping_port_get(fresh), 587);
    // The replaced child is gone: its handle is refused, the new one is lent.
    EXPECT_FALSE(tvx_record_alive_as(old, "mapping_data") && old != fresh);
    EXPECT_EQ(mapping_data_destroy(fresh), -1);

    // A child that cannot be read keeps the old one.
    model.refuse("CONFIG mappingData", "Try later", 1);
    EXPECT_EQ(smtp_in_reset(r, s.get()), -1);
    // Comparing the pointers shows that the very same child is kept and still readable, so a
    // caller holding it is not left with a dead handle when the reset fails.
    EXPECT_EQ(smtp_in_get_mapping_data(r), fresh);
    EXPECT_EQ(mapping_data_mapping_port_get(fresh), 587);
    smtp_in_destroy(r);
    // Destroying the service destroyed its child as well; the handle is looked up after the owner
    // is gone.
    EXPECT_FALSE(tvx_record_alive_as(fresh, "mapping_data"));

    // A load whose child cannot be read gives nothing.
    model.refuse("CONFIG mappingData", "Try later", 1);
    // The service's own settings are not handed out without their child, so a caller with a
    // non-null record can count on the mapping data being there.
    EXPECT_EQ(server_config_smtp_in(sv, s.get()), nullptr);
}

// The settings are changed before open(), ahead of any load, so both records are read with these
// odd values in place.
TEST_F(MailModel, RemotePopAndSmtpOutReadFiguresAndStayAfterARefusedSet) {
    model.context("server/rpop").set("logLevel", "7abc", false);
    model.context("server/smtp-outgoing").set("logLevel", "", false);
    model.context("server/smtp-outgoing").set("enableIPv6", "no", false);
    open();
    rpop *r = server_config_rpop(sv, s.get());
    smtp_out *o = server_config_smtp_outgoing(sv, s.get());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(o, nullptr) << ::testing::PrintToString(support::error_messages());
    // Figures are read from their leading digits: "7abc" gives 7 and an empty value gives 0.
    // Neither makes the load fail.
    EXPECT_EQ(rpop_log_level_get(r), 7);
    EXPECT_EQ(smtp_out_log_level_get(o), 0);
    EXPECT_EQ(smtp_out_enable_ipv6_get(o), 0);
    sent();

    // The third SET refused: the first two were sent, nothing follows, and
    // the CLI stays in the service's context.
    model.refuse("SET logHost", "Unknown host", 1);
    EXPECT_EQ(rpop_save(r, s.get()), -1);
    // The BACK comes first because SMTP outgoing was loaded last and the CLI still stood in its
    // context.
    EXPECT_EQ(sent(), "BACK\r\nCONFIG RPOP\r\nSET logType file\r\nSET logLevel 7\r\nSET logHost \"\"\r\n");
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG RPOP"}));
    // A value that is no word is refused when set.
    EXPECT_EQ(rpop_log_host_set(r, "two words"), -1);
    EXPECT_EQ(smtp_out_log_type_set(o, "a\nb"), -1);
    EXPECT_EQ(rpop_save(r, s.get()), 0);
    // This record keeps no marks, so the retry starts again with logType and does not continue at
    // the refused host.
    EXPECT_EQ(sent(), "SET logType file\r\nSET logLevel 7\r\nSET logHost \"\"\r\nSET maxConnThreads 10\r\n"
                      "SET minConnThreads 1\r\nCOMMIT\r\n");
    // The number as it was read is written back, so the stored "7abc" has become "7".
    EXPECT_EQ(model.context("server/rpop").get("logLevel"), "7");

    // The reset reads back what the server holds.
    smtp_out_log_type_set(o, "syslog");
    EXPECT_EQ(smtp_out_reset(o, s.get()), 0);
    // There is no BACK before CONFIG, since the successful COMMIT had already left the remote POP
    // context.
    EXPECT_EQ(sent(), "CONFIG SMTP-OUTGOING\r\nRESET\r\nSHOW\r\n");
    EXPECT_STREQ(smtp_out_log_type_get(o), "file");
    // The record had read no from the server, so 1 shows that RESET changed the stored value and
    // that the SHOW after it was read.
    EXPECT_EQ(smtp_out_enable_ipv6_get(o), 1);
    rpop_destroy(r);
    smtp_out_destroy(o);
}

// Two separate rules: a refused SET leaves the CLI in the context, and a setting the record does
// not know fails the whole load.
TEST_F(MailModel, MobilityRefusedSetStaysAndAnUnknownKeyFailsTheLoad) {
    open();
    mobility *m = server_config_mobility(sv, s.get());
    ASSERT_NE(m, nullptr);
    mobility_enable_mobile_webmail_set(m, 0);
    mobility_enable_active_sync_set(m, 1);
    sent();
    model.refuse("SET enableMobileWebmail", "Not licensed", 1);
    EXPECT_EQ(mobility_save(m, s.get()), -1);
    // Both switches were changed, but the refusal of the first one keeps the second from being
    // sent. A value of 0 goes as no.
    EXPECT_EQ(sent(), "SET enableMobileWebmail no\r\n");
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG MOBILITY"}));
    mobility_destroy(m);

    // Adds a key that the record has no field for. The error must name it, so that the cause of
    // the failed load can be found.
    model.context("server/mobility").set("enablePushMail", "yes", false);
    errors_clear();
    EXPECT_EQ(server_config_mobility(sv, s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("enablePushMail"));
}

// The wrappers take the server record, open the service themselves, send the command and then set
// the matching switch in the server's services record.
TEST_F(MailModel, ServerWrappersStartAndStopEachServiceAndSetItsSwitch) {
    open();
    // enter holds the bytes of loading the service, which stand in front of the command. is_on
    // reads the switch the two wrappers should set.
    struct Case {
        const char *enter;
        int (*start)(server *, session *);
        int (*stop)(server *, session *);
        int (*is_on)(services *);
    };
    const Case cases[] = {
        {"CONFIG SMTP-INCOMING\r\nCONFIG mappingData\r\nSHOW\r\nBACK\r\nSHOW\r\n", server_start_smtp_in_service,
         server_stop_smtp_in_service, services_smtp_incoming_is_enable},
        {"CONFIG PROCESSING\r\nSHOW\r\n", server_start_processing_service, server_stop_processing_service,
         services_processing_is_enable},
        {"CONFIG RPOP\r\nSHOW\r\n", server_start_rpop_service, server_stop_rpop_service, services_rpop_is_enable},
        {"CONFIG SMTP-OUTGOING\r\nSHOW\r\n", server_start_smtp_outgoing_service, server_stop_smtp_outgoing_service,
         services_smtp_outgoing_is_enable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enter);
        // A wrapper leaves the CLI in the service's context. Going back first keeps a leading BACK
        // out of the next comparison.
        session_context_ensure(s.get(), server_chain(sv));
        sent();
        EXPECT_EQ(c.stop(sv, s.get()), 0);
        EXPECT_EQ(c.is_on(server_services_get(sv)), 0);
        EXPECT_EQ(sent(), std::string(c.enter) + "STOP SERVICE\r\n");
        // Stopping first and starting second makes the switch go to 0 and then to 1, so a wrapper
        // that leaves it alone cannot pass both checks. The start's bytes are not compared and are
        // dropped by the next round.
        EXPECT_EQ(c.start(sv, s.get()), 0);
        EXPECT_EQ(c.is_on(server_services_get(sv)), 1);
        EXPECT_EQ(c.start(nullptr, s.get()), -1);
    }
}

// The same getter is tried on both sides of the version limit: refused silently on version 4,
// served on version 7.
TEST_F(MailModel, AccessControlNeedsVersionFive) {
    open("4.5.2 build 99");
    smtp_in *in = server_config_smtp_in(sv, s.get());
    smtp_out *out = server_config_smtp_outgoing(sv, s.get());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    sent();
    errors_clear();
    EXPECT_EQ(smtp_incoming_get_access_control(in, s.get()), nullptr);
    EXPECT_EQ(smtp_outgoing_get_access_control(out, s.get()), nullptr);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(errors_first(), nullptr);
    smtp_in_destroy(in);
    smtp_out_destroy(out);
    // sv is about to be pointed at another record, and TearDown destroys just the one it holds
    // then, so the first must be freed here.
    server_destroy(sv);

    // From version 5 on the getter enters the service's access control.
    model.version = "7.4.1 build 1234";
    // Opened after the model's version has changed, so this session meets the newer server; s was
    // opened against version 4.
    support::Session later = support::open(fs, 1000);
    sv = session_config_server(later.get());
    out = server_config_smtp_outgoing(sv, later.get());
    sent();
    access_control *ac = smtp_outgoing_get_access_control(out, later.get());
    EXPECT_NE(ac, nullptr) << ::testing::PrintToString(support::error_messages());
    // rfind with position 0 tests for a prefix. Only the entry into the access control context is
    // fixed here, not the commands that read it.
    EXPECT_EQ(sent().rfind("CONFIG AccessControl\r\n", 0), 0u);
    // The access control is a record of its own, freed by the caller, and not by the service it
    // came from.
    access_control_destroy(ac);
    smtp_out_destroy(out);
}

} // namespace
