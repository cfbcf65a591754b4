// Replies that end on their status line: a status with its prompt on the
// same line ends the command once the server falls silent behind it, and a
// status text that merely holds a prompt-like "<x#> " is read whole.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/socket_impl.h"
#include "session_support.h"
#include "tavrix/session.h"

namespace {

using namespace support;

const char kDisable[] = "DISABLE DOMAIN NAME 'example.com'\r\n";
const char kLate[] = "no reply within the time-out";
const char kIncomplete[] = "Invalid/incomplete response received from server";
const char kUnasked[] = "Invalid response: data behind the prompt";
const char kOutOfStep[] = "connection is out of step with the server";

// The transports a conversation runs over.
struct Transport {
    const char *name;
    fake::Tls tls;
    int ssl;
};
const Transport kTransports[] = {{"plain", fake::Tls::None, 0}, {"TLS", fake::Tls::Trusted, 1}};

// Waits (at most 5 s) until bytes reach the session's socket.
bool bytes_arrive(session *s) {
    pollfd p{qor_tcp_fd_get(session_connection_get(s)), POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

class Replies : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SSL_CERT_FILE", fake::pki().ca_cert.c_str(), 1); }
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

struct StatusCase {
    const char *name;
    fake::Script reply;  // the server's answer to the first command
    int pause_ms;        // how long the client waits for more behind a prompt
    int result;
    std::string last_error;
};

// The first command gets the reply under test, the second a plain success:
// the first returns its own result (not the time-out's), and the second
// finds the connection in step.
TEST_F(Replies, StatusWithItsPromptOnTheSameLineEndsTheCommand) {
    const std::string cut_text = "-ERR: Domain <x#> is locked\r\n<#> ";
    const std::vector<StatusCase> cases = {
        {"error", fake::Script().send("-ERR: Domain is locked <#> "), TCP_PAUSE, -1, "Domain is locked"},
        {"success", fake::Script().send("+OK: Done <#> "), TCP_PAUSE, 0, ""},
        {"success after output, prompt in its own read",
         fake::Script().send_split("switching back to previous context.\r\n+OK: Done <#> ", {49}, 5), TCP_PAUSE, 0,
         ""},
        {"error whose prompt lacks its blank", fake::Script().send("-ERR: Domain is locked\r\n<#>"), TCP_PAUSE, -1,
         "Domain is locked"},
        // The rest comes well within the pause: the text is read whole.
        {"error text holding a prompt, cut right after it",
         fake::Script().send_split(cut_text, {cut_text.find("<x#> ") + 5}, 20), 5000, -1, "Domain <x#> is locked"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        fake::Server server;
        fake::Script script = fake::Script().login().expect(kDisable);
        script.actions.insert(script.actions.end(), c.reply.actions.begin(), c.reply.actions.end());
        script.expect(kDisable).send("+OK: done\r\n<#> ");
        server.play(script);
        Session s = open(server, 10000);
        ASSERT_NE(s, nullptr);
        session_connection_get(s.get())->pause = c.pause_ms;
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), c.result);
        const char *last = session_lastErr(s.get());
        EXPECT_EQ(last ? std::string(last) : "", c.last_error);
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
        EXPECT_FALSE(errors_mention(kLate));
        EXPECT_FALSE(errors_mention(kIncomplete));
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), 0);
        EXPECT_TRUE(server.wait_done(3000));
        EXPECT_EQ(server.failure(), "");
    }
}

// The login: a refusal or a welcome with the root prompt on the status line
// ends the exchange as the next-line forms do.
TEST_F(Replies, LoginStatusWithItsPromptOnTheSameLine) {
    auto up_to_password = [] {
        return fake::Script()
            .send(fake::banner())
            .expect("GET VERSION\r\n")
            .send(fake::version_reply("7.4.1 build 1234"))
            .expect("USER admin\r\n")
            .send("<password> ")
            .expect("secret\r\n");
    };
    struct LoginCase {
        const char *name;
        fake::Script script;
        bool logged_in;
    };
    const std::vector<LoginCase> cases = {
        {"wrong password", up_to_password().send("-ERR: Invalid user name or password <#> "), false},
        {"refused at once", fake::Script().send("-ERR: Too many sessions <#> "), false},
        {"welcome", up_to_password().send("For a list of available commands, type HELP\r\n+OK: Login successful <#> "),
         true},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        fake::Server server;
        server.play(c.script);
        Session s = open(server, 10000);
        EXPECT_EQ(s != nullptr, c.logged_in);
        EXPECT_FALSE(errors_mention(kLate));
        EXPECT_FALSE(errors_mention(kIncomplete));
        s.reset();
        EXPECT_TRUE(server.wait_done(3000));
    }
}

// A reply that looks complete at a pause ("+OK: written to <backup#> "),
// whose rest comes after the pause, once no command waits: the rest is not
// taken for the next command's reply.  That command fails before anything
// is written, and the connection is out of step from then on.
TEST_F(Replies, BytesThatCameUnaskedAreNoCommandsReply) {
    for (const Transport &t : kTransports) {
        SCOPED_TRACE(t.name);
        errors_clear();
        fake::Server server(t.tls);
        server.play(fake::Script()
                        .login()
                        .expect(kDisable)
                        .send("+OK: written to <backup#> ")
                        .pause(200)
                        .send("and verified\r\n-ERR: Configuration not saved: disk full\r\n<#> "));
        Session s = open(server, 3000, "admin", "secret", t.ssl);
        ASSERT_NE(s, nullptr) << server.failure();
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), 0);
        ASSERT_TRUE(bytes_arrive(s.get()));
        errors_clear();
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), -1);
        EXPECT_EQ(error_messages(), std::vector<std::string>{kUnasked});
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 1);
        const char *last = session_lastErr(s.get());
        EXPECT_EQ(last ? std::string(last) : "", "");
        // Out of step: nothing more is sent.
        errors_clear();
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), -1);
        EXPECT_TRUE(errors_mention(kOutOfStep));
        EXPECT_TRUE(server.wait_done(3000));
        EXPECT_EQ(server.failure(), "");
        s.reset();
        const std::string received = server.received();
        EXPECT_EQ(received.substr(received.find(kDisable)), kDisable);
    }
}

// Over TLS, a record that carries no data (a key update, a session ticket)
// arriving while the client waits out the pause behind a same-line status
// is no sign of more reply: the status ends the command at the pause (not
// at the time-out), data behind the record still goes on with the reply,
// and the next command finds the connection in step.
TEST_F(Replies, TlsRecordsWithoutDataDoNotBreakThePause) {
    struct Case {
        const char *name;
        fake::Script reply;
    } cases[] = {
        {"key update", fake::Script().send("-ERR: Domain is locked <#> ").tls_key_update()},
        {"session ticket", fake::Script().send("-ERR: Domain is locked <#> ").tls_session_ticket()},
        {"key update, then the reply goes on",
         fake::Script().send("-ERR: Domain <x#> ").tls_key_update().send("is locked\r\n<#> ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        fake::Server server(fake::Tls::Trusted);
        fake::Script script = fake::Script().login().expect(kDisable);
        script.actions.insert(script.actions.end(), c.reply.actions.begin(), c.reply.actions.end());
        script.expect(kDisable).send("+OK: done\r\n<#> ");
        server.play(script);
        Session s = open(server, 3000, "admin", "secret", 1);
        ASSERT_NE(s, nullptr) << server.failure();
        // A pause long enough that the record surely comes within it.
        session_connection_get(s.get())->pause = 1000;
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), -1);
        const char *last = session_lastErr(s.get());
        EXPECT_EQ(last ? std::string(last) : "", std::string(c.name).find("goes on") != std::string::npos
                                                     ? "Domain <x#> is locked"
                                                     : "Domain is locked");
        EXPECT_FALSE(errors_mention(kLate));
        EXPECT_FALSE(errors_mention(kIncomplete));
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
        EXPECT_EQ(session_disable_domain(s.get(), "example.com"), 0);
        EXPECT_TRUE(server.wait_done(3000));
        EXPECT_EQ(server.failure(), "");
    }
}

} // namespace
