// The login scanner on its own: chunks in, tokens out, condition kept
// between chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/login_scanner.h"

namespace {

struct Token {
    int kind;
    std::string text; // for tokens 3, 4 and 8
    bool operator==(const Token &o) const { return kind == o.kind && text == o.text; }
};

std::ostream &operator<<(std::ostream &os, const Token &t) {
    os << t.kind;
    if (!t.text.empty())
        os << "[" << testing::PrintToString(t.text) << "]";
    return os;
}

using Tokens = std::vector<Token>;

class Scanner {
public:
    Scanner() { EXPECT_EQ(loginlex_init(&handle_), 0); }
    ~Scanner() { loginlex_destroy(handle_); }
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    Tokens chunk(const std::string &bytes) {
        login_feed(handle_, bytes.data(), static_cast<int>(bytes.size()));
        return tokens();
    }

    // The server falls silent: the tokens that ends.
    Tokens pause() {
        login_pause(handle_);
        return tokens();
    }

    Tokens tokens() {
        Tokens out;
        for (int guard = 0; guard < 10000; guard++) {
            const char *text = nullptr;
            int kind = login_lex(handle_, &text);
            if (kind == 0)
                return out;
            bool has_text = kind == 3 || kind == 4 || kind == 8;
            out.push_back({kind, has_text && text ? text : ""});
        }
        ADD_FAILURE() << "scanner never reached the end of the chunk";
        return out;
    }

private:
    login_scanner *handle_ = nullptr;
};

const std::string kBanner = "Welcome to QUOREL's Command Line Interface\r\n"
                            "You must login first.\r\n"
                            "For a list of available commands, type HELP\r\n"
                            "\r\n"
                            "<login> ";
const std::string kWelcome = "For a list of available commands, type HELP\r\n+OK: Login successful\r\n<#> ";

// One conversation: the chunks the server sends, one after the other, and
// the tokens each of them gives.
struct Conversation {
    const char *name;
    std::vector<std::pair<std::string, Tokens>> chunks;
};

TEST(LoginScanner, ConversationTable) {
    const std::vector<Conversation> table = {
        {"standard login",
         {{kBanner, {{5, ""}}},
          {"7.4.1 build 1234\r\n+OK: Version retrieved\r\n<login> ", {{8, "7.4.1 build 1234"}, {5, ""}}},
          {"<password> ", {{6, ""}}},
          {kWelcome, {{1, ""}}}}},
        {"prompts after line ends",
         {{kBanner, {{5, ""}}},
          {"5.4.2\r\n+OK: v\r\n<login> ", {{8, "5.4.2"}, {5, ""}}},
          {"\r\n<password> ", {{6, ""}}},
          {"\r\nFor a list of available commands, type HELP\r\n+OK: Login successful\r\n<#> ", {{1, ""}}}}},
        // A prompt on the status line itself could be text of that line:
        // the line waits for its end.
        {"prompt on the welcome's status line",
         {{kBanner, {{5, ""}}},
          {"5.4.2\r\n+OK: v\r\n<login> ", {{8, "5.4.2"}, {5, ""}}},
          {"<password> ", {{6, ""}}},
          {"For a list of available commands, type HELP\r\n+OK: Login successful <#> ", {}},
          {"\r\n<#> ", {{1, ""}}}}},
        {"version line that stops after the first digit behind the dot",
         {{kBanner, {{5, ""}}}, {"5.4\r\n+OK: v\r\n<login> ", {{4, "5"}}}}},
        {"no version line", {{kBanner, {{5, ""}}}, {"+OK: v\r\n<login> ", {{4, "+"}}}}},
        {"text after the version line is passed over",
         {{kBanner, {{5, ""}}},
          {"6.0.1 x\r\nnoise <#> 9.9.9\r\n-ERR: <#>\r\n+OK: v\r\n<login> ", {{8, "6.0.1 x"}, {5, ""}}}}},
        {"login prompt without whitespace in front", {{"<login> ", {{4, "<"}}}}},
        {"password prompt in the banner", {{"\r\n<password> ", {{4, "<"}}}}},
        {"error reply to the password",
         {{kBanner, {{5, ""}}},
          {"7.0.0 b\r\n+OK: v\r\n<login> ", {{8, "7.0.0 b"}, {5, ""}}},
          {"<password> ", {{6, ""}}},
          {"-ERR: Invalid user or password\r\n<#> ", {{3, "-ERR: Invalid user or password\r\n<#>"}}}}},
        {"wrong password answered with the login prompt",
         {{kBanner, {{5, ""}}},
          {"7.0.0 b\r\n+OK: v\r\n<login> ", {{8, "7.0.0 b"}, {5, ""}}},
          {"<password> ", {{6, ""}}},
          {"-ERR: Invalid password\r\n<login> ", {{4, "-"}}}}},
        {"welcome without the status line",
         {{kBanner, {{5, ""}}}, {"1.1.1\r\n+OK: v\r\n<login> ", {{8, "1.1.1"}, {5, ""}}}, {"<password> ", {{6, ""}}},
          {"For a list of available commands, type HELP\r\n<#> ", {{4, "F"}}}}},
        {"unknown banner text", {{"Hello\r\n<login> ", {{4, "H"}}}}},
    };
    for (const Conversation &c : table) {
        Scanner s;
        size_t i = 0;
        for (const auto &[bytes, tokens] : c.chunks) {
            Tokens got = s.chunk(bytes);
            // The login ends at the first token 4: compare up to it.
            for (size_t k = 0; k < got.size(); k++) {
                if (got[k].kind == 4) {
                    got.resize(k + 1);
                    break;
                }
            }
            EXPECT_EQ(got, tokens) << c.name << ", chunk " << i;
            i++;
        }
    }
}

TEST(LoginScanner, ConditionIsKeptAcrossChunks) {
    Scanner s;
    EXPECT_EQ(s.chunk(kBanner), (Tokens{{5, ""}}));
    // After the login prompt a version line is a token; in the banner it
    // would not be.
    EXPECT_EQ(s.chunk("7.4.1 build 1234\r\n"), (Tokens{{8, "7.4.1 build 1234"}}));
    // Still after the version line: its status line is skipped.
    EXPECT_EQ(s.chunk("+OK: Version retrieved\r\n"), Tokens{});
    // Back in the banner: the next login prompt is a token again.
    EXPECT_EQ(s.chunk("\r\n<login> "), (Tokens{{5, ""}}));
    EXPECT_EQ(s.chunk("<password> "), (Tokens{{6, ""}}));
}

// A refusal or a welcome whose root prompt stands on the status line ends
// once the server falls silent behind it; a prompt that is not the root's
// does not end the refusal.
TEST(LoginScanner, SilenceEndsAStatusLineThatCarriesTheRootPrompt) {
    struct PauseCase {
        const char *name;
        std::vector<std::string> before;
        Tokens at_pause;
    };
    const std::vector<PauseCase> cases = {
        {"refused at once", {"-ERR: Too many sessions <#> "}, {{3, "-ERR: Too many sessions <#>"}}},
        {"wrong password", {kBanner, "7.4.1 x\r\n+OK: v\r\n<login> ", "<password> ", "-ERR: Login failed <#> "},
         {{3, "-ERR: Login failed <#>"}}},
        {"welcome", {kBanner, "7.4.1 x\r\n+OK: v\r\n<login> ", "<password> ",
                     "For a list of available commands, type HELP\r\n+OK: Login successful <#> "},
         {{1, ""}}},
        {"refusal with the login prompt", {"-ERR: Login failed <login> "}, {}},
    };
    for (const PauseCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scanner s;
        for (const std::string &chunk : c.before)
            s.chunk(chunk);
        EXPECT_EQ(s.pause(), c.at_pause);
    }
}

TEST(LoginScanner, NothingReachesStandardOutput) {
    testing::internal::CaptureStdout();
    {
        Scanner s;
        s.chunk(kBanner);
        s.chunk("7.4.1 build\r\nstray text \x01\xff\r\n+OK: v\r\n<login> ");
        s.chunk("junk that matches nothing \xfe");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LoginScanner, VersionLineIsTakenUpToItsCr) {
    Scanner s;
    s.chunk(kBanner);
    std::string longline(300, '7');
    longline = "1." + longline;
    EXPECT_EQ(s.chunk(longline + "\r\n"), (Tokens{{8, longline}}));
}

TEST(LoginScanner, HandlesAreChecked) {
    const char *text = "x";
    EXPECT_EQ(login_lex(nullptr, &text), 0);
    EXPECT_NE(loginlex_init(nullptr), 0);
    EXPECT_EQ(loginlex_destroy(nullptr), 0);
    login_scanner *h = nullptr;
    ASSERT_EQ(loginlex_init(&h), 0);
    EXPECT_EQ(login_lex(h, &text), 0); // nothing fed: nothing read from stdin
    EXPECT_EQ(text, nullptr);
    loginlex_destroy(h);
}

} // namespace
