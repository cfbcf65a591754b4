// The configuration text: its scanner on fed chunks, and the record read
// from "SHOW config" (growing text, refusals, the version gate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/show_config.h"
#include "server/server_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"

namespace {

using support::Session;
using Tokens = std::vector<std::string>;

// Closes the scripted replies given in the server context. The scanner takes a status line for the
// end of a reply only when a prompt follows it; without one it counts as a line of text.
const std::string kServerPrompt = "<server#> ";

// Every token of the chunks, as "n" or "n:text".
Tokens scan(const std::vector<std::string> &chunks) {
    show_config_scanner *sc = nullptr;
    EXPECT_EQ(show_configlex_init(&sc), 0);
    Tokens out;
    // Pulls tokens until 0, which before the finish means that the scanner needs more input. text
    // starts as null for each call, so a token without text appears as a bare number such as "1".
    auto drain = [&] {
        for (;;) {
            const char *text = nullptr;
            int token = show_config_lex(sc, &text);
            if (token == 0)
                break;
            out.push_back(text ? std::to_string(token) + ":" + text : std::to_string(token));
        }
    };
    // Draining after each chunk checks that the scanner holds back what is not yet decided: "o",
    // "ne\r" and "\ntwo\r\n+" must still give "one\r\n" as a single token.
    for (const std::string &chunk : chunks) {
        show_config_feed(sc, chunk.data(), static_cast<int>(chunk.size()));
        drain();
    }
    show_config_finish(sc);
    drain();
    show_configlex_destroy(sc);
    return out;
}

// The server record loaded after the login.
struct Conversation : support::Conversation {
    ::server *record = nullptr;
    // The record stays null when there is no session, so the tests assert it before use. Loading
    // it moves the session into the server context and sends CONFIG SERVER and SHOW.
    Conversation(const fake::Script &script, int timeout_ms = 1000) : support::Conversation(script, {}, timeout_ms) {
        if (s)
            record = session_config_server(s.get());
    }
    // This body runs before the base class is torn down, so the record is destroyed while the
    // session still exists, unless a test has ended both itself.
    ~Conversation() { server_destroy(record); }
};

fake::Script load_script(const std::string &version = "7.4.1 build 1234") {
    fake::Script script;
    script.login("admin", "secret", version).expect("CONFIG SERVER\r\n").send(fake::ok(kServerPrompt))
        .expect("SHOW\r\n").send("general parameters for the server context:\r\n  services = ()\r\n" +
                                 fake::ok(kServerPrompt));
    return script;
}

// Frees the file even when a test leaves early through a failed ASSERT. The tests declare it after
// the Conversation, so it goes first.
struct File {
    config_file *f;
    ~File() { config_file_destroy(f); }
};

class ConfigTextTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

} // namespace

TEST_F(ConfigTextTest, ScannerGivesEachLineWithItsLineEndThenTheStatus) {
    // In the expected tokens 8 is a line with its line end, 1 a good status, 3 an error with its
    // text and 4 text left without a line end.
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        Tokens want;
    } cases[] = {
        {"lines", {"a = 1\r\nb\r\n+OK: done\r\n<server#> "}, {"8:a = 1\r\n", "8:b\r\n", "1"}},
        {"nothing but the status", {"+OK: \r\n<server#> "}, {"1"}},
        {"an error", {"-ERR: Not supported\r\n<server#> "}, {"3:: Not supported"}},
        {"a status line without its prompt is a line",
         {"+OK: looks like a status\r\n-ERR: too\r\nnext\r\n+OK:\r\n<server#>"},
         {"8:+OK: looks like a status\r\n", "8:-ERR: too\r\n", "8:next\r\n", "1"}},
        {"empty lines and bare line feeds", {"\r\n\r\nx\ny\r\n+OK: \r\n<#>"}, {"8:\r\n", "8:\r\n", "8:x\n", "8:y\r\n", "1"}},
        {"one more line end before the prompt", {"+OK: \r\n\n<server#> "}, {"1"}},
        {"a prompt of letters, digits and blanks", {"+OK: \r\n<Server 2_x-y#> "}, {"1"}},
        {"a status line cut from its prompt", {"one\r\n", "two\r\n+OK: \r\n", "<server#> "},
         {"8:one\r\n", "8:two\r\n", "1"}},
        {"cuts anywhere", {"o", "ne\r", "\ntwo\r\n+", "OK: \r\n<ser", "ver#", "> "}, {"8:one\r\n", "8:two\r\n", "1"}},
        {"text without a line end", {"<server#> "}, {"4:<server#> "}},
        {"bytes beyond ASCII", {"name = \xc3\xa9t\xc3\xa9\r\n+OK: \r\n<#> "}, {"8:name = \xc3\xa9t\xc3\xa9\r\n", "1"}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(scan(k.chunks), k.want) << k.name;
    show_config_feed(nullptr, "x", 1);
    EXPECT_EQ(show_config_lex(nullptr, nullptr), 0);
    EXPECT_EQ(show_configlex_destroy(nullptr), 0);
}

TEST_F(ConfigTextTest, TextIsTheReplyLinesWhateverItsLength) {
    std::string big;
    for (int i = 0; i < 300; i++)
        big += "server.setting" + std::to_string(i) + " = " + std::string(80, 'v') + "\r\n";
    big += std::string(20000, 'L') + "\r\n"; // one line longer than a growth step
    big += "last = 1\r\n";
    ASSERT_GT(big.size(), 25600u + 12800u);
    // The last row has 25597 + 2 = 25599 bytes, which with a terminator fill the first buffer to
    // its last byte.
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"a few lines", "[server]\r\nserverName = mail\r\n\r\n[pop3]\r\nlogLevel = 3\r\n"},
        {"empty", ""},
        {"longer than the first buffer", big},
        {"exactly the first buffer", std::string(25600 - 3, 'x') + "\r\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = load_script();
        script.expect("SHOW config\r\n").send(k.text + fake::ok(kServerPrompt));
        Conversation c(script);
        ASSERT_NE(c.record, nullptr);
        File f{server_config_file_get(c.record, c.s.get())};
        ASSERT_NE(f.f, nullptr) << ::testing::PrintToString(support::error_messages());
        ASSERT_NE(config_file_string(f.f), nullptr);
        EXPECT_EQ(std::string(config_file_string(f.f)), k.text);
        EXPECT_EQ(tvx_record_alive_as(f.f, "config_file"), 1);
        EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nSHOW config\r\n");
    }
}

TEST_F(ConfigTextTest, RefusedCutShortOrOlderServersGiveNothing) {
    struct Case {
        const char *name;
        const char *version;
        std::string reply; // to "SHOW config"; empty: not sent
        const char *entry; // NULL: no entry
    } cases[] = {
        {"refused", "7.4.1", "line\r\n" + fake::err("Not supported", kServerPrompt), "Not supported"},
        {"cut short", "7.4.1", "line one\r\nline two\r\n", "Invalid/incomplete response received from server"},
        {"major version 4", "4.9.2", "", nullptr},
        {"major version 3", "3.2.1 build 5", "", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Script script = load_script(k.version);
        // A row without a reply leaves SHOW config out of both the script and the expected
        // transcript: the gate has to turn major versions 3 and 4 away before the command is sent.
        std::string want = "CONFIG SERVER\r\nSHOW\r\n";
        if (!k.reply.empty()) {
            script.expect("SHOW config\r\n").send(k.reply);
            want += "SHOW config\r\n";
        }
        // The reply cut short has no status and no prompt, so the read can end only by the
        // timeout; 150 ms keeps that wait short.
        Conversation c(script, 150);
        ASSERT_NE(c.record, nullptr);
        // Counted after the server record is loaded, so that a difference can come only from what
        // the failed call left alive.
        int alive = tvx_record_count();
        EXPECT_EQ(server_config_file_get(c.record, c.s.get()), nullptr);
        EXPECT_EQ(tvx_record_count(), alive);
        if (k.entry) {
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        } else {
            EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
        }
        server_destroy(c.record);
        c.record = nullptr;
        c.s.reset();
        EXPECT_EQ(c.sent_after_login(), want);
    }
}

TEST_F(ConfigTextTest, TextIsReadInTheServerContext) {
    fake::Script script = load_script();
    script.expect("CONFIG POP3\r\n").send(fake::ok("<pop3#> ")).expect("SHOW\r\n")
        .send("general parameters for the pop3 context:\r\n  logLevel = 3\r\n" + fake::ok("<pop3#> "))
        .expect("BACK\r\n").send(fake::ok(kServerPrompt))
        .expect("SHOW config\r\n").send("x = 1\r\n" + fake::ok(kServerPrompt));
    Conversation c(script);
    ASSERT_NE(c.record, nullptr);
    // The pop3 record is dropped at once; it is loaded only to take the session out of the server
    // context, so that BACK has to come before SHOW config.
    pop3_destroy(server_config_pop3(c.record, c.s.get()));
    File f{server_config_file_get(c.record, c.s.get())};
    ASSERT_NE(f.f, nullptr);
    EXPECT_STREQ(config_file_string(f.f), "x = 1\r\n");
    // A missing chain or session gives null without an entry, and the transcript at the end shows
    // that these calls send nothing either.
    EXPECT_EQ(config_file_load(nullptr, c.s.get()), nullptr);
    EXPECT_EQ(config_file_load(server_chain(c.record), nullptr), nullptr);
    EXPECT_EQ(config_file_string(nullptr), nullptr);
    config_file_destroy(nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    EXPECT_EQ(c.sent_after_login(), "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\nBACK\r\nSHOW config\r\n");
}
