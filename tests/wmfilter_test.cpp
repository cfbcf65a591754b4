// The webmail filter upload: the command, the continuation line, the body
// with its dot lines doubled, the closing dot line and the final status.
#include <gtest/gtest.h>

#include <string>

#include "session_support.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "tavrix/wmfilter.h"

using support::Session;

namespace {

struct Conversation : support::Conversation {
    explicit Conversation(const fake::Script &script, int timeout_ms = 1000)
        : support::Conversation(script, {}, timeout_ms) {}
    std::string sent_after_login() { return support::Conversation::sent_after_login(3000); }
};

} // namespace

TEST(WmfilterUpload, BodyGoesOutWithLoneDotLinesDoubled) {
    struct Case {
        const char *name;
        std::string content;
        std::string body; // what follows the continuation line
    } cases[] = {
        {"dot lines first, last and in a row", ".\r\nif true\r\n.\r\n.\r\nkeep\r\n.",
         "..\r\nif true\r\n..\r\n..\r\nkeep\r\n..\r\n.\r\n"},
        {"empty body", "", "\r\n.\r\n"},
        {"body that ends with its own line end", "rule\r\n", "rule\r\n\r\n.\r\n"},
        {"dots that are not alone on their line", ".x\r\n..x\r\na.\r\n...", ".x\r\n..x\r\na.\r\n...\r\n.\r\n"},
        {"bare line feeds", ".\n.\nz", "..\n..\nz\r\n.\r\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login().expect("UPLOAD WMFILTER\r\n").send(fake::continuation()).expect(k.body).send(fake::ok());
        Conversation c(script);
        ASSERT_TRUE(c.s);
        EXPECT_EQ(upload_wmfilter(c.s.get(), k.content.c_str()), 0);
        EXPECT_EQ(fake::escape(c.sent_after_login()), fake::escape("UPLOAD WMFILTER\r\n" + k.body));
        EXPECT_EQ(c.server.failure(), "");
    }
}

// A line of two dots would reach the server as one dot, and a lone CR is a
// line end to some readers only: such a body is refused before the upload
// starts, and the session goes on.
TEST(WmfilterUpload, BodyTheUploadCannotCarryIsRefusedBeforeItStarts) {
    fake::Script script;
    script.login().expect("SHOW\r\n").send(fake::ok());
    Conversation c(script);
    ASSERT_TRUE(c.s);
    for (const char *content : {"a\r\n..\r\nb", "..", "a\rb"}) {
        errors_clear();
        EXPECT_EQ(upload_wmfilter(c.s.get(), content), -1) << content;
        EXPECT_EQ(errors_count(), 1) << content;
    }
    EXPECT_EQ(do_command(session_connection_get(c.s.get()), "SHOW\r\n", "", "", ""), 0);
    EXPECT_EQ(c.sent_after_login(), "SHOW\r\n");
}

TEST(WmfilterUpload, RefusalsStopTheExchange) {
    // Each server answer ends the upload; the session still works after it,
    // so the next command the script expects proves that no body followed
    // where none was asked for.
    struct Case {
        const char *name;
        std::string first;     // answer to UPLOAD WMFILTER
        std::string final;     // answer to the body ("" when no body may follow)
        const char *last_error; // session_lastErr afterwards, or nullptr
        const char *entry;      // an error entry that must be there, or nullptr
        bool in_step;           // the session can go on with the next command
    } cases[] = {
        {"complete status instead of the continuation", fake::ok(), "", nullptr, nullptr, true},
        {"refused upload", fake::err("Filters are disabled"), "", "Filters are disabled",
         "CLI command error: Filters are disabled", true},
        {"refused body", fake::continuation(), fake::err("Syntax error in line 2"), "Syntax error in line 2",
         "CLI command error: Syntax error in line 2", true},
        {"second continuation instead of the status", fake::continuation(), fake::continuation(), nullptr, nullptr,
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script;
        script.login().expect("UPLOAD WMFILTER\r\n").send(k.first);
        if (!k.final.empty())
            script.expect("x\r\n.\r\n").send(k.final);
        if (k.in_step)
            script.expect("SAVE CONFIG\r\n").send(fake::ok());
        Conversation c(script);
        ASSERT_TRUE(c.s);
        errors_clear();
        EXPECT_EQ(upload_wmfilter(c.s.get(), "x"), -1);
        if (k.last_error) {
            EXPECT_STREQ(session_lastErr(c.s.get()), k.last_error);
        } else {
            EXPECT_EQ(session_lastErr(c.s.get()), nullptr);
        }
        if (k.entry) {
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        }
        if (k.in_step) {
            EXPECT_EQ(session_save_config(c.s.get()), 0);
            EXPECT_EQ(c.server.failure(), "");
        }
    }
}

TEST(WmfilterUpload, SilentServerFailsWithinTheTimeOut) {
    fake::Script script;
    script.login().expect("UPLOAD WMFILTER\r\n");
    Conversation c(script, 150);
    ASSERT_TRUE(c.s);
    errors_clear();
    EXPECT_EQ(upload_wmfilter(c.s.get(), "x"), -1);
    EXPECT_TRUE(support::errors_mention("Invalid/incomplete response received from server"));
    EXPECT_EQ(c.sent_after_login(), "UPLOAD WMFILTER\r\n");
}

TEST(WmfilterUpload, MissingArgumentsSendNothing) {
    fake::Script script;
    script.login();
    Conversation c(script);
    ASSERT_TRUE(c.s);
    errors_clear();
    EXPECT_EQ(upload_wmfilter(nullptr, nullptr), -1);
    EXPECT_EQ(upload_wmfilter(c.s.get(), nullptr), -1);
    std::vector<std::string> want = {"Invalid argument: session", "Invalid argument: content",
                                     "Invalid argument: content"};
    EXPECT_EQ(support::error_messages(), want);
    EXPECT_EQ(errors_first()->file, std::string("upload_wmfilter"));
    EXPECT_EQ(c.sent_after_login(), "");
}
