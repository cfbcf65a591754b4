// The key/value scanner: SHOW output in, one token per setting out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/scanners.h"
#include "scanner_test_util.h"
#include "tavrix/error.h"
#include "tavrix/socket.h"

namespace {

using scantest::visible;
using Tokens = std::vector<std::string>;

const char kUntouched[] = "untouched";

// Handed to the shared reader as one table. The order is that of the initialiser: create, destroy,
// next token, feed, finish, then the size of the key buffer that pairs_lex writes into.
const scantest::PairScannerOps<pairs_scanner> kPairs{pairslex_init, pairslex_destroy, pairs_lex,
                                                     pairs_feed,    pairs_finish,     SCANNER_KEY_SIZE};

// Ties the shared token reader to this scanner; get() gives the raw handle to tests that call
// pairs_feed or pairs_lex themselves.
struct Reader : scantest::PairTokenReader<pairs_scanner> {
    Reader() : PairTokenReader(kPairs) {}
};

// Reads the reply as one chunk with a new scanner, so no condition carries over from one case to
// the next. Tokens come back as strings: "7:key=value/flag" for a setting, with NULL for a missing
// value, "14/flag" for a marker, "3:text" and "4:text" for an error reply and stray text, and a
// bare "1" for the success status.
Tokens scan(const std::string &reply) {
    Reader r;
    return r.read({reply});
}

// Settings are recognised only behind a title line, so nearly every case starts with this one. The
// title itself gives no token.
const std::string kTitle = "general parameters for the pop3 context:\r\n";
// The status line and the prompt behind it make one token 1; without a root prompt the status is
// not recognised and falls apart into tokens 4.
const std::string kOk = "+OK: done\r\n<pop3#> ";

struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

// The flag of a token 7 is 1 for an unquoted value and 0 for a quoted or missing one; that of a
// token 14 is 1 for inherited and 0 for explicit. Quotes are dropped only when they enclose the
// whole value: "abc" gives abc/0, while "abc" def keeps its quotes and gives flag 1.
TEST(PairsScanner, SettingsValuesAndMarkers) {
    // A stray character makes the scanner lose the settings: from there each non-blank character
    // is a token 4, over line ends too, until a title or a status. So max_errors = 1 drops "max"
    // and gives _ e r r o r s = 1 one by one, and the +OK behind it still gives token 1. The case
    // with a NUL byte passes its length, 20, because a string built from the bare literal would
    // stop at the NUL.
    const std::vector<Case> cases = {
        {"unquoted, quoted and empty values",
         kTitle + "maxErrors = 5\r\nbanner = \"Hello there\"\r\nempty = \"\"\r\nnothing =\r\n" + kOk,
         {"7:maxErrors=5/1", "7:banner=Hello there/0", "7:empty=/0", "7:nothing=NULL/0", "1"}},
        {"bar separator, tabs and blanks around it",
         kTitle + "services |\t(pop3 imap)\r\nkey\t=\tv\r\n" + kOk,
         {"7:services=(pop3 imap)/1", "7:key=v/1", "1"}},
        {"value without a key of its own comes with an empty key", kTitle + "a = 1\r\n = 2\r\n" + kOk,
         {"7:a=1/1", "7:=2/1", "1"}},
        {"key made of words with single blanks", kTitle + "Max Login Errors = 3\r\n" + kOk,
         {"7:Max Login Errors=3/1", "1"}},
        {"double blank inside a key: only the second word reaches the value",
         kTitle + "first  second = 1\r\n" + kOk, {"7:second=1/1", "1"}},
        {"unquoted value keeps inner blanks, loses trailing ones",
         kTitle + "text = a b  c   \r\n" + kOk, {"7:text=a b  c/1", "1"}},
        {"unquoted value stops at a tab", kTitle + "text = ab\tcd\r\n" + kOk, {"7:text=ab/1", "1"}},
        {"escape pairs stay as written",
         kTitle + "q = \"a \\\"b\\\" \\\\ c\"\r\n" + kOk, {"7:q=a \\\"b\\\" \\\\ c/0", "1"}},
        {"quoted value followed by text is one unquoted value",
         kTitle + "q = \"abc\" def\r\n" + kOk, {"7:q=\"abc\" def/1", "1"}},
        {"quote the reply ends in: the quote, naming its key, then the status", kTitle + "q = \"abc\r\n" + kOk,
         {"4:q = \"", "1"}},
        {"quote closed only by an escape", kTitle + "path = \"C:\\\"\r\nb = 1\r\n" + kOk, {"4:path = \"", "1"}},
        {"quote without a key the reply ends in", kTitle + " = \"x" + kOk, {"4:\"", "1"}},
        {"backslash before another character breaks the quoting",
         kTitle + "q = \"a\\nb\"\r\n" + kOk, {"7:q=\"a\\nb\"/1", "1"}},
        {"quoted value spanning lines", kTitle + "q = \"line1\r\nline2\"\r\n" + kOk,
         {"7:q=line1\\r\\nline2/0", "1"}},
        {"markers after values",
         kTitle + "a = 1 [inherited]\r\nb = 2[inherited]\r\nc = \"x\" [explicit]\r\nd = 4 [explicit by user]\r\n" + kOk,
         {"7:a=1/1", "14/1", "7:b=2/1", "14/1", "7:c=x/0", "14/0", "7:d=4/1", "14/0", "1"}},
        {"explicit marker quoting an old value that holds a bracket",
         kTitle + "a = 3 [explicit, overrides inherited value: \"2 ]x\"]  \r\nb = 1\r\n" + kOk,
         {"7:a=3/1", "14/0", "7:b=1/1", "1"}},
        {"lines skipped whole",
         kTitle +
             "name | value\r\n-----------\r\nCatch-All Account Status: none = x\r\nLDAPSync Status = on\r\n"
             "LDAPSync L2A Processing Status: 1\r\nLDAPSync A2L Processing Status: 2\r\nInternal Id: 0x1F2E\r\n"
             "a = 1\r\n" + kOk,
         {"7:a=1/1", "1"}},
        {"ten dashes are no rule line", kTitle + "----------\r\n" + kOk,
         {"4:-", "4:-", "4:-", "4:-", "4:-", "4:-", "4:-", "4:-", "4:-", "4:-", "1"}},
        {"key with an underscore", kTitle + "max_errors = 1\r\n" + kOk,
         {"4:_", "4:e", "4:r", "4:r", "4:o", "4:r", "4:s", "4:=", "4:1", "1"}},
        {"key with a dot", kTitle + "a.b = 1\r\n" + kOk, {"4:.", "4:b", "4:=", "4:1", "1"}},
        {"bracket right after the separator", kTitle + "a = [x]\r\nb = 1\r\n" + kOk,
         {"4:[", "4:x", "4:]", "4:b", "4:=", "4:1", "1"}},
        {"a title after a stray character starts over", kTitle + "a:\r\n" + kTitle + "b = 2\r\n" + kOk,
         {"4::", "7:b=2/1", "1"}},
        {"first line is no title", "a = 1\r\n" + kOk, {"4:a", "4:=", "4:1", "1"}},
        {"leading blank lines before the title", "\r\n \t\r\n" + kTitle + "a = 1\r\n" + kOk, {"7:a=1/1", "1"}},
        {"no settings at all", kTitle + kOk, {"1"}},
        {"error reply", "-ERR: Permission denied\r\n<dom-1_x#> ", {"3:: Permission denied\\r\\n<dom-1_x#>"}},
        {"error reply after some settings", kTitle + "a = 1\r\n-ERR: gone\r\n<#> ", {"7:a=1/1", "3:: gone\\r\\n<#>"}},
        {"status with an extra line end before the prompt", kTitle + "+OK: done\r\n\n<a b#> ", {"1"}},
        {"status with a prompt on its own line after a blank line is no status",
         kTitle + "+OK: x\r\n\r\n<#> ", {"4:+", "4:O", "4:K", "4::", "4:x", "4:<", "4:#", "4:>"}},
        {"status before the login prompt is no status", kTitle + "+OK: x\r\n<login> ",
         {"4:+", "4:O", "4:K", "4::", "4:x", "4:<", "4:l", "4:o", "4:g", "4:i", "4:n", "4:>"}},
        {"status right after a separator", kTitle + "a = +OK: x\r\n<#> ", {"1"}},
        {"after a status the next block needs a title", kOk + "a = 1\r\n", {"1", "4:a", "4:=", "4:1"}},
        {"bytes above 127, and NUL in values (handed out as \\x01)",
         kTitle + std::string("a = caf\xc3\xa9\r\nb = x\0y\r\n", 20) + kOk,
         {"7:a=caf\xc3\xa9/1", "7:b=x\x01y/1", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

// A title is proved by what follows it: key = v comes out as a setting only if the line before was
// taken as a title, otherwise its characters come out as tokens 4.
TEST(PairsScanner, EveryTitleOpensTheSettings) {
    const char *contexts[] = {
        "webmaildata", "account", "limits", "quotas", "forwarder", "list", "SPE", "migrationdata", "folderRcpt",
        "publicFolder", "server", "pop3", "allowrule", "imap", "cli", "rpop", "smtpOutgoing", "log",
        "smtpIncoming", "mappingData", "processing", "webmail", "webadmin", "ftpBackup", "report", "dnr",
        "userdb", "pop3Proxy", "imapProxy", "connectionData", "accountClass", "accountDefaultLimits",
        "accountDefaultQuotas", "access-control", "adminLimits", "group", "filters", "sslcontrol",
        "webmailProxy", "sendRecvRestrictions", "contactInfo", "accountDefaultSendRecvRestrictions",
        "accountDefaultWebmailAdvertising", "webmailAdvertising", "mobility"};
    std::vector<std::string> titles;
    for (const char *c : contexts)
        titles.push_back(std::string("general parameters for the ") + c + " context:");
    // Titles outside the "... context:" frame. Several carry a free name, which may hold dashes,
    // underscores, blanks, dots and even colons, as in [::1]:995, so the first colon behind the
    // name's start cannot be taken for the end of the title. One has no closing colon at all.
    const char *others[] = {
        "general parameters for the active: 12:",
        "general parameters for the script: my-script_1:v2:",
        "general parameters for the socket: sock_1:",
        "general parameters for the listener: 0.0.0.0:110:",
        "general parameters for the listener: [::1]:995:",
        "general parameters for the domain: example.com:",
        "general parameters for the account: john doe:",
        "Quota parameters for domain: example.com:",
        "The attributes for the rule: rule-1:",
        "The registry information:",
        "personal data parameters:",
        "The list of Users for this mail list:",
        "Filter update status",
        "The list of config params for this filter:",
    };
    for (const char *t : others)
        titles.push_back(t);
    for (const std::string &title : titles)
        EXPECT_EQ(scan(title + "\r\nkey = v\r\n+OK: \r\n<#> "), (Tokens{"7:key=v/1", "1"})) << title;

    // Near misses: an unknown context, a missing last colon and a capital first letter. They show
    // that the context list is closed and that case matters.
    const char *not_titles[] = {
        "general parameters for the nosuch context:",
        "general parameters for the pop3 context",
        "General parameters for the pop3 context:",
    };
    for (const char *t : not_titles) {
        Tokens got = scan(std::string(t) + "\r\nkey = v\r\n+OK: \r\n<#> ");
        // Stops here on an empty result, since got[0] below needs at least one token. Only the
        // first token is checked: it must be stray text, whatever comes after.
        ASSERT_FALSE(got.empty()) << t;
        EXPECT_EQ(got[0].substr(0, 2), "4:") << t;
    }
}

// A brandingElements value that opens a parenthesis and leaves the rest of its line blank is
// skipped without a token. Lines ending in Photo" or Text" are passed over whole, so their
// parentheses do not count; the first ) elsewhere ends the block, and the rest of that line is
// read as usual: (a b) c = 3 gives c=3. With no such ) the block swallows even the status, hence
// the empty token list of the last case.
TEST(PairsScanner, BrandingElementsBlocks) {
    const std::vector<Case> cases = {
        {"multi-line value skipped up to its closing parenthesis",
         kTitle + "brandingElements = (\r\n  (logo, \"x\")Photo\"\r\n  (text, \"y\", Text\"\r\n)\r\nafter = 1\r\n" + kOk,
         {"7:after=1/1", "1"}},
        {"a line ending in Photo and a quote is skipped whatever parentheses it holds",
         kTitle + "brandingElements = (\r\n  (a (b) c) \"Photo\"\r\n) after = 2\r\n" + kOk,
         {"7:after=2/1", "1"}},
        {"the first other closing parenthesis ends the block",
         kTitle + "brandingElements = (\r\n  (a b) c = 3\r\nd = 4\r\n" + kOk, {"7:c=3/1", "7:d=4/1", "1"}},
        {"bar separator and blanks after the parenthesis",
         kTitle + "brandingElements | (  \r\n x\r\n)\r\na = 1\r\n" + kOk, {"7:a=1/1", "1"}},
        {"empty parentheses: the line is skipped", kTitle + "brandingElements = ()\r\na = 1\r\n" + kOk,
         {"7:a=1/1", "1"}},
        {"one-line value with content is an ordinary setting",
         kTitle + "brandingElements = (logo, banner)\r\n" + kOk, {"7:brandingElements=(logo, banner)/1", "1"}},
        {"status inside the block is skipped with it", kTitle + "brandingElements = (\r\n" + kOk, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

// Calls pairs_lex directly because the reader's "1" leaves out the status text. The text starts
// right behind "+OK:", with its blank, and ends at the prompt's >. The 19 bytes fed include the
// blank after the prompt, which is not part of the text.
TEST(PairsScanner, StatusTexts) {
    Reader r;
    pairs_feed(r.get(), "+OK: all good\r\n<#> ", 19);
    char key[SCANNER_KEY_SIZE] = "";
    const char *value = nullptr;
    int flag = 0;
    ASSERT_EQ(pairs_lex(r.get(), key, &value, &flag), 1);
    EXPECT_STREQ(value, " all good\r\n<#>");
}

// One reply with the constructs of the cases above. It gives 11 tokens: eight settings, two
// markers and the status; the header, the dashes, the Internal Id line and the branding block give
// none. Later tests count on that 11, so a change here has to be carried over to them.
const std::string kShow = "general parameters for the pop3 context:\r\n"
                          "name | value\r\n"
                          "------------------------------\r\n"
                          "maxErrors = 5\r\n"
                          "banner = \"Welcome \\\"friend\\\"\"\r\n"
                          "services | (pop3 imap)\r\n"
                          "enableSSL = yes [inherited]\r\n"
                          "logLevel = 3 [explicit, overrides inherited value: \"2\"]\r\n"
                          "empty =\r\n"
                          "Internal Id: 0xAB12\r\n"
                          "brandingElements = (\r\n"
                          "  (logo, \"(a)\", \"Photo\"\r\n"
                          "  (banner, x\r\n"
                          ")\r\n"
                          "quoted = \"two\r\nlines\"\r\n"
                          "after = 1\r\n"
                          "+OK: done\r\n"
                          "<pop3#> ";

TEST(PairsScanner, ChunkBoundariesDoNotChangeTheTokens) {
    const Tokens want = {"7:maxErrors=5/1", "7:banner=Welcome \\\"friend\\\"/0", "7:services=(pop3 imap)/1",
                         "7:enableSSL=yes/1", "14/1", "7:logLevel=3/1", "14/0", "7:empty=NULL/0",
                         "7:quoted=two\\r\\nlines/0", "7:after=1/1", "1"};
    // Pins the uncut result first, as the comparisons below only show that cut and whole agree.
    ASSERT_EQ(scan(kShow), want);
    // A quoted value spanning lines is the one token that cannot be cut.
    const std::vector<std::string> replies = {kShow, "-ERR: no such context\r\n<#> ",
                                              kTitle + "a = 1\r\nb =\r\n-ERR: late\r\n<x#> "};
    for (const std::string &reply : replies) {
        Tokens whole = scan(reply);
        for (const auto &chunks : scantest::splits(reply)) {
            bool cuts_quoted = false;
            size_t at = 0;
            // Adds up the chunk sizes to get each cut's offset in the reply. The last chunk is
            // left out because its end is the end of the reply, not a cut.
            for (size_t i = 0; i + 1 < chunks.size(); i++) {
                at += chunks[i].size();
                size_t q = reply.find("\"two\r\n");
                // The text searched for is 6 bytes long, so offsets q + 1 to q + 6 lie behind the
                // opening quote and up to just after the line end. A cut at q itself falls before
                // the quote and is still tested. The other replies do not hold this text and have
                // no split left out.
                if (q != std::string::npos && at > q && at <= q + 6)
                    cuts_quoted = true;
            }
            if (cuts_quoted)
                continue;
            Reader r;
            EXPECT_EQ(r.read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
        }
    }
}

// The tokens are not compared, since these cuts may fall inside a quoted value that spans lines.
// What counts is that every scan comes to an end and gives something, with half-open markers,
// quotes and branding blocks in the input.
TEST(PairsScanner, ArbitraryCutsNeverBreakTheScanner) {
    std::string junk;
    for (int i = 0; i < 8; i++)
        junk += kShow + "\x01[explicit\r\n\"\\ab\"cd brandingElements = (\r\n" + kTitle;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Reader r;
        Tokens got = r.read(scantest::random_split(junk, seed, 1 + seed * 3));
        EXPECT_FALSE(got.empty());
    }
}

// A key is cut to its first 1023 characters, which leaves room for the NUL: lengths 1022 and 1023
// come whole, while 1024, 5000 and 100000 all come as 1023. The value must still be "v", so the
// surplus is dropped and does not run into it.
TEST(PairsScanner, LongKeysAreCutToTheBuffer) {
    for (size_t length : {1022u, 1023u, 1024u, 5000u, 100000u}) {
        std::string key(length, 'k');
        std::string reply = kTitle + key + " = v\r\n" + kOk;
        pairs_scanner *s = nullptr;
        ASSERT_EQ(pairslex_init(&s), 0);
        pairs_feed(s, reply.data(), static_cast<int>(reply.size()));
        std::unique_ptr<char[]> buffer(new char[SCANNER_KEY_SIZE]); // exactly: ASan sees any overrun
        const char *value = nullptr;
        int flag = 0;
        ASSERT_EQ(pairs_lex(s, buffer.get(), &value, &flag), 7) << length;
        // The buffer was never cleared, so reading it as a C string also checks that pairs_lex
        // wrote the terminating NUL.
        EXPECT_EQ(std::string(buffer.get()), key.substr(0, std::min<size_t>(length, 1023))) << length;
        EXPECT_STREQ(value, "v");
        pairslex_destroy(s);
    }
}

// The steps share one scanner and build on each other: nothing fed, one status, the end of the
// chunk, then new input.
TEST(PairsScanner, HandlesWithoutInputOrWithoutHandle) {
    pairs_scanner *s = nullptr;
    ASSERT_EQ(pairslex_init(&s), 0);
    char key[SCANNER_KEY_SIZE] = "";
    const char *value = kUntouched;
    int flag = 9;
    EXPECT_EQ(pairs_lex(s, key, &value, &flag), 0) << "before any feed";
    pairs_feed(s, kOk.data(), static_cast<int>(kOk.size()));
    EXPECT_EQ(pairs_lex(s, key, &value, &flag), 1);
    EXPECT_EQ(pairs_lex(s, key, &value, &flag), 0);
    EXPECT_EQ(pairs_lex(s, key, &value, &flag), 0) << "stays at the end until the next feed";
    // A null pointer counts as no input even with a positive length: the next call must report the
    // end, not read 5 bytes.
    pairs_feed(s, nullptr, 5);
    EXPECT_EQ(pairs_lex(s, key, &value, &flag), 0);
    // Out parameters may be missing.
    pairs_feed(s, kShow.data(), static_cast<int>(kShow.size()));
    int n = 0;
    // Ends because no refill follows: once the chunk is used up, pairs_lex returns 0. Tokens must
    // be found and counted the same when no out parameter is given.
    while (pairs_lex(s, nullptr, nullptr, nullptr) != 0)
        n++;
    EXPECT_EQ(n, 11);
    pairslex_destroy(s);

    // Without a handle, reading reports the end and destroying succeeds, but creating and
    // refilling report failure.
    EXPECT_EQ(pairs_lex(nullptr, key, &value, &flag), 0);
    EXPECT_EQ(pairslex_destroy(nullptr), 0);
    EXPECT_NE(pairslex_init(nullptr), 0);
    EXPECT_EQ(pairs_refill(nullptr, nullptr), -1);
}

// Feeds input that fits no rule for settings: control bytes before any title, stray brackets and a
// lone quote behind one, and a key with underscores. None of it may be echoed.
TEST(PairsScanner, PrintsNothing) {
    testing::internal::CaptureStdout();
    Reader r;
    r.read({std::string("\x01\x02 garbage \xff\r\n", 14) + kTitle + "~~~ ]]] \"\r\n" + kTitle + "a__b\r\n"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Through the connection: two reads make two chunks, and a server that
// falls silent makes the refill fail with the incomplete-reply entry.
TEST(PairsScanner, RefillReadsTheConnection) {
    fake::Server server;
    // Cuts at the start of a line, so no token is split: seven tokens come from the first half and
    // four from the second.
    size_t half = kShow.find("empty =");
    // The pause keeps the halves apart; if they arrived in one read, no second refill would be
    // needed and the count below would be 0.
    server.play(fake::Script().send(kShow.substr(0, half)).pause(100).send(kShow.substr(half)));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    ASSERT_NE(conn, nullptr);
    // Has to outlast the pause in the script, or the refill for the second half would fail.
    qor_tcp_timeout_set(conn, 1000);
    pairs_scanner *s = nullptr;
    ASSERT_EQ(pairslex_init(&s), 0);

    Tokens got;
    int refills = 0;
    // The first read stands outside the loop so that the counter holds only refills made because a
    // chunk ran out.
    ASSERT_EQ(pairs_refill(conn, s), 0);
    for (;;) {
        char key[SCANNER_KEY_SIZE] = "";
        const char *value = nullptr;
        int flag = 0;
        int token = pairs_lex(s, key, &value, &flag);
        // Token 0 means that the bytes at hand are used up, not that the reply is over; only the
        // status, token 1, leaves the loop normally.
        if (token == 0) {
            ASSERT_EQ(pairs_refill(conn, s), 0);
            refills++;
            continue;
        }
        got.push_back(std::to_string(token) + (token == 7 ? std::string(":") + key : ""));
        if (token == 1)
            break;
    }
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(got.size(), 11u);

    // Has to come last: the script has nothing more to send, so this refill can only run into the
    // timeout. The destroy function goes along because the test does not release the scanner
    // itself.
    scantest::expect_refill_times_out(conn, s, pairs_refill, pairslex_destroy);
}

} // namespace
