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
#include "tavrix/proxy.h"

namespace {

struct MailModel : ::testing::Test {
    fake::Model model;
    fake::Server fs;
    support::Session s;
    server *sv = nullptr;

    void SetUp() override {
        errors_clear();
        fake::install_server(model);
        fake::install_mail(model);
    }
    void open(const char *version = "7.4.1") {
        model.version = version;
        fs.set_model(&model);
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        sv = session_config_server(s.get());
        ASSERT_NE(sv, nullptr);
        model.clear_log();
    }
    void TearDown() override {
        server_destroy(sv);
        errors_clear();
    }
    std::string sent() {
        std::string out = model.received();
        model.clear_log();
        return out;
    }
};

using support::Opened;
using support::Stored;

struct Row {
    const char *name;
    // Opens the record from the server record and changes it in memory.
    std::function<Opened(server *, session *)> open;
    std::string load, save;
    std::vector<Stored> stored;
};

std::vector<Row> rows() {
    std::vector<Row> r;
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
    r.push_back({"IMAP proxy's mapping data: DONE, then the proxy's COMMIT",
                 [](server *sv, session *s) {
                     proxy *p = server_config_imap_proxy(sv, s);
                     mapping_data *m = proxy_mapping_data_get(p, s);
                     EXPECT_STREQ(mapping_data_mapping_host_get(m), "backend.example.com");
                     mapping_data_mapping_port_set(m, 143);
                     return Opened{[=] { return mapping_data_save(m, s); }, [=] {
                                       mapping_data_destroy(m);
                                       proxy_destroy(p);
                                   }};
                 },
                 "CONFIG IMAP-Proxy\r\nSHOW\r\nCONFIG MAPPINGDATA\r\nSHOW\r\n",
                 "SET mappingPort 143\r\nDONE\r\nCOMMIT\r\n",
                 {{"server/imap-proxy/mappingdata", "mappingPort", "143"}}});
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
    r.push_back({"proxy's mapping data unchanged: still entered, left and committed",
                 [](server *sv, session *s) {
                     proxy *p = server_config_pop3_proxy(sv, s);
                     mapping_data *m = proxy_mapping_data_get(p, s);
                     return Opened{[=] {
                                       // Another record moved the CLI away meanwhile.
                                       session_context_ensure(s, server_chain(sv));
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
    return r;
}

TEST_F(MailModel, EachRecordLoadsAndSavesItsExactBytes) {
    open();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        Opened o = row.open(sv, s.get());
        EXPECT_EQ(sent(), row.load) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(o.save(), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(sent(), row.save);
        for (const Stored &st : row.stored)
            EXPECT_EQ(model.context(st.path).get(st.key), st.value) << st.path << " " << st.key;
        EXPECT_TRUE(model.stack().empty() || model.stack() == std::vector<std::string>{"CONFIG SERVER"});
        o.free();
        // The next row starts from the server's context.
        session_context_ensure(s.get(), server_chain(sv));
        sent();
    }
}

TEST_F(MailModel, ProxyStartStopActOnTheRecordsOwnProxy) {
    open();
    proxy *imap = server_config_imap_proxy(sv, s.get());
    ASSERT_NE(imap, nullptr);
    sent();
    // Either pair acts on the proxy whose context the record stands for.
    EXPECT_EQ(start_pop3_proxy_service(imap, s.get()), 0);
    EXPECT_EQ(stop_imap_proxy_service(imap, s.get()), 0);
    EXPECT_EQ(sent(), "START SERVICE\r\nSTOP SERVICE\r\n");
    EXPECT_EQ(model.stack(), (std::vector<std::string>{"CONFIG SERVER", "CONFIG IMAP-Proxy"}));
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
    model.refuse("START SERVICE", "Service cannot start", 1);
    EXPECT_EQ(server_start_imap_proxy_service(sv, s.get()), -1);
    EXPECT_EQ(services_imap_proxy_is_enable(server_services_get(sv)), 0);
}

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
    EXPECT_EQ(sent(), "COMMIT\r\n");
    proxy_destroy(p);
}

TEST_F(MailModel, ProxyGettersRefuseWhatTheyCannotServe) {
    open("4.5.2 build 99");
    proxy *p = server_config_pop3_proxy(sv, s.get());
    ASSERT_NE(p, nullptr);
    sent();
    // Version 4 has no access control: NULL, nothing sent, no entry.
    errors_clear();
    EXPECT_EQ(pop3_proxy_get_access_control(p, s.get()), nullptr);
    EXPECT_EQ(imap_proxy_get_access_control(p, s.get()), nullptr);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(errors_first(), nullptr);

    EXPECT_EQ(proxy_mapping_data_get(nullptr, s.get()), nullptr);
    EXPECT_EQ(proxy_connection_data_get(p, nullptr), nullptr);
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

TEST_F(MailModel, ProxyChildRefusedSetIsAbandonedAndRetried) {
    open();
    proxy *p = server_config_pop3_proxy(sv, s.get());
    connection_data *c = proxy_connection_data_get(p, s.get());
    ASSERT_NE(c, nullptr);
    connection_data_max_connections_set(c, 5);
    connection_data_timeout_set(c, 30);
    sent();
    model.refuse("SET maxConnections", "Value out of range", 1);
    EXPECT_EQ(connection_data_save(c, s.get()), -1);
    // The child is abandoned and its proxy left with it.
    EXPECT_EQ(sent(), "SET rwTimeout 30\r\nSET maxConnections 5\r\nBACK\r\nCOMMIT\r\n");
    EXPECT_STREQ(session_lastErr(s.get()), "Value out of range");
    EXPECT_EQ(model.context("server/pop3-proxy/connectiondata").get("rwTimeout"), "60");
    // The marks stayed: the retry sends both again.
    EXPECT_EQ(connection_data_save(c, s.get()), 0);
    EXPECT_EQ(sent(), "CONFIG POP3-Proxy\r\nCONFIG CONNECTIONDATA\r\nSET rwTimeout 30\r\nSET maxConnections 5\r\n"
                      "DONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model.context("server/pop3-proxy/connectiondata").get("maxConnections"), "5");
    connection_data_destroy(c);
    proxy_destroy(p);
}

} // namespace
