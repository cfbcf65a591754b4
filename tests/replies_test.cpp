// Replies that end on their status line: a status with its prompt on the
// same line ends the command once the server falls silent behind it, and a
// status text that merely holds a prompt-like "<x#> " is read whole.
#include <gtest/gtest.h>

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

class Replies : public ::testing::Test {
protected:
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

} // namespace
