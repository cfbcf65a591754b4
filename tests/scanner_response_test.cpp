// The status reply scanner on its own: chunks in, tokens out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

struct Token {
    int kind;
    std::string text; // only for token 3
    bool operator==(const Token &o) const { return kind == o.kind && text == o.text; }
};

std::ostream &operator<<(std::ostream &os, const Token &t) {
    os << t.kind;
    if (t.kind == 3)
        os << "[" << testing::PrintToString(t.text) << "]";
    return os;
}

class Scanner {
public:
    Scanner() { EXPECT_EQ(responselex_init(&handle_), 0); }
    ~Scanner() { responselex_destroy(handle_); }
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    // Feeds bytes and collects the tokens they complete.
    std::vector<Token> chunk(const std::string &bytes) {
        response_feed(handle_, bytes.data(), static_cast<int>(bytes.size()));
        return tokens();
    }

    // Says that nothing follows and collects the tokens held back.
    std::vector<Token> end() {
        response_finish(handle_);
        return tokens();
    }

    std::vector<Token> tokens() {
        std::vector<Token> out;
        for (int guard = 0; guard < 10000; guard++) {
            const char *text = nullptr;
            int kind = response_lex(handle_, &text);
            if (kind == 0) {
                EXPECT_EQ(text, nullptr);
                return out;
            }
            out.push_back({kind, kind == 3 && text ? text : ""});
        }
        ADD_FAILURE() << "scanner never reached the end of the chunk";
        return out;
    }

    response_scanner *get() { return handle_; }

private:
    response_scanner *handle_ = nullptr;
};

// The tokens of a complete input.
std::vector<Token> scan(const std::string &bytes) {
    Scanner s;
    std::vector<Token> out = s.chunk(bytes);
    for (const Token &t : s.end())
        out.push_back(t);
    return out;
}

const std::string kPerms = "+OK: *** The changes made in the permissions context and its subcontextes\r\n"
                           "* are effective immediately (no DONE or COMMIT required)\r\n";

struct Case {
    const char *name;
    std::string input;
    std::vector<Token> tokens;
};

TEST(ResponseScanner, SingleChunkTable) {
    const std::vector<Case> cases = {
        {"success then prompt on next line", "+OK: done\r\n<pop3#> ", {{1, ""}}},
        {"success with prompt on same line", "+OK: done <#> ", {{1, ""}}},
        {"success without trailing blank", "+OK: done\r\n<#>", {{1, ""}}},
        {"success directly followed by line end", "+OK:\r\n<#> ", {{1, ""}}},
        {"success after blank lines", "+OK: done\r\n\r\n \t\r\n<#> ", {{1, ""}}},
        {"prompt with letters, hyphens, underscores and 3", "+OK: x\r\n<Dom_a-b3#> ", {{1, ""}}},
        {"leading whitespace before the status", "\r\n  +OK: x\r\n<#> ", {{1, ""}}},
        {"no blank after the colon", "+OK:done\r\n<#> ", {}},
        {"no blank after the colon of an error", "-ERR:oops\r\n<#> ", {}},
        {"status in the middle of a line", "text +OK: x\r\n<#> ", {}},
        {"error in the middle of a line", "text -ERR: x\r\n<#> ", {}},
        {"continuation line", "+OK: Enter value, end with <CRLF>.<CRLF>)\r\n", {{2, ""}}},
        {"status followed by text, not a prompt", "+OK: done\r\nmore\r\n<#> ", {{2, ""}}},
        {"prompt with a digit other than 3", "+OK: x\r\n<abc4#> ", {{2, ""}}},
        {"prompt without #", "+OK: x\r\n<login> ", {{2, ""}}},
        {"error then prompt", "-ERR: Unknown command\r\n<domain-x#> ", {{3, "Unknown command\r\n<domain-x#>"}}},
        {"error with prompt on same line", "-ERR: oops <#> ", {{3, "oops <#>"}}},
        {"error with empty text", "-ERR:\t<#> ", {{3, "<#>"}}},
        {"error holding a prompt-like text", "-ERR: bad <a#> name\r\n<#> ", {{3, "bad <a#> name\r\n<#>"}}},
        {"error without prompt is skipped", "-ERR: oops\r\n", {}},
        {"error without prompt, then success", "-ERR: oops\r\nline\r\n+OK: done\r\n<#> ", {{1, ""}}},
        {"listing, notice, success",
         "user1@x.com\r\nuser2@x.com\r\nswitching back to previous context.\r\n+OK: done\r\n<#> ",
         {{1, ""}}},
        {"every notice",
         "committing changes and switching back to previous context.\r\n"
         "This operation might take some time. Please wait....\r\n"
         "switching back to previous context.\r\n"
         "saving changes and switching back to previous context.\r\n"
         "WARNING: all changes made and not committed are lost!\r\n"
         "WARNING: changes in the CLI context may affect remote CLI configuration!\r\n"
         "WARNING: Modifications in the processing context require server restart to take effect\r\n"
         "+OK: done\r\n<proc#> ",
         {{1, ""}}},
        {"permissions notice", kPerms + "<aacl#> ", {{1, ""}}},
        {"permissions notice, prompt on the last line", kPerms.substr(0, kPerms.size() - 2) + " <aacl#> ", {{1, ""}}},
        {"permissions notice without prompt", kPerms, {{2, ""}}},
        {"bytes above 127", "caf\xc3\xa9\r\n\xff\x80\xfe\r\n+OK: \xe9t\xe9\r\n<#> ", {{1, ""}}},
        {"NUL inside a line", std::string("x\0y\r\n+OK: a\r\n<#> ", 17), {{1, ""}}},
        {"two replies in one chunk", "+OK: a\r\n<#> -ERR: b\r\n<#> ", {{1, ""}, {3, "b\r\n<#>"}}},
        {"prompt alone", "<#> ", {}},
        {"empty chunk", "", {}},
        {"whitespace only", " \t\r\n\v", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.input), c.tokens) << c.name;
}

// Replies cut into pieces as reads may bring them: at line ends, between a
// status line and its prompt, anywhere at all.  The tokens stay the same.
struct Reply {
    const char *name;
    std::vector<std::string> pieces;
    std::vector<Token> tokens;
};

TEST(ResponseScanner, EveryCutGivesTheSameTokens) {
    const std::vector<Reply> replies = {
        {"listing and success",
         {"name1\r\n", "name2 \xc3\xa9t\xe9\r\n", "\r\n", "switching back to previous context.\r\n",
          "+OK: done\r\n<dom#> "},
         {{1, ""}}},
        {"error after notices",
         {"This operation might take some time. Please wait....\r\n", "-ERR: oops\r\n", "x\r\n",
          "-ERR: Permission denied\r\n<#> "},
         {{3, "Permission denied\r\n<#>"}}},
        {"continuation after output", {"+OKnot\r\n", "  \r\n", "+OK: Enter value, end with <CRLF>.<CRLF>)\r\n"}, {{2, ""}}},
        {"permissions notice", {"line\r\n", kPerms + "<aacl#> "}, {{1, ""}}},
        {"two prompts", {"+OK: a\r\n<#> ", "-ERR: b\r\n<#> "}, {{1, ""}, {3, "b\r\n<#>"}}},
    };
    for (const Reply &r : replies) {
        const size_t n = r.pieces.size();
        // Every set of cut points between pieces: bit i cuts after piece i.
        for (unsigned cuts = 0; cuts < (1u << (n - 1)); cuts++) {
            Scanner s;
            std::vector<Token> got;
            std::string current;
            for (size_t i = 0; i < n; i++) {
                current += r.pieces[i];
                if (i + 1 == n || (cuts & (1u << i))) {
                    for (const Token &t : s.chunk(current))
                        got.push_back(t);
                    current.clear();
                }
            }
            EXPECT_EQ(got, r.tokens) << r.name << ", cuts " << cuts;
        }
        std::string whole;
        for (const std::string &piece : r.pieces)
            whole += piece;
        for (size_t cut = 1; cut < whole.size(); cut++) {
            Scanner s;
            std::vector<Token> got = s.chunk(whole.substr(0, cut));
            for (const Token &t : s.chunk(whole.substr(cut)))
                got.push_back(t);
            EXPECT_EQ(got, r.tokens) << r.name << ", cut at " << cut;
        }
    }
}

// A match that backs up to a shorter one decides from where the longer one
// failed, however the bytes came: in pieces of any one size, or past the
// end of flex's first buffer (64 KiB), which moves the match while it runs.
TEST(ResponseScanner, BackingUpAcrossPiecesAndMovesGivesTheSameTokens) {
    const std::string wide(100000, 'v');
    const std::vector<Case> cases = {
        {"status followed by text", "+OK: done\r\nmore\r\n+OK: b\r\n<#> ", {{2, ""}, {1, ""}}},
        {"prompt with a digit other than 3", "+OK: x\r\n<abc4#> \r\n+OK: y\r\n<#> ", {{2, ""}, {1, ""}}},
        {"error without prompt, then success", "-ERR: oops\r\nline\r\n+OK: done\r\n<#> ", {{1, ""}}},
        {"permissions notice without prompt", kPerms + "x\r\n+OK: a\r\n<#> ", {{2, ""}, {1, ""}}},
        {"long status followed by text", "+OK: " + wide + "\r\nmore\r\n+OK: b\r\n<#> ", {{2, ""}, {1, ""}}},
        {"long error that never gets its prompt", "-ERR: " + wide + "\r\n\r\n" + wide + "\r\n+OK: a\r\n<#> ",
         {{1, ""}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scan(c.input), c.tokens) << c.name << ", whole";
        const size_t sizes[] = {1, 2, 3, 7, 16, 61, 4096, 65535, 65536, 65537};
        for (size_t size : sizes) {
            if (c.input.size() > 1000 && size < 4096)
                continue; // a byte at a time is the trickle test's
            Scanner s;
            std::vector<Token> got;
            for (size_t at = 0; at < c.input.size(); at += size)
                for (const Token &t : s.chunk(c.input.substr(at, size)))
                    got.push_back(t);
            EXPECT_EQ(got, c.tokens) << c.name << ", pieces of " << size;
            EXPECT_EQ(response_unread(s.get()), 0) << c.name << ", pieces of " << size;
        }
    }
}

TEST(ResponseScanner, StatusLineCutFromItsPromptWaitsForIt) {
    // A read that ends after the status line is no end of the reply: the
    // line stays unread until the prompt (or other text) decides it.  Only
    // the continuation line, which the server sends alone, ends at once.
    Scanner s;
    EXPECT_EQ(s.chunk("+OK: done\r\n"), std::vector<Token>{});
    EXPECT_EQ(response_unread(s.get()), 11);
    EXPECT_EQ(s.chunk("<#"), std::vector<Token>{});
    EXPECT_EQ(s.chunk("> "), (std::vector<Token>{{1, ""}}));
    EXPECT_EQ(response_unread(s.get()), 0);
    EXPECT_EQ(s.chunk("+OK: Enter value, end with <CRLF>.<CRLF>)\r\n"), (std::vector<Token>{{2, ""}}));
    EXPECT_EQ(s.chunk("+OK: done\r\nmore"), (std::vector<Token>{{2, ""}}));
}

// The server's silence behind a status line that carries its prompt ends
// the reply: the bytes at hand are scanned as its end, and only a closing
// token that takes them all counts.  Anything else leaves the scanner as it
// was, so that the bytes that follow read as if there had been no pause.
TEST(ResponseScanner, SilenceEndsOnlyAStatusLineThatTakesEveryByte) {
    struct PauseCase {
        const char *name;
        std::string before;
        std::vector<Token> at_pause;
        std::string after;
        std::vector<Token> then;
    };
    const std::vector<PauseCase> cases = {
        {"error", "-ERR: Domain is locked <#> ", {{3, "Domain is locked <#>"}}, "+OK: a\r\n<#> ", {{1, ""}}},
        {"success", "+OK: Done <dom_a-3#> ", {{1, ""}}, "", {}},
        {"success after output", "name1\r\nname2\r\n+OK: Done <#> ", {{1, ""}}, "", {}},
        {"prompt without its blank", "+OK: done\r\n<#>", {{1, ""}}, "", {}},
        {"status arriving in pieces", "-ERR: a <b#", {}, "> ", {}},
        {"text like a prompt, no status", "name <x#> ", {}, "\r\n+OK: done\r\n<#> ", {{1, ""}}},
        {"status whose prompt is not at the end", "-ERR: x <a#> rest", {}, "\r\n<#> ",
         {{3, "x <a#> rest\r\n<#>"}}},
        {"status without a prompt", "-ERR: oops\r\n", {}, "<#> ", {{3, "oops\r\n<#>"}}},
        {"continuation line without its line end", "+OK: Enter value, end with <CRLF>.<CRLF>)", {}, "\r\n",
         {{2, ""}}},
        {"nothing at hand", "", {}, "+OK: a <#> ", {}},
    };
    for (const PauseCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scanner s;
        EXPECT_EQ(s.chunk(c.before), std::vector<Token>{});
        response_pause(s.get());
        EXPECT_EQ(s.tokens(), c.at_pause);
        if (!c.at_pause.empty()) {
            EXPECT_EQ(response_unread(s.get()), 0);
        }
        EXPECT_EQ(s.chunk(c.after), c.then);
    }
    // A second pause without new bytes decides nothing new.
    Scanner s;
    EXPECT_EQ(s.chunk("name <x#> "), std::vector<Token>{});
    response_pause(s.get());
    EXPECT_EQ(s.tokens(), std::vector<Token>{});
    response_pause(s.get());
    EXPECT_EQ(s.tokens(), std::vector<Token>{});
    EXPECT_EQ(response_unread(s.get()), 10);
    response_pause(nullptr);
}

// The same replies as EveryCutGivesTheSameTokens, with the server silent at
// every cut: a pause changes nothing unless the bytes before it are a whole
// reply (a status line with its prompt).
TEST(ResponseScanner, APauseThatEndsNothingChangesNoToken) {
    const std::vector<std::string> replies = {
        "name1\r\nswitching back to previous context.\r\n+OK: done\r\n<dom#> ",
        "-ERR: bad <x#> value\r\n<#> ",
        "x\r\n-ERR: oops\r\n+OK: a <b#> c\r\n<#> ",
        kPerms + "<aacl#> ",
    };
    for (const std::string &reply : replies) {
        const std::vector<Token> whole = scan(reply);
        for (size_t cut = 1; cut < reply.size(); cut++) {
            Scanner s;
            std::vector<Token> got = s.chunk(reply.substr(0, cut));
            response_pause(s.get());
            std::vector<Token> paused = s.tokens();
            if (!paused.empty()) { // the bytes so far are a reply of their own
                EXPECT_EQ(paused.size(), 1u);
                EXPECT_EQ(response_unread(s.get()), 0);
                std::string head = reply.substr(0, cut);
                EXPECT_TRUE(head.back() == '>' || head.compare(head.size() - 2, 2, "> ") == 0) << head;
                continue;
            }
            for (const Token &t : s.chunk(reply.substr(cut)))
                got.push_back(t);
            EXPECT_EQ(got, whole) << "pause at " << cut;
        }
    }
}

// A value that arrives a byte per read costs its length once: fed one byte
// at a time, a 4 MiB line would take hours if every read rescanned it.
TEST(ResponseScanner, ATokenTrickledByteByByteIsScannedOnce) {
    const std::string line = "+OK: " + std::string(4 << 20, 'v') + " <x#> tail\r\n<#> ";
    Scanner s;
    std::vector<Token> got;
    for (char c : line)
        for (const Token &t : s.chunk(std::string(1, c)))
            got.push_back(t);
    EXPECT_EQ(got, (std::vector<Token>{{1, ""}}));
    EXPECT_EQ(response_unread(s.get()), 0);
}

TEST(ResponseScanner, ArbitrarySplitsNeverBreakTheScanner) {
    const std::string reply = "a\r\n-ERR: x\r\n" + kPerms + "<p#> +OK: y <#> -ERR: z\r\n<q#> \xff";
    for (size_t cut = 0; cut <= reply.size(); cut++) {
        Scanner s;
        std::vector<Token> got = s.chunk(reply.substr(0, cut));
        for (const Token &t : s.chunk(reply.substr(cut)))
            got.push_back(t);
        EXPECT_LE(got.size(), 4u) << cut;
        for (const Token &t : got)
            EXPECT_TRUE(t.kind >= 1 && t.kind <= 3) << cut;
    }
}

TEST(ResponseScanner, UnreadBytesStayForTheNextCall) {
    Scanner s;
    const char *text = nullptr;
    std::string first = "+OK: a\r\n<#> -ERR: left over\r\n<#> ";
    response_feed(s.get(), first.data(), static_cast<int>(first.size()));
    EXPECT_EQ(response_lex(s.get(), &text), 1);
    EXPECT_EQ(response_unread(s.get()), 21);
    EXPECT_EQ(s.chunk("-ERR: fresh\r\n<#> "),
              (std::vector<Token>{{3, "left over\r\n<#>"}, {3, "fresh\r\n<#>"}}));
    EXPECT_EQ(response_unread(s.get()), 0);
}

TEST(ResponseScanner, EndOfChunkIsStickyAndHandlesAreChecked) {
    Scanner s;
    const char *text = "unchanged";
    // Nothing fed yet: end of input, never a read from anywhere else.
    EXPECT_EQ(response_lex(s.get(), &text), 0);
    EXPECT_EQ(text, nullptr);
    std::string reply = "+OK: a\r\n<#> ";
    response_feed(s.get(), reply.data(), static_cast<int>(reply.size()));
    EXPECT_EQ(response_lex(s.get(), nullptr), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(response_lex(s.get(), &text), 0);
    EXPECT_EQ(s.chunk(reply), (std::vector<Token>{{1, ""}}));

    EXPECT_EQ(response_lex(nullptr, &text), 0);
    response_feed(nullptr, "x", 1);
    EXPECT_NE(responselex_init(nullptr), 0);
    EXPECT_EQ(responselex_destroy(nullptr), 0);
    // A negative length or missing bytes count as an empty chunk.
    response_feed(s.get(), "+OK: a\r\n<#> ", -5);
    EXPECT_EQ(response_lex(s.get(), &text), 0);
    response_feed(s.get(), nullptr, 12);
    EXPECT_EQ(response_lex(s.get(), &text), 0);
}

TEST(ResponseScanner, ErrorTextStaysValidUntilTheNextCall) {
    Scanner s;
    std::string reply = "-ERR: first\r\n<#> -ERR: second\r\n<#> ";
    response_feed(s.get(), reply.data(), static_cast<int>(reply.size()));
    const char *text = nullptr;
    ASSERT_EQ(response_lex(s.get(), &text), 3);
    EXPECT_STREQ(text, "first\r\n<#>");
    // The caller's own chunk may go away: the scanner works on a copy.
    reply.assign(reply.size(), 'x');
    EXPECT_STREQ(text, "first\r\n<#>");
    ASSERT_EQ(response_lex(s.get(), &text), 3);
    EXPECT_STREQ(text, "second\r\n<#>");
}

TEST(ResponseScanner, LongLinesWithoutLineEndsAreScannedInLinearTime) {
    // A prompt-ended chunk of one huge line: must not rescan the line from
    // every position (this would take minutes).
    std::string line(1 << 20, 'a');
    line += "#> ";
    EXPECT_EQ(scan(line), std::vector<Token>{});
    std::string ok = "+OK: " + std::string(1 << 20, '<') + "\r\n<#> ";
    EXPECT_EQ(scan(ok), (std::vector<Token>{{1, ""}}));
    std::string ws = "-ERR: x" + std::string(1 << 20, '\n') + "y\r\n";
    EXPECT_EQ(scan(ws), std::vector<Token>{});
}

} // namespace
