// The single-setting scanner: the answer to SHOW ATTR in, tokens out.
#include <gtest/gtest.h>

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

// The shared reader reaches the scanner only through this table. The order of the entries is fixed
// by PairScannerOps: create, destroy, next token, feed, finish, then the size of the key buffer.
const scantest::PairScannerOps<load_field_scanner> kField{load_fieldlex_init, load_fieldlex_destroy, load_field_lex,
                                                          load_field_feed,    load_field_finish,     SCANNER_KEY_SIZE};

struct Reader : scantest::PairTokenReader<load_field_scanner> {
    Reader() : PairTokenReader(kField) {}
};

// A fresh Reader for each reply keeps state from leaking between cases. The reply goes in as one
// chunk, which makes the result the baseline for the chunked reads below.
Tokens scan(const std::string &reply) {
    Reader r;
    return r.read({reply});
}

const std::string kOk = "+OK: done\r\n<domain#> ";

// The expected tokens are written "7:key=value/flag", where the flag is 1 for a bare value and 0
// for a quoted one; "14/1" is the inherited marker and "14/0" the explicit one. "4:" holds stray
// text and "3:" the error text. So maxErrors = 5 becomes "7:maxErrors=5/1".
struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

TEST(FieldScanner, OneSetting) {
    // Two rules meet in these cases. A quote that finds its end wins over a status line inside it,
    // while one that never closes gives up its text: only the key and the quote come out, then the
    // status is read as usual. A bare value may start on the next line, unless that line is the
    // status.
    const std::vector<Case> cases = {
        {"unquoted value", "maxErrors = 5\r\n" + kOk, {"7:maxErrors=5/1", "1"}},
        {"quoted value", "banner\t=\t\"Hello there\"\r\n" + kOk, {"7:banner=Hello there/0", "1"}},
        {"escape pairs stay as written", "q = \"a\\\"b\\\\c\"\r\n" + kOk, {"7:q=a\\\"b\\\\c/0", "1"}},
        {"empty quoted value", "q = \"\"\r\n" + kOk, {"7:q=/0", "1"}},
        {"inherited marker; trailing blanks belong to the value", "a = yes  [inherited]\r\n" + kOk,
         {"7:a=yes  /1", "14/1", "1"}},
        {"explicit markers", "a = \"x\"[explicit]\r\nb = 1 [explicit, overrides inherited value: \"2\"]\r\n" + kOk,
         {"7:a=x/0", "14/0", "7:b=1 /1", "14/0", "1"}},
        {"unquoted value stops at a quote", "a = ab\"cd\"\r\n" + kOk, {"7:a=ab/1", "4:\"", "4:\"", "1"}},
        {"unquoted value stops at a tab", "a = ab\tcd\r\n" + kOk, {"7:a=ab/1", "1"}},
        {"empty value takes the next line", "a =\r\nnext line\r\n" + kOk, {"7:a=next line/1", "1"}},
        {"empty value before the status", "a = \r\n" + kOk, {"1"}},
        {"quote the reply ends in: the quote, naming its key, then the status", "a = \"abc\r\n" + kOk,
         {"4:a = \"", "1"}},
        {"quote closed only by an escape", "path = \"C:\\\"\r\nb = 1\r\n" + kOk, {"4:path = \"", "1"}},
        {"quote the error status ends", "a = \"x\r\n-ERR: no\r\n<a#> ", {"4:a = \"", "3:: no\\r\\n<a#>"}},
        {"quote closed after a status line and prompt", "a = \"x\r\n+OK: y\r\n<a#> z\"\r\n" + kOk,
         {"7:a=x\\r\\n+OK: y\\r\\n<a#> z/0", "1"}},
        {"bracket right after the separator", "a = [inherited]\r\n" + kOk, {"4:[", "4:]", "1"}},
        {"characters a key cannot hold", "1a = x\r\nmax_x = 2\r\n" + kOk, {"4:1", "7:a=x/1", "4:_", "7:x=2/1", "1"}},
        {"bar is no separator here", "a | x\r\n" + kOk, {"4:|", "1"}},
        {"error reply", "-ERR: Unknown attribute\r\n<dom 1#> ", {"3:: Unknown attribute\\r\\n<dom 1#>"}},
        {"error reply in place of the value", "a =\r\n-ERR: x\r\n\r<a#> ", {"3:: x\\r\\n\\r<a#>"}},
        {"status before the login prompt is no status", "+OK: x\r\n<login> ",
         {"4:+", "4::", "4:<", "4:>"}},
        {"bytes above 127", "a = caf\xc3\xa9\r\n\xff" + kOk, {"7:a=caf\xc3\xa9/1", "4:\xff", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

TEST(FieldScanner, ChunkBoundariesDoNotChangeTheTokens) {
    const std::vector<std::string> replies = {
        "mailQuota = \"100 MB\" [inherited]\r\n" + kOk,
        "a =\r\n\r\nvalue here [explicit]\r\n" + kOk,
        "-ERR: Unknown attribute\r\n<domain#> ",
    };
    for (const std::string &reply : replies) {
        Tokens whole = scan(reply);
        ASSERT_FALSE(whole.empty());
        // The baseline must have reached its closing status or error, or else the comparison below
        // could match two reads that both stopped early.
        EXPECT_TRUE(whole.back() == "1" || whole.back()[0] == '3') << visible(reply);
        for (const auto &chunks : scantest::splits(reply)) {
            Reader r;
            EXPECT_EQ(r.read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
        }
    }
    std::string junk;
    // Each copy ends in a quote left open behind a backslash, so the next quote mark stands in the
    // copy that follows.
    for (int i = 0; i < 16; i++)
        junk += replies[0] + replies[1] + "x = \"\\\r\n[explicit\r\n= = =\r\n";
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Reader r;
        EXPECT_FALSE(r.read(scantest::random_split(junk, seed, 1 + seed * 3)).empty());
    }
}

TEST(FieldScanner, LongKeysAreCutToTheBuffer) {
    // A key of 1023 characters fits whole, 1024 loses its last one, and 70000 is cut to the same
    // 1023.
    for (size_t length : {1023u, 1024u, 70000u}) {
        std::string key(length, 'K');
        std::string reply = key + " = v\r\n" + kOk;
        load_field_scanner *s = nullptr;
        ASSERT_EQ(load_fieldlex_init(&s), 0);
        load_field_feed(s, reply.data(), static_cast<int>(reply.size()));
        // The buffer starts uninitialised, so the comparison below also depends on the scanner
        // writing the terminator after a cut key.
        std::unique_ptr<char[]> buffer(new char[SCANNER_KEY_SIZE]);
        const char *value = nullptr;
        int flag = 0;
        ASSERT_EQ(load_field_lex(s, buffer.get(), &value, &flag), 7) << length;
        EXPECT_EQ(std::string(buffer.get()), key.substr(0, 1023)) << length;
        load_fieldlex_destroy(s);
    }
}

TEST(FieldScanner, RefillAndHandles) {
    fake::Server server;
    server.play(fake::Script().send("a = 1 [inherited]\r\n" + kOk));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    ASSERT_NE(conn, nullptr);
    qor_tcp_timeout_set(conn, 1000);
    load_field_scanner *s = nullptr;
    ASSERT_EQ(load_fieldlex_init(&s), 0);
    char key[SCANNER_KEY_SIZE] = "";
    const char *value = kUntouched;
    int flag = 0;
    EXPECT_EQ(load_field_lex(s, key, &value, &flag), 0) << "before any feed";
    // One refill has to bring the whole reply, since the four reads below do not refill again.
    ASSERT_EQ(load_field_refill(conn, s), 0);
    EXPECT_EQ(load_field_lex(s, key, &value, &flag), 7);
    EXPECT_STREQ(key, "a");
    EXPECT_STREQ(value, "1 ");
    EXPECT_EQ(load_field_lex(s, key, &value, &flag), 14);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(load_field_lex(s, key, &value, &flag), 1);
    EXPECT_EQ(load_field_lex(s, key, &value, &flag), 0);
    // The destroy function goes along with both handles, and neither handle is used here
    // afterwards.
    scantest::expect_refill_times_out(conn, s, load_field_refill, load_fieldlex_destroy);

    EXPECT_EQ(load_field_lex(nullptr, key, &value, &flag), 0);
    EXPECT_EQ(load_fieldlex_destroy(nullptr), 0);
    EXPECT_NE(load_fieldlex_init(nullptr), 0);
}

TEST(FieldScanner, PrintsNothing) {
    // Capturing starts before the Reader exists, so output while the scanner is being created
    // would show up too.
    testing::internal::CaptureStdout();
    Reader r;
    r.read({std::string("\x01 ~~ \xff\r\n\"\"\" [[[ ]]] = \" ::"), kOk});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
