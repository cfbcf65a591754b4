// The session: the login exchange byte for byte, the version texts, the
// refused arguments, a closed session, the last error and the time-out.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "session_support.h"

namespace {

using namespace support;

// Opens sessions against a scripted fake server and checks both the client's results and the bytes
// it sent. Each LoginCase row joins a server script and a time-out with the expected outcome, and
// LoginExchange runs them all through open(). The other tests cover TLS, arguments refused before
// connecting, and the answers given for closed or null sessions. The login tests release the
// session first, then wait for the server, and only then compare the received bytes. Error entries
// are shared between calls, so the fixture clears them around each test, and tests that compare
// exact lists clear them again.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

// When no login is expected, version and major are not looked at. The sent bytes are compared on
// every row and show how far the client got before it gave up.
struct LoginCase {
    const char *name;
    fake::Script script;  // the server's side
    int timeout_ms;
    bool logged_in;
    std::string sent;     // every byte the client sent
    std::string version;  // when logged in
    int major;
    std::string entry;    // an entry that must have been recorded, if any
};

std::vector<LoginCase> login_cases() {
    const std::string long_version = "5.4.2 " + std::string(150, 'v');
    const std::string version_reply = "7.4.1 build 1234\r\n+OK: Version retrieved\r\n<login> ";
    std::vector<LoginCase> cases;
    cases.push_back({"standard", fake::Script().login(), 2000, true, login_bytes, "7.4.1 build 1234", 7, ""});
    cases.push_back({"version with text", fake::Script().login("admin", "secret", "5.4.2 beta"), 2000, true,
                     login_bytes, "5.4.2 beta", 5, ""});
    // The text has 156 characters, 6 for "5.4.2 " and 150 v. The first 99 are kept, which leaves
    // 93 v, and the login still succeeds.
    cases.push_back({"version cut to 99", fake::Script().login("admin", "secret", long_version), 2000, true,
                     login_bytes, long_version.substr(0, 99), 5, ""});
    // Twenty digits do not fit an int: major stops at INT_MAX instead of wrapping, while the text
    // is kept whole.
    cases.push_back({"absurd major", fake::Script().login("admin", "secret", "99999999999999999999.1 x"), 2000, true,
                     login_bytes, "99999999999999999999.1 x", INT_MAX, ""});
    // Replies are broken up inside lines, and the version reply comes byte by byte. The client has
    // to gather input up to the prompt, so the outcome must equal that of the standard row.
    cases.push_back({"banner in pieces",
                     fake::Script()
                         .send_split(fake::banner(), {5, 40, 41, 90})
                         .expect("GET VERSION\r\n")
                         .send_bytewise(version_reply)
                         .expect("USER admin\r\n")
                         .send_split("<password> ", {3})
                         .expect("secret\r\n")
                         .send_split("For a list of available commands, type HELP\r\n+OK: Login successful\r\n<#> ",
                                     {20, 60}),
                     2000, true, login_bytes, "7.4.1 build 1234", 7, ""});
    // "5.4" ends right after the first digit behind the dot: no version line.
    cases.push_back({"short version",
                     fake::Script()
                         .send(fake::banner())
                         .expect("GET VERSION\r\n")
                         .send("5.4\r\n+OK: Version retrieved\r\n<login> "),
                     2000, false, "GET VERSION\r\n", "", 0, ""});
    // The status is OK, but without a version line the open fails before USER is sent.
    cases.push_back({"missing version",
                     fake::Script()
                         .send(fake::banner())
                         .expect("GET VERSION\r\n")
                         .send("+OK: Version retrieved\r\n<login> "),
                     2000, false, "GET VERSION\r\n", "", 0, ""});
    // The refusal comes after the password went out, so the sent bytes equal those of a good login
    // and only the result differs.
    cases.push_back({"wrong password",
                     fake::Script()
                         .send(fake::banner())
                         .expect("GET VERSION\r\n")
                         .send(version_reply)
                         .expect("USER admin\r\n")
                         .send("<password> ")
                         .expect("secret\r\n")
                         .send("-ERR: Invalid user name or password\r\n<login> "),
                     2000, false, login_bytes, "", 0, ""});
    cases.push_back({"refused at once", fake::Script().send("-ERR: Too many sessions\r\n<#> "), 2000, false, "", "",
                     0, ""});
    // The first prompt is not preceded by white space.
    cases.push_back({"bare prompt", fake::Script().send("<login> "), 2000, false, "", "", 0, ""});
    cases.push_back({"closed after banner", fake::Script().send(fake::banner()).expect("GET VERSION\r\n").close(),
                     2000, false, "GET VERSION\r\n", "", 0, ""});
    // The server's pause of 400 outlasts the client's 150, so it is the client that gives up, and
    // it records why.
    cases.push_back({"silent server", fake::Script().pause(400), 150, false, "", "", 0,
                     "Invalid/incomplete response received from server"});
    // The time-out covers later waits too. The password is held back because its prompt never
    // comes.
    cases.push_back({"silent after the user",
                     fake::Script()
                         .send(fake::banner())
                         .expect("GET VERSION\r\n")
                         .send(version_reply)
                         .expect("USER admin\r\n")
                         .pause(400),
                     150, false, "GET VERSION\r\nUSER admin\r\n", "", 0,
                     "Invalid/incomplete response received from server"});
    // A time-out of 0 does not wait for the banner.
    cases.push_back({"time-out 0", fake::Script().pause(100).send(fake::banner()), 0, false, "", "", 0, ""});
    return cases;
}

TEST_F(SessionTest, LoginExchange) {
    for (const LoginCase &c : login_cases()) {
        SCOPED_TRACE(c.name);
        // Entries pile up until cleared, so a message left by an earlier row could otherwise
        // satisfy this row's check.
        errors_clear();
        fake::Server server;
        server.play(c.script);
        Session s = open(server, c.timeout_ms);
        EXPECT_EQ(s != nullptr, c.logged_in);
        if (s) {
            EXPECT_EQ(std::string(session_version_get(s.get())), c.version);
            EXPECT_EQ(std::string(session_version_string(s.get())), c.version);
            EXPECT_EQ(version_major(s.get()), c.major);
            EXPECT_EQ(std::string(session_username_get(s.get())), "admin");
            EXPECT_EQ(describe(session_context_get(s.get())), describe(std::vector<Node>{}));
            EXPECT_EQ(describe(session_current_context_get(s.get())), describe(std::vector<Node>{}));
            // Both chains hold just the root but must be separate objects. place() destroys the
            // current chain, which would free the other one as well if they were shared.
            EXPECT_NE(session_context_get(s.get()), session_current_context_get(s.get()));
            EXPECT_EQ(session_lastErr(s.get()), nullptr);
        }
        // Does nothing on rows without a session. On the others it closes before the bytes are
        // compared, so the comparison also proves that closing sends nothing to the server.
        s.reset();
        server.wait_done(2000);
        EXPECT_EQ(server.received(), c.sent);
        if (!c.entry.empty()) {
            EXPECT_TRUE(errors_mention(c.entry));
        }
        EXPECT_FALSE(errors_mention("secret"));
    }
}

TEST_F(SessionTest, LoginOverTls) {
    // Has to be set before the open, so that verification can find the test CA. The final 1
    // replaces an inherited value, and the setting stays in place for later tests of this process.
    setenv("SSL_CERT_FILE", fake::pki().ca_cert.c_str(), 1);
    struct Case {
        fake::Tls tls;
        bool logged_in;
    } cases[] = {{fake::Tls::Trusted, true}, {fake::Tls::Untrusted, false}, {fake::Tls::WrongIp, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.tls));
        fake::Server server(c.tls);
        server.play(fake::Script().login());
        Session s = open(server, 2000, "admin", "secret", 1);
        EXPECT_EQ(s != nullptr, c.logged_in);
        if (s) {
            EXPECT_EQ(version_major(s.get()), 7);
        }
        s.reset();
        server.wait_done(2000);
        // Nothing, the password least of all, goes to a peer that failed
        // verification.
        EXPECT_EQ(server.received(), c.logged_in ? login_bytes : "");
    }
}

// The handshake is a wait for the server like any other: a peer that takes
// the connection but never answers the handshake fails the open after the
// caller's time-out (here long before the server gives up and closes).
TEST_F(SessionTest, TlsHandshakeWaitsNoLongerThanTheTimeout) {
    setenv("SSL_CERT_FILE", fake::pki().ca_cert.c_str(), 1);
    fake::Server server; // plain TCP: it never answers the client's hello
    server.play(fake::Script().pause(5000).close());
    Session s = open(server, 200, "admin", "secret", 1);
    EXPECT_EQ(s, nullptr);
    // Exactly one entry is expected. 110 is ETIMEDOUT on Linux, so number and wording tie this
    // check to that platform.
    EXPECT_EQ(error_messages(), std::vector<std::string>{"Could not connect: 110: Connection timed out"});
}

TEST_F(SessionTest, RefusedArgumentsConnectNothing) {
    // Bad arguments are reported together, in the order ip, username, password. In the third row
    // the -1 gets no entry of its own beside them. A username may not hold blanks, tabs, quotes or
    // line breaks; for a password the rows refuse only line breaks.
    struct Case {
        const char *ip, *user, *password;
        int timeout_ms;
        std::vector<std::string> entries;
    } cases[] = {
        {nullptr, "admin", "secret", 100, {"Invalid argument: ip"}},
        {"127.0.0.1", nullptr, nullptr, 100, {"Invalid argument: username", "Invalid argument: password"}},
        {nullptr, nullptr, nullptr, -1,
         {"Invalid argument: ip", "Invalid argument: username", "Invalid argument: password"}},
        {"127.0.0.1", "ad min", "secret", 100, {"Invalid argument: username"}},
        {"127.0.0.1", "ad\tmin", "secret", 100, {"Invalid argument: username"}},
        {"127.0.0.1", "ad'min", "secret", 100, {"Invalid argument: username"}},
        {"127.0.0.1", "ad\"min", "secret", 100, {"Invalid argument: username"}},
        {"127.0.0.1", "admin\r\nSHOW", "secret", 100, {"Invalid argument: username"}},
        {"127.0.0.1", "admin", "secret\r\nSAVE CONFIG", 100, {"Invalid argument: password"}},
        {"127.0.0.1", "admin", "sec\nret", 100, {"Invalid argument: password"}},
        {"127.0.0.1", "ad min", "sec\rret", 100, {"Invalid argument: username", "Invalid argument: password"}},
        {"127.0.0.1", "admin", "secret", -1, {"Invalid argument: timeout"}},
    };
    fake::Server server;
    for (const Case &c : cases) {
        errors_clear();
        // Called directly because open() fixes the address and could not pass a null ip. Every row
        // expects null, so the raw pointer needs no owner.
        session *s = session_open_timeout(0, c.ip, server.port(), c.user, c.password, c.timeout_ms);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(error_messages(), c.entries) << (c.user ? c.user : "") << " / " << c.timeout_ms;
        EXPECT_FALSE(errors_mention("secret"));
    }
    EXPECT_EQ(server.received(), "");
}

TEST_F(SessionTest, PasswordWithBlanksAndQuotesIsSentAsItIs) {
    fake::Server server;
    // The password has a line to itself, so blanks and quotes cannot split it. The same characters
    // are refused in a username, which shares its line with USER.
    server.play(fake::Script().login("admin", "p a'ss\"word"));
    Session s = open(server, 2000, "admin", "p a'ss\"word");
    EXPECT_NE(s, nullptr);
    s.reset();
    server.wait_done(2000);
    EXPECT_EQ(server.received(), "GET VERSION\r\nUSER admin\r\np a'ss\"word\r\n");
}

TEST_F(SessionTest, ClosedSessionMeetsEveryCallAsMissing) {
    fake::Server server;
    server.play(fake::Script().login());
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    // Closing ends the connection but keeps the record, so the pointer can still be passed to the
    // calls below. SessionCloser closes it once more before freeing it, so a repeated close has to
    // be harmless.
    session_close(s.get());
    session_close(s.get()); // does nothing
    session_close(nullptr);

    const char *disconnected = "CLI session has been disconnected. Check server side log (broken limits?)";
    // The six getter and setter calls after session_lastErr add one entry each; session_lastErr
    // itself adds none and answers with the text.
    errors_clear();
    EXPECT_STREQ(session_lastErr(s.get()), disconnected);
    EXPECT_EQ(session_username_get(s.get()), nullptr);
    EXPECT_EQ(session_timeout_get(s.get()), 0);
    EXPECT_EQ(session_timeout_set(s.get(), 100), -1);
    EXPECT_EQ(session_connection_get(s.get()), nullptr);
    EXPECT_EQ(session_context_get(s.get()), nullptr);
    EXPECT_EQ(session_current_context_get(s.get()), nullptr);
    EXPECT_EQ(error_messages(), std::vector<std::string>(6, "Invalid argument: session"));

    Chain target = chain({ctx::server});
    EXPECT_EQ(session_context_ensure(s.get(), target.get()), -1);
    EXPECT_EQ(session_context_finalize(s.get(), nullptr, 0), -1);
    EXPECT_EQ(session_save_config(s.get()), -1);

    // The version is still known.
    EXPECT_STREQ(session_version_get(s.get()), "7.4.1 build 1234");
    // The numbers do not depend on the connection: 7.4.1 still gives 7 and 4 after the close.
    EXPECT_EQ(version_major(s.get()), 7);
    EXPECT_EQ(check_version_major(s.get(), 7), 1);
    EXPECT_EQ(version2(s.get()), 4);

    server.wait_done(2000);
    EXPECT_EQ(server.received(), login_bytes);
}

TEST_F(SessionTest, LastErrorInEachState) {
    const char *disconnected = "CLI session has been disconnected. Check server side log (broken limits?)";
    // A null session gets the same text as a closed one. A live session without an error reply
    // gives null instead, so null does not mean disconnected.
    EXPECT_STREQ(session_lastErr(nullptr), disconnected);

    fake::Server server;
    server.play(fake::Script()
                    .login()
                    .expect("SAVE CONFIG\r\n")
                    .send(refused("Configuration is locked"))
                    .expect("SAVE CONFIG\r\n")
                    .send(ok()));
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(session_lastErr(s.get()), nullptr); // before any error reply
    EXPECT_EQ(session_save_config(s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Configuration is locked");
    // Success does not wipe the stored text, so callers must judge a command by its return value
    // and not by session_lastErr.
    EXPECT_EQ(session_save_config(s.get()), 0);
    EXPECT_STREQ(session_lastErr(s.get()), "Configuration is locked"); // kept until the next error
    session_close(s.get());
    EXPECT_STREQ(session_lastErr(s.get()), disconnected);
}

TEST_F(SessionTest, TimeoutGetAndSet) {
    fake::Server server;
    server.play(fake::Script().login());
    Session s(session_open(0, "127.0.0.1", server.port(), "admin", "secret"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(session_timeout_get(s.get()), 10000);
    EXPECT_EQ(session_timeout_set(s.get(), 250), 0);
    EXPECT_EQ(session_timeout_get(s.get()), 250);
    errors_clear();
    // A refused value leaves the 250 in force. 0 is accepted, as a limit that does not wait.
    EXPECT_EQ(session_timeout_set(s.get(), -1), -1);
    EXPECT_EQ(error_messages(), std::vector<std::string>{"Invalid argument: timeout"});
    EXPECT_EQ(session_timeout_get(s.get()), 250);
    EXPECT_EQ(session_timeout_set(s.get(), 0), 0);
    EXPECT_EQ(session_timeout_get(s.get()), 0);

    errors_clear();
    EXPECT_EQ(session_timeout_get(nullptr), 0);
    EXPECT_EQ(session_timeout_set(nullptr, 5), -1);
    EXPECT_EQ(error_messages(), std::vector<std::string>(2, "Invalid argument: session"));
}

TEST_F(SessionTest, VersionNumbers) {
    struct Case {
        const char *version;
        int major, second, third;
    } cases[] = {
        {"7.10.2 build 5", 7, 10, 2}, {"5.4.2 beta", 5, 4, 2}, {"5.x", 5, 0, -1},
        {"12", 12, -1, -1},           {"", 0, -1, -1},         {"4.0.", 4, 0, 0},
    };
    for (const Case &c : cases) {
        // A zeroed record on the stack is enough, since these functions need no connection. major
        // is stored apart from the text, so both are filled in.
        session record{};
        snprintf(record.version, sizeof record.version, "%s", c.version);
        record.major = c.major;
        errors_clear();
        // -1 means that the dot before the part is absent, 0 that the dot is there without digits
        // after it. "5.x" has one dot and gives 0 and -1; "4.0." ends in its second dot, so its
        // third part is 0.
        EXPECT_EQ(version2(&record), c.second) << c.version;
        EXPECT_EQ(version3(&record), c.third) << c.version;
        // The check means "at least": asked for 5, majors 5, 7 and 12 give 1, while 4 and 0 give
        // 0.
        EXPECT_EQ(check_version_major(&record, 5), c.major >= 5 ? 1 : 0);
        EXPECT_EQ(error_messages(), std::vector<std::string>{}); // no entries for a present session
    }
    errors_clear();
    // These two answer -1 for a null session without an entry. The four calls after them record
    // one each.
    EXPECT_EQ(version2(nullptr), -1);
    EXPECT_EQ(version3(nullptr), -1);
    EXPECT_EQ(error_messages(), std::vector<std::string>{});
    EXPECT_EQ(version_major(nullptr), -1);
    EXPECT_EQ(check_version_major(nullptr, 1), 0);
    EXPECT_EQ(session_version_get(nullptr), nullptr);
    EXPECT_EQ(session_username_get(nullptr), nullptr);
    EXPECT_EQ(error_messages(), std::vector<std::string>(4, "Invalid argument: session"));
}

TEST_F(SessionTest, LibraryVersionAndDebug) {
    EXPECT_TRUE(std::regex_match(tavrix_version(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_EQ(tavrix_version(), tavrix_version());
    EXPECT_EQ(tavrix_debug(), 0);
}

} // namespace
