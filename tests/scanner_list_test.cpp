// The name-list scanner: LIST replies in, one token per entry out.
#include <gtest/gtest.h>

#include <cstring>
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

// Compared by address, not by content: an output pointer that still equals this one was not
// written.
const char kUntouched[] = "untouched";

// Each token as text: "1", "14", "3:<text>", "4:<char>", "8:<entry>".
const scantest::TextScannerOps<list_scanner> kList{listlex_init, listlex_destroy, list_lex, list_feed, list_finish,
                                                   {TOKEN_OK, TOKEN_MARKER}};
struct Reader : scantest::TextTokenReader<list_scanner> {
    Reader() : TextTokenReader(kList) {}
};

// One chunk through a fresh Reader, so no title or head seen in one reply can affect the next.
Tokens scan(const std::string &reply) {
    Reader r;
    return r.read({reply});
}

// Reads the chunks as a loader of names does: behind every entry, the
// entries the scanner holds ready are taken at once (list_take_names) and
// written as the tokens list_lex would have given for them.  Checks that
// they stand one right after the other and fill the bytes given, and that
// nothing is left to take once taken.
Tokens scan_taking_names(const std::vector<std::string> &chunks) {
    list_scanner *s = nullptr;
    EXPECT_EQ(listlex_init(&s), 0);
    Tokens out;
    // The middle callback handles one token and returns false once list_lex has nothing more to
    // give from the bytes fed so far.
    scantest::feed_chunks(
        chunks, [&](const char *bytes, int length) { list_feed(s, bytes, length); },
        [&] {
            const char *text = nullptr;
            int token = list_lex(s, &text);
            if (token == 0)
                return false;
            // The entry from list_lex is stored before the names behind it are taken, which keeps
            // the output in the order of the reply. Tokens 1 and 14 are written without their
            // text, as kList does for the other reader.
            out.push_back(token == 1 || token == 14 ? std::to_string(token)
                                                    : std::to_string(token) + ":" + visible(text));
            // Both outputs start with marked values, because a call that finds no names must
            // return 0 and leave them as they were.
            const char *names = kUntouched;
            size_t bytes = 12345;
            int count = list_take_names(s, &names, &bytes);
            if (count == 0) {
                EXPECT_EQ(names, kUntouched);
                EXPECT_EQ(bytes, 12345u);
                return true;
            }
            // Names can be ready only behind an entry, never behind a marker, a status or a stray
            // character.
            EXPECT_EQ(token, 8);
            const char *at = names;
            // Each name ends in its own zero byte and the next one starts right behind it. For
            // "ab" and "c" that is 5 bytes, and the position goes 0, 3, 5.
            for (int i = 0; i < count; i++, at += strlen(at) + 1) {
                EXPECT_LT(static_cast<size_t>(at - names), bytes);
                out.push_back("8:" + visible(at));
            }
            // The byte count includes the last terminator, so the walk must end exactly on it.
            EXPECT_EQ(static_cast<size_t>(at - names), bytes);
            EXPECT_EQ(list_take_names(s, &names, &bytes), 0);
            return true;
        },
        [&] { list_finish(s); });
    listlex_destroy(s);
    return out;
}

// A title has to come first: without one, even a well-formed success line is read one character at
// a time, as the case without a title shows.
const std::string kTitle = "The list of Accounts for this domain:\r\n";
// The success token needs both the status line and the prompt after it; a reply that stops after
// the line gives no "1".
const std::string kOk = "+OK: done\r\n<domain#> ";

struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

TEST(ListScanner, Rows) {
    // At a line end, a name and two columns give just the name. In "a 1 2 3" the a is not followed
    // by exactly two columns, so it comes out alone; then "1 2 3" is such a row and gives 1. With
    // "a 1 2 3 4" the same happens one step later, giving a, 1 and 2. A row that starts with a
    // slash is taken whole, blanks included. Under the head "name Status" a row becomes
    // "name,status" instead, and a character that fits no row ends the rows until the next title.
    const std::vector<Case> cases = {
        {"one name per row", kTitle + "name\r\n----\r\njohn\r\nmary.sue\r\n" + kOk, {"8:john", "8:mary.sue", "1"}},
        {"empty list", kTitle + kOk, {"1"}},
        {"name, count and size after the Total/Used head",
         kTitle + "name   Total   Used\r\n---------------\r\njohn   12   3MB\r\nmary\t0\t0\r\n" + kOk,
         {"8:john", "8:mary", "1"}},
        {"name | type head", kTitle + "name | type\r\n-----------\r\nmap1\r\n" + kOk, {"8:map1", "1"}},
        {"two words with one blank give two entries", kTitle + "John Smith\r\n" + kOk,
         {"8:John", "8:Smith", "1"}},
        {"one number after one blank or tab right before the line end is an entry",
         kTitle + "a 5\r\nb\t6\r\nc  7\r\nd 8 \r\n" + kOk, {"8:a", "8:5", "8:b", "8:6", "8:c", "8:d", "1"}},
        {"one or two further columns are skipped", kTitle + "a 1 2\r\nb 10 20MB\r\nc 3GB|x 4\r\n" + kOk,
         {"8:a", "8:b", "8:c", "1"}},
        {"rows of a name and two columns in every shape", kTitle + "name Total Used\r\n" +
             "/p 1 2\r\nname 1 2\r\n-x 1 2\r\nn 1 2\nnam\t1\t2\t\rnames 1 2GB \r\nu@x.com 1 2\r\n" + kOk,
         {"8:/p 1 2", "8:-x", "8:n", "8:nam", "8:names", "8:u@x.com", "1"}},
        {"three further columns: the first is an entry", kTitle + "a 1 2 3\r\n" + kOk, {"8:a", "8:1", "1"}},
        {"four further columns: the first two are entries", kTitle + "a 1 2 3 4\r\n" + kOk,
         {"8:a", "8:1", "8:2", "1"}},
        {"words joined by a bar are skipped", kTitle + "a x|y|z\r\nb|c\r\n" + kOk, {"8:a", "1"}},
        {"addresses", kTitle + "john.doe@example.com\r\nx+y=z@mail-1.example.org\r\n" + kOk,
         {"8:john.doe@example.com", "8:x+y=z@mail-1.example.org", "1"}},
        {"name characters", kTitle + "a#b%c-d.e/f:g\\h_i\r\n" + kOk, {"8:a#b%c-d.e/f:g\\h_i", "1"}},
        {"names holding & = or ?", kTitle + "a&b=c?d\r\n?x\r\n" + kOk, {"8:a&b=c?d", "8:?x", "1"}},
        {"path with blanks is one entry", kTitle + "/var/mail/my box  \r\n/plain/path\r\n" + kOk,
         {"8:/var/mail/my box  ", "8:/plain/path", "1"}},
        {"dashes and footer lines", kTitle + "---\r\njohn\r\n------\r\n* 1 total\r\n* 12 total accounts\r\n" + kOk,
         {"8:john", "1"}},
        {"two dashes are a name", kTitle + "--\r\n" + kOk, {"8:--", "1"}},
        {"the bare word name is a column head", kTitle + "name\r\nnames\r\n" + kOk, {"8:names", "1"}},
        {"several lists in one reply",
         kTitle + "a\r\nThe list of aliases for this domain:\r\nb\r\n" + kOk, {"8:a", "8:b", "1"}},
        {"status rows", kTitle + "name Status\r\n-----------\r\nexample.com enabled\r\nother.org\tdisabled\r\n" + kOk,
         {"8:example.com,enabled", "8:other.org,disabled", "1"}},
        {"status row with extra columns", kTitle + "name  Status\r\nd.com   enabled 12 3\r\n" + kOk,
         {"8:d.com,enabled", "1"}},
        {"status row without a name", kTitle + "name Status\r\n  enabled\r\n" + kOk, {"8:,enabled", "1"}},
        {"capitalised status word", kTitle + "name Status\r\nd Enabled\r\n",
         {"4:d", "4:E", "4:n", "4:a", "4:b", "4:l", "4:e", "4:d"}},
        {"error after a title", kTitle + "john\r\n-ERR: Permission denied\r\n<domain#> ",
         {"8:john", "3:: Permission denied\\r\\n<domain#>"}},
        {"error before a title", "-ERR: Unknown domain\r\n  <#> ", {"3:: Unknown domain\\r\\n  <#>"}},
        {"no title: a bare status line", "+OK: done\r\n<#> ",
         {"4:+", "4:O", "4:K", "4::", "4:d", "4:o", "4:n", "4:e", "4:<", "4:#", "4:>"}},
        {"success without a blank after the colon", kTitle + "+OK:done\r\n<#> ",
         {"4:+", "4:O", "4:K", "4::", "4:d", "4:o", "4:n", "4:e", "4:<", "4:#", "4:>"}},
        {"success with a tab", kTitle + "+OK:\tdone\r\n<#> ", {"1"}},
        {"success without the prompt", kTitle + "a\r\n+OK: done\r\n", {"8:a"}},
        {"something else where the prompt should be", kTitle + "+OK: done\r\nxyz\r\n<#> ",
         {"4:x", "4:y", "4:z", "4:<", "4:#", "4:>"}},
        {"prompt with a digit is no prompt here", kTitle + "+OK: done\r\n<pop3#> ",
         {"4:<", "4:p", "4:o", "4:p", "4:3", "4:#", "4:>"}},
        {"stray character in the rows", kTitle + "a\r\n(b)\r\nThe list of aliases for this domain:\r\nc\r\n" + kOk,
         {"8:a", "4:(", "4:b", "4:)", "8:c", "1"}},
        {"bytes above 127", kTitle + "caf\xc3\xa9\r\n", {"8:caf", "4:\xc3", "4:\xa9"}},
    };
    // The case name and the reply in visible form go into the message, since the replies differ
    // mostly in blanks and line ends.
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

// Each case read whole and cut at every place, its entries taken one a
// call and at once.
void expect_read_every_way(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
        EXPECT_EQ(scan_taking_names({c.reply}), c.tokens) << c.name << ", names taken at once";
        // A cut can fall inside a name, in a line of dashes or between CR and LF. The scanner must
        // then wait for the rest, as the start of a row may read differently once its end is
        // known: "nam" can still become the head "name", which is dropped.
        for (const auto &chunks : scantest::splits(c.reply)) {
            Reader r;
            EXPECT_EQ(r.read(chunks), c.tokens) << c.name << ": " << chunks.size() << " chunks, first "
                                                << visible(chunks[0]);
            EXPECT_EQ(scan_taking_names(chunks), c.tokens)
                << c.name << ", names taken at once: " << chunks.size() << " chunks, first " << visible(chunks[0]);
        }
    }
}

// Lines of one plain name each are read together; every line that a plain
// name's line reads differently stops them and reads as it always did.
TEST(ListScanner, PlainNameLinesReadTogether) {
    // A line of dashes depends on the line end before it: in "a\r\n---\r\nb\r---\r\n" the first
    // dashes vanish and the second come out as an entry. The case ending in "b" without a line end
    // gives that name only because the input is declared finished. Under the head "name Status" a
    // line with a bare name fits no row, so e and f come out as stray characters.
    const std::vector<Case> cases = {
        {"blank lines and lone CR or LF line ends between names", kTitle + "a\r\nb\n\nc\r\n\r\nd\re\r\n" + kOk,
         {"8:a", "8:b", "8:c", "8:d", "8:e", "1"}},
        {"the column head name among names; words that only start like it",
         kTitle + "x\r\nname\r\nn\r\nna\r\nnam\r\nnamex\r\nnname\r\n" + kOk,
         {"8:x", "8:n", "8:na", "8:nam", "8:namex", "8:nname", "1"}},
        {"dashes: a line of three parts the rows, except behind a lone CR; fewer, or more than dashes, are names",
         kTitle + "a\r\n---\r\nb\r---\r\n--\r\n-x\r\n----y\r\nc\r\n" + kOk,
         {"8:a", "8:b", "8:---", "8:--", "8:-x", "8:----y", "8:c", "1"}},
        {"a line of dashes behind names whose line ends are one byte each", kTitle + "x\ry\n---\r\nz\r\n" + kOk,
         {"8:x", "8:y", "8:z", "1"}},
        {"other lines between names",
         kTitle + "a\r\nb c\r\nd@e.f\r\n/p q\r\ng 1 2\r\nh|i\r\n* 2 total\r\nj\r\n" + kOk,
         {"8:a", "8:b", "8:c", "8:d@e.f", "8:/p q", "8:g", "8:j", "1"}},
        {"every name byte", kTitle + "#%./:\\_&=?-\r\nZz09\r\n" + kOk, {"8:#%./:\\_&=?-", "8:Zz09", "1"}},
        {"a byte no name holds ends the name and the rows", kTitle + "a\r\nb\xff\r\nc\r\n", {"8:a", "8:b", "4:\xff", "4:c"}},
        {"names right before an error", kTitle + "a\r\nb\r\n-ERR: gone\r\n<domain#> ",
         {"8:a", "8:b", "3:: gone\\r\\n<domain#>"}},
        {"the last name without its line end", kTitle + "a\r\nb", {"8:a", "8:b"}},
        {"under the head name Status a plain name is out of place",
         kTitle + "name Status\r\nd enabled\r\ne\r\nf\r\n", {"8:d,enabled", "4:e", "4:f"}},
    };
    expect_read_every_way(cases);
}

// Rows of a name and two columns under the head "name Total Used" are read
// together too; a row of another shape stops them and reads as it always
// did.
TEST(ListScanner, ColumnRowsReadTogether) {
    const std::string head = kTitle + "name   Total   Used\r\n----------\r\n";
    // The line end decides whether the columns are dropped. "b 1 2" followed by a lone CR gives
    // just b, but with nothing behind it the row is not complete, and b, 1 and 2 each come out as
    // an entry. A last column that is a word has the same effect: "i 1 x" gives three entries.
    const std::vector<Case> cases = {
        {"rows with blanks, tabs and lone CR or LF line ends", head + "a 1 2\r\nb\t10\t20MB \nc 3 4K\rd 5|x 6\r\n" + kOk,
         {"8:a", "8:b", "8:c", "8:d", "1"}},
        {"rows of other shapes between them",
         head + "a 1 2\r\nb 1\r\nc 1 2 3\r\n-d 1 2\r\n/e 1 2\r\nname 1 2\r\nf@g.h 1 2\r\ni 1 x\r\nj 1 2\r\n\r\nk 1 2\r\n" +
             kOk,
         {"8:a", "8:b", "8:1", "8:c", "8:1", "8:-d", "8:/e 1 2", "8:f@g.h", "8:i", "8:1", "8:x", "8:j", "8:k", "1"}},
        {"plain lines and column rows mixed", head + "a\r\nb 1 2\r\nc\r\nd 1 2\r\n" + kOk,
         {"8:a", "8:b", "8:c", "8:d", "1"}},
        {"the last row without its line end", head + "a 1 2\r\nb 1 2", {"8:a", "8:b", "8:1", "8:2"}},
        {"the last row ending in a CR", head + "a 1 2\r\nb 1 2\r", {"8:a", "8:b"}},
    };
    expect_read_every_way(cases);
}

// Names taken at once are the lines read together, whole: in one piece of
// the scanner's memory, however long the run, and the run stops where a
// plain line does not follow.
TEST(ListScanner, NamesTakenAtOnceAreTheRunOfPlainLines) {
    std::string reply = kTitle;
    Tokens want;
    for (int i = 0; i < 5000; i++) {
        // The modulus is prime and larger than the count, so all 5000 names differ, while their
        // lengths vary and their order is not sorted. The first two are u0 and u7919.
        std::string name = "u" + std::to_string(i * 7919 % 100003);
        // Every third line, starting with the first, ends in a lone LF, so the run mixes line ends
        // of one and two bytes.
        reply += name + (i % 3 ? "\r\n" : "\n");
        want.push_back("8:" + name);
    }
    // The @ makes this line an address, which ends the run; "last" is a plain name again but no
    // longer belongs to it.
    reply += "x@y.z\r\nlast\r\n" + kOk;
    want.insert(want.end(), {"8:x@y.z", "8:last", "1"});
    list_scanner *s = nullptr;
    ASSERT_EQ(listlex_init(&s), 0);
    list_feed(s, reply.data(), static_cast<int>(reply.size()));
    list_finish(s);
    const char *text = nullptr;
    ASSERT_EQ(list_lex(s, &text), 8);
    EXPECT_STREQ(text, "u0");
    const char *names = nullptr;
    size_t bytes = 0;
    // The run holds 5000 names, and list_lex has already handed out the first.
    EXPECT_EQ(list_take_names(s, &names, &bytes), 4999);
    // "u0" and its terminator take 3 bytes, so the second name begins at text + 3. The equal
    // address shows that the names lie in the same memory as the entry, not in a copy.
    EXPECT_EQ(names, text + 3);
    EXPECT_STREQ(names, "u7919");
    listlex_destroy(s);

    EXPECT_EQ(scan_taking_names({reply}), want);
    EXPECT_EQ(list_take_names(nullptr, &names, &bytes), 0);
}

TEST(ListScanner, EveryTitleOpensTheRows) {
    // The flag says whether the title itself gives a token 14 ahead of the entries. Just the two
    // "inherited ... policy exceptions" titles do; their explicit counterparts give none.
    struct Title {
        std::string text;
        bool inherited;
    };
    const std::vector<Title> titles = {
        {"The list of domains for the server:", false},
        {"The list of active domains for the server:", false},
        {"The list of Mboxes for john@example.com:", false},
        {"The list of Mboxes for a: b: c:", false},
        {"The list of addresses for this forwarder:", false},
        {"The list of aliases for this account:", false},
        {"The list of headers to be removed for this list:", false},
        {"The list of Accounts for this domain:", false},
        {"The list of Forwarders for this domain:", false},
        {"The list of Mail Lists for this domain:", false},
        {"The list of aliases for this domain:", false},
        {"The list of Mboxes for the Public Folder", false},
        {"The list of Mboxes for the Public Folder shared docs", false},
        {"The list of User Maps for this service:", false},
        {"The list of Folder Recipients for this domain:", false},
        {"The list of Account Classes for this domain:", false},
        {"The list of groups for this domain:", false},
        {"The list of addresses for this group:", false},
        {"The list of SNMP trap destinations", false},
        {"The list of SNMP trap destinations (3 entries):", false},
        {"The list of message storage locations", false},
        {"The list of message storage locations of example.com:", false},
        {"The list of reserved recipients", false},
        {"The list of reserved recipients: x", false},
        {"The list of inherited recv policy exceptions", true},
        {"The list of explicit recv policy exceptions", false},
        {"The list of inherited send policy exceptions", true},
        {"The list of explicit send policy exceptions", false},
        {"The list of ActiveSync Accounts for this domain:", false},
        {"The list of ActiveSync Accounts:", false},
    };
    for (const Title &t : titles) {
        Tokens want = {"8:entry", "1"};
        if (t.inherited)
            want.insert(want.begin(), "14");
        // The status text and the name in the prompt are both empty here, the shortest ending that
        // still counts as success.
        EXPECT_EQ(scan(t.text + "\r\nentry\r\n+OK: \r\n<#> "), want) << t.text;
    }
    // An unknown subject, a lower-case first letter and a title cut short: each must fail as a
    // title, so its first character comes out as a stray one, "4:T" or "4:t".
    for (const char *t : {"The list of things:", "the list of domains for the server:", "The list of Accounts"}) {
        Tokens got = scan(std::string(t) + "\r\nentry\r\n+OK: \r\n<#> ");
        ASSERT_FALSE(got.empty()) << t;
        EXPECT_EQ(got[0], "4:" + std::string(1, t[0])) << t;
    }
}

// One reply with most of the row shapes and a second title in the middle, which switches from
// column rows to status rows. It gives 8 tokens, a number that the test of handles below counts
// on.
const std::string kReply = "The list of Accounts for this domain:\r\n"
                           "name   Total   Used\r\n"
                           "--------------------\r\n"
                           "john   12   3MB\r\n"
                           "mary.sue@example.com\r\n"
                           "/shared/my folder\r\n"
                           "a 1 2 3\r\n"
                           "* 4 total\r\n"
                           "The list of inherited send policy exceptions\r\n"
                           "name Status\r\n"
                           "example.com enabled\r\n"
                           "+OK: listed\r\n"
                           "<domain#> ";

TEST(ListScanner, ChunkBoundariesDoNotChangeTheTokens) {
    // The tokens are spelled out here once, so that the split reads below are compared with a
    // known result and not just with another run of the scanner.
    ASSERT_EQ(scan(kReply), (Tokens{"8:john", "8:mary.sue@example.com", "8:/shared/my folder", "8:a", "8:1", "14",
                                    "8:example.com,enabled", "1"}));
    // The other two replies end in an error, one after a title and one before any title, as the
    // error has to be recognised in both states.
    const std::vector<std::string> replies = {kReply, kTitle + "x\r\n-ERR: stopped\r\n<domain#> ",
                                              "-ERR: no\r\n<#> "};
    for (const std::string &reply : replies) {
        Tokens whole = scan(reply);
        for (const auto &chunks : scantest::splits(reply)) {
            Reader r;
            EXPECT_EQ(r.read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
        }
    }
}

TEST(ListScanner, ArbitraryCutsNeverBreakTheScanner) {
    // Every copy adds an address without a domain, a head that starts with a blank, a byte above
    // 127 and an error line without a prompt. No exact tokens are expected: the reads have to come
    // to an end and give something.
    std::string junk;
    for (int i = 0; i < 8; i++)
        junk += kReply + "x@\r\n name Status\r\n\xff enabled\r\n-ERR: \r\n";
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Reader r;
        EXPECT_FALSE(r.read(scantest::random_split(junk, seed, 1 + seed * 3)).empty());
    }
}

// A reply larger than the receive buffer arrives in several chunks, and the
// success line may come without its prompt: every entry and the end still
// come out, and a silent server fails the refill.  Addresses are one match
// each; plain names are read many lines a match, up to where a read ends.
TEST(ListScanner, RefillReadsTheConnection) {
    for (std::string domain : {"@example.com", ""}) {
        SCOPED_TRACE(domain);
        auto name = [&domain](int i) { return "user" + std::to_string(i) + domain; };
        std::string reply = kTitle;
        // The rows alone take 208890 bytes without a domain and 448890 with "@example.com".
        for (int i = 0; i < 20000; i++)
            reply += name(i) + "\r\n";
        reply += "+OK: done\r\n";
        fake::Server server;
        // The prompt follows after a pause, so the success line can stand at the end of the input
        // for a while with nothing behind it.
        server.play(fake::Script().send(reply).pause(100).send("<domain#> "));
        tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
        ASSERT_NE(conn, nullptr);
        qor_tcp_timeout_set(conn, 1000);
        list_scanner *s = nullptr;
        ASSERT_EQ(listlex_init(&s), 0);
        ASSERT_EQ(list_refill(conn, s), 0);
        int entries = 0;
        int refills = 0;
        for (;;) {
            const char *text = nullptr;
            int token = list_lex(s, &text);
            // Zero means that the bytes read so far hold no further complete token. The refill
            // must succeed before the loop goes on; a failed one ends the test, so the loop cannot
            // spin on a dead connection.
            if (token == 0) {
                ASSERT_EQ(list_refill(conn, s), 0);
                refills++;
                continue;
            }
            if (token == 1)
                break;
            ASSERT_EQ(token, 8);
            // The running count doubles as the expected number in the name, so an entry lost,
            // repeated or out of order at a read boundary fails right where it happens.
            ASSERT_EQ(std::string(text), name(entries));
            entries++;
        }
        EXPECT_EQ(entries, 20000);
        // The first refill, before the loop, is not counted, so this asks for at least three reads
        // in all.
        EXPECT_GE(refills, 2);
        // The success token has to use up the prompt as well; bytes left over would be taken for
        // the start of the next reply.
        EXPECT_EQ(list_unread(s), 0);

        scantest::expect_refill_times_out(conn, s, list_refill, listlex_destroy);
    }
}

// Read from the connection, a long reply gives the tokens it gives from
// memory however the server cuts it: rows across reads, a row longer than
// the largest read (it moves to the front of the buffer and the buffer
// grows under it), NUL bytes, a status line cut between CR and LF, and
// plain name lines read many a match in reads that grow as the reply goes
// on.
TEST(ListScanner, ReadFromTheConnectionAsFromMemory) {
    std::string reply = kTitle;
    // Every 997th row, from number 5 on, has a zero byte and an x between name and domain. The
    // explicit length of 2 is needed because a string built from the bare literal would stop at
    // the zero byte.
    for (int i = 0; i < 40000; i++)
        reply += "user" + std::to_string(i) + (i % 997 == 5 ? std::string("\0x", 2) : "") + "@example.com\r\n";
    // Remembered so that the cuts below can be placed inside the row of 3 MiB that comes next.
    const size_t long_row = reply.size();
    reply += std::string(3 << 20, 'n') + "\r\n";
    for (int i = 0; i < 300000; i++)
        reply += "tail" + std::to_string(i) + "\r\n";
    reply += kOk;
    // The expected tokens come from memory in pieces of 64 KiB, with no connection involved.
    std::vector<size_t> pieces;
    for (size_t at = 65536; at < reply.size(); at += 65536)
        pieces.push_back(at);
    const Tokens expected = Reader().read(scantest::split_at(reply, pieces));
    // The three groups have 40000, 1 and 300000 rows. Together with the status at the end, these
    // two checks make sure that the baseline did not stop early.
    ASSERT_GT(expected.size(), 340000u);
    ASSERT_EQ(expected.back(), "1");
    // kOk is the tail of the reply and its first CR stands at offset 9, behind "+OK: done".
    // Cutting one byte further on therefore separates this CR from its LF.
    const size_t ok_cr = reply.size() - kOk.size() + kOk.find('\r');
    struct Cut {
        const char *name;
        std::vector<size_t> at;
    };
    // The second set cuts twice among the first rows, then 7 bytes and 2 MiB into the long row,
    // then between CR and LF of the status line. The last cut leaves just the blank of the prompt
    // for the final write.
    const Cut cuts[] = {
        {"one write", {}},
        {"cut in a row, in the long row and between CR and LF",
         {1000, 300001, long_row + 7, long_row + (2 << 20), ok_cr + 1, reply.size() - 1}},
    };
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.name);
        fake::Server server;
        server.play(cut.at.empty() ? fake::Script().send(reply) : fake::Script().send_split(reply, cut.at, 5));
        tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
        ASSERT_NE(conn, nullptr);
        list_scanner *s = nullptr;
        ASSERT_EQ(listlex_init(&s), 0);
        Tokens got;
        // Token 0 keeps the loop running after a refill; the success token or a negative value
        // ends it.
        for (int token = 0; token != 1 && token >= 0;) {
            const char *text = nullptr;
            token = list_lex(s, &text);
            if (token == 0) {
                ASSERT_EQ(list_refill(conn, s), 0) << "after " << got.size() << " tokens";
                continue;
            }
            // The text is copied into a string at once, because a later refill may move or enlarge
            // the buffer it points into.
            got.push_back(token == 1 ? "1" : std::to_string(token) + ":" + (text ? visible(text) : "NULL"));
        }
        EXPECT_EQ(list_unread(s), 0);
        // Looking for the first difference keeps a failure readable: the message gives its
        // position and at most 80 characters of the token, while one of the entries is 3 MiB long.
        size_t same = 0;
        while (same < got.size() && same < expected.size() && got[same] == expected[same])
            same++;
        EXPECT_EQ(same, expected.size()) << "token " << same << " of " << got.size() << ": "
                                         << (same < got.size() ? got[same].substr(0, 80) : "none");
        // The check above also holds when extra tokens follow the expected ones; this one catches
        // them.
        EXPECT_EQ(got.size(), expected.size());
        listlex_destroy(s);
        qor_tcp_close(conn);
    }
}

TEST(ListScanner, HandlesWithoutInputOrWithoutHandle) {
    list_scanner *s = nullptr;
    ASSERT_EQ(listlex_init(&s), 0);
    const char *text = kUntouched;
    EXPECT_EQ(list_lex(s, &text), 0);
    list_feed(s, kReply.data(), static_cast<int>(kReply.size()));
    int n = 0;
    // A caller that only counts may pass no place for the text. All 8 tokens come out without
    // list_finish, since the reply already ends in a complete prompt.
    while (list_lex(s, nullptr) != 0)
        n++;
    EXPECT_EQ(n, 8);
    EXPECT_EQ(list_lex(s, &text), 0);
    // When there is no token, the caller's pointer keeps its old value, so it must not be read as
    // the text of a new one.
    EXPECT_EQ(text, kUntouched);
    listlex_destroy(s);
    // Without a handle, reading and destroying return 0, while creating and refilling report
    // failure.
    EXPECT_EQ(list_lex(nullptr, &text), 0);
    EXPECT_EQ(listlex_destroy(nullptr), 0);
    EXPECT_NE(listlex_init(nullptr), 0);
    EXPECT_EQ(list_refill(nullptr, nullptr), -1);
}

TEST(ListScanner, PrintsNothing) {
    testing::internal::CaptureStdout();
    Reader r;
    // Stray bytes come both before the title and among the rows, so both states of the scanner are
    // checked for output.
    r.read({std::string("\x01 garbage \xff\r\n") + kTitle + "(((]]] \"\r\n"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
