// The table scanner: LIST replies in table form in, one token per cell out.
#include <gtest/gtest.h>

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

// Start value of the text pointer in RefillAndHandles, which hands its address to the scanner:
// before the first token the pointer then leads to a readable string instead of nothing.
const char kUntouched[] = "untouched";

// Each token as text: "1", "3:<text>", "4:<char>", "8:<cell>".
const scantest::TextScannerOps<ip_rules_scanner> kTable{ip_ruleslex_init, ip_ruleslex_destroy, ip_rules_lex,
                                                        ip_rules_feed, ip_rules_finish, {TOKEN_OK}};
// Ties the shared reader to kTable, whose list of bare tokens holds TOKEN_OK alone. That token is
// therefore written as plain "1" and must leave the text pointer as it was, while a token with
// another non-zero number must set it.
struct Reader : scantest::TextTokenReader<ip_rules_scanner> {
    Reader() : TextTokenReader(kTable) {}
};

// Makes a new reader for each call, so no table state passes from one reply to the next. The reply
// goes in as a single chunk; the reader then calls finish(), so tokens that the scanner held back
// for more bytes are in the result too.
Tokens scan(const std::string &reply) {
    Reader r;
    return r.read({reply});
}

// Title, column heads and dashes, none of which yields a token. The text stops after the dashes so
// that a test can append its own rows.
const std::string kAllow = "The list of allow rules for this service:\r\nipSet | enable | priority\r\n"
                           "-------------------------------\r\n";
// The same three lines with two columns. Cells also uses it twice in one reply, where the second
// title has to open the table again after a status line.
const std::string kListeners = "The list of Listeners for this service:\r\naddress | enable\r\n"
                               "----------------------\r\n";
// The end of a good reply. Token 1 stands for both parts together: with the status line alone the
// scanner stays silent, as the case "success waits for the prompt" shows.
const std::string kOk = "+OK: done\r\n<pop3#> ";

// The tokens are compared in full and in order. The name appears in the failure message only.
struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

TEST(TableScanner, Cells) {
    // In the error cases the first colon after the 3 comes from the reader and the second from the
    // reply: "-ERR: gone" gives "3:: gone". The blank after the prompt is dropped, but the line
    // end before it stays in the text; the reader shows it as a backslash and a letter, hence the
    // doubled backslashes.
    const std::vector<Case> cases = {
        {"allow rule with a range: five cells", kAllow + "1.2.3.4 - 1.2.3.9 | yes | 10\r\n" + kOk,
         {"8:1.2.3.4", "8:-", "8:1.2.3.9", "8:yes", "8:10", "1"}},
        {"allow rule with a network: five cells", kAllow + "10.0.0.0 / 8 | no | 5\r\n" + kOk,
         {"8:10.0.0.0", "8:/", "8:8", "8:no", "8:5", "1"}},
        {"listener rows: address with port, enable word",
         kListeners + "1.2.3.4:110 | yes\r\n0.0.0.0:995 | no\r\nmail.example.com:25 | yes\r\nlocalhost:143 | no\r\n" + kOk,
         {"8:1.2.3.4:110", "8:yes", "8:0.0.0.0:995", "8:no", "8:mail.example.com:25", "8:yes", "8:localhost:143",
          "8:no", "1"}},
        {"IPv6 address without brackets", kListeners + "fe80::1 | no\r\n:: | yes\r\n" + kOk,
         {"8:fe80::1", "8:no", "8:::", "8:yes", "1"}},
        {"IPv6 address in brackets", kListeners + "[::1]:110\r\n",
         {"4:[", "4::", "4::", "4:1", "4:]", "4::", "4:1", "4:1", "4:0"}},
        {"words, names and numbers",
         "The list of Rules for this service:\r\nname\r\nmy_rule-1 _x abc ABC 12ab 1F mail-1.example.com a_b.c\r\n" + kOk,
         {"8:my_rule-1", "8:_x", "8:abc", "8:ABC", "8:12ab", "8:1F", "8:mail-1.example.com", "8:a_b.c", "1"}},
        {"sizes with a unit are filler", "The list of Rules for this service:\r\nx 12MB 3k 7 4G\r\n" + kOk,
         {"8:x", "8:7", "1"}},
        {"bars and words joined by bars are filler", "The list of Rules for this service:\r\na | b|c|d | e\r\n" + kOk,
         {"8:a", "8:e", "1"}},
        {"file, other schemes and ldap",
         "The list of Ldap Connectors for this service:\r\nldapURI1\r\n"
         "file:///etc/maps/users x\r\nhttp://host/path ldap://srv:389 ldap://ldap.example.com:636\r\n" + kOk,
         {"8:/etc/maps/users", "8:x", "8:host/path", "8:srv:389", "8:ldap://ldap.example.com:636", "1"}},
        {"wildcards", "The list of UrlRedirects rules for this service:\r\n* %% *% | yes\r\n" + kOk,
         {"8:*", "8:%%", "8:*%", "8:yes", "1"}},
        {"storage error rows are one cell each",
         "The list of domains for the server:\r\n/data/store1 - STORAGE_ERROR\r\n  d-1.com x - STORAGE_ERROR\r\n"
         " - STORAGE_ERROR\r\n" + kOk,
         {"8:/data/store1 - STORAGE_ERROR", "8:  d-1.com x - STORAGE_ERROR", "8: - STORAGE_ERROR", "1"}},
        {"every column head is skipped",
         "The list of Rules for this service:\r\nname\r\nname Total Used\r\nname | type\r\nipSet|enable|priority\r\n"
         "address | enable\r\npriority | hostname\r\nmodule\r\nhost | domain\r\nport\r\naddress | host\r\n"
         "priority | address\r\nldapURI1\r\ngeneral parameters for the accountClass context:\r\n---\r\n" + kOk,
         {"1"}},
        {"head words are heads up to the dashes, cells after them",
         "The list of Rules for this service:\r\nport name module\r\n---\r\nport name module names\r\n" + kOk,
         {"8:port", "8:name", "8:module", "8:names", "1"}},
        {"without dashes the first word that is no head starts the rows",
         "The list of Rules for this service:\r\nname\r\nabc - STORAGE_ERROR\r\nport\r\n" + kOk,
         {"8:abc - STORAGE_ERROR", "8:port", "1"}},
        {"table without rows", kListeners + kOk, {"1"}},
        {"error reply", "-ERR: Unknown command\r\n <pop3#> ", {"3:: Unknown command\\r\\n <pop3#>"}},
        {"error reply after rows", kListeners + "1.2.3.4:110 | yes\r\n-ERR: gone\r\n<a_b-3#> ",
         {"8:1.2.3.4:110", "8:yes", "3:: gone\\r\\n<a_b-3#>"}},
        {"no title", "1.2.3.4\r\n", {"4:1", "4:.", "4:2", "4:.", "4:3", "4:.", "4:4"}},
        {"success waits for the prompt", kListeners + "+OK: done\r\n", {}},
        {"prompt with another digit is no prompt", kListeners + "+OK: done\r\n<pop4#> ",
         {"4:<", "4:p", "4:o", "4:p", "4:4", "4:#", "4:>"}},
        {"activation requests: one row per line, blanks around it dropped",
         "The list of domain activation requests:\r\nlocation | status\r\n-------\r\n"
         "  /var/my-store/d 1 - STORAGE_ERROR \r\n- OK\r\n/a - b - c\r\n" + kOk,
         {"8:/var/my-store/d 1 - STORAGE_ERROR", "8:- OK", "8:/a - b - c", "1"}},
        {"the rows of another table stay cells", kListeners + "a - b | yes\r\n" + kOk,
         {"8:a", "8:-", "8:b", "8:yes", "1"}},
        {"a new title after the status line", kListeners + "+OK: done\r\n" + kListeners + "x:1 | yes\r\n" + kOk,
         {"8:x:1", "8:yes", "1"}},
    };
    // EXPECT_EQ does not end the test, so a broken rule reports all the cases it touches in one
    // run; the name and the visible reply tell them apart.
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

// A row of names, numbers, "-" and "/" between blanks and bars is read in one
// match: its cells, and those of rows just outside that shape, are the ones
// the cell rules give, whole and cut anywhere.
TEST(TableScanner, PlainRowsGiveTheCellsOfTheCellRules) {
    // The dashes follow the title at once, with no column heads between them. Each row below
    // therefore starts where words are already cells, and no word can be taken for a head.
    const std::string head = "The list of Rules for this service:\r\n---\r\n";
    // Lists the cells of the row alone; the closing "1" is added in the loop. Position matters for
    // the storage error: "- STORAGE_ERROR" at the very start of a line is two cells, while in
    // Cells the same words after a leading blank are one. Words joined by bars count as filler, so
    // "a | b|c" leaves just "a".
    const std::vector<std::pair<std::string, Tokens>> rows = {
        {"a.b-c 1.2.3 / - _x", {"8:a.b-c", "8:1.2.3", "8:/", "8:-", "8:_x"}},
        {"a_b-c.d-e.f_g 0.0 ...", {"8:a_b-c.d-e.f_g", "8:0.0", "8:..."}},
        {"  a | b  |  c ", {"8:a", "8:b", "8:c"}},
        {"a\t|\tb", {"8:a", "8:b"}},
        {"a | | b", {"8:a", "8:b"}},
        {"a |", {"8:a"}},
        {"a |b", {"8:a", "8:b"}},
        {"a | b|c", {"8:a"}},
        {"x 12MB y", {"8:x", "8:y"}},
        {"a. b", {"8:a.", "8:b"}},
        {"a.1 2", {"8:a.1", "8:2"}},
        {"1a b", {"8:1a", "8:b"}},
        {"a/b", {"8:a", "8:/", "8:b"}},
        {"-ERR x", {"8:-", "8:ERR", "8:x"}},
        {"The x", {"8:The", "8:x"}},
        {"a b\rc d\ne", {"8:a", "8:b", "8:c", "8:d", "8:e"}},
        {"x\r\n\r\n\r\ny", {"8:x", "8:y"}},
        // a storage error: the line as far as the last one, then cells
        {"x - STORAGE_ERROR - STORAGE_ERROR y", {"8:x - STORAGE_ERROR - STORAGE_ERROR", "8:y"}},
        {"1 - 2 - STORAGE_ERROR - 3", {"8:1 - 2 - STORAGE_ERROR", "8:-", "8:3"}},
        {"ab - STORAGE_ERROR_x", {"8:ab - STORAGE_ERROR", "8:_x"}},
        {"x - STORAGE_ERROR---", {"8:x - STORAGE_ERROR", "8:-", "8:-", "8:-"}},
        {"- STORAGE_ERROR", {"8:-", "8:STORAGE_ERROR"}},
        {"x\t-\tSTORAGE_ERROR", {"8:x", "8:-", "8:STORAGE_ERROR"}},
    };
    for (const auto &row : rows) {
        // The second ending is empty: the row then stops at the end of the input with no line end
        // behind it, and its last cell comes out only because the reader calls finish().
        for (const std::string &end : {std::string("\r\n") + kOk, std::string()}) {
            const std::string reply = head + row.first + end;
            Tokens want = row.second;
            // Without the status line and prompt there is nothing that could yield token 1.
            if (!end.empty())
                want.push_back("1");
            // The uncut reply is checked first. If this fails, the cell rules are wrong; if only
            // the loop below fails, the fault lies in carrying on across chunks.
            EXPECT_EQ(scan(reply), want) << visible(reply);
            // A reply of n bytes gives n runs: n - 1 with a single cut and one with a byte per
            // chunk. Each needs its own reader, since a used one may still be inside a table.
            for (const auto &chunks : scantest::splits(reply)) {
                Reader r;
                EXPECT_EQ(r.read(chunks), want) << chunks.size() << " chunks: " << visible(reply);
            }
        }
    }
}

// Every table kind with column heads: a row whose cells are the head's own
// words, and a row of every head word, are cells all through.
TEST(TableScanner, CellsEqualToColumnHeadsAreCells) {
    // The title lacks its common beginning "The list of ", which the loop adds. The head is used
    // twice in one reply, once as the heading and once as a row.
    struct Kind {
        const char *title;
        const char *head;
    };
    const Kind kinds[] = {
        {"User Maps for this service:", "name | type"},
        {"deny rules for this service:", "ipSet | enable | priority"},
        {"allow rules for this service:", "ipSet | enable | priority"},
        {"Listeners for this service:", "address | enable"},
        {"Rules for this service:", "priority | hostname | module"},
        {"UrlRedirects rules for this service:", "address | host | port"},
        {"HostNameResolvers for this service:", "host | domain"},
        {"nameServers for the DNR service:", "priority | address"},
        {"Ldap Connectors for this service:", "name | ldapURI1"},
        {"Account Classes for this domain:", "name"},
        {"domains for the server:", "name Total Used"},
    };
    // Holds the head words of the kinds above together, so a table also meets words that are heads
    // in other tables but not in its own.
    const std::string every = "name | type | ipSet | enable | priority | address | hostname | module | host | "
                              "domain | port | ldapURI1 | Total | Used";
    // Works out the expected cells of a row by splitting at blanks and bars: "name | type" becomes
    // "8:name" and "8:type". This simple split is enough because the rows here hold plain words,
    // with no sizes, addresses or words joined by bars.
    auto cells = [](const std::string &row) {
        Tokens out;
        std::string word;
        // The added blank ends the last word, which would otherwise stay in the buffer and be
        // lost.
        for (char c : row + " ") {
            if (c != ' ' && c != '|') {
                word += c;
            } else if (!word.empty()) {
                // Reached for a non-empty word only, so a run of separators such as " | " makes no
                // empty cells.
                out.push_back("8:" + word);
                word.clear();
            }
        }
        return out;
    };
    for (const Kind &k : kinds) {
        // The same head stands before and after the dashes. Only the second one may appear in the
        // tokens, so the expected list holds its words once, followed by those of the longer row.
        std::string reply = std::string("The list of ") + k.title + "\r\n" + k.head + "\r\n------------\r\n" + k.head +
                            "\r\n" + every + "\r\n" + kOk;
        Tokens want = cells(k.head);
        for (const std::string &cell : cells(every))
            want.push_back(cell);
        want.push_back("1");
        EXPECT_EQ(scan(reply), want) << k.title;
    }
    // Activation requests stand apart from the kinds above because their rows are one cell per
    // line: "location | status" after the dashes comes back whole, bar included, so the splitting
    // helper does not fit.
    EXPECT_EQ(scan("The list of domain activation requests:\r\nlocation | status\r\n-------\r\n"
                   "location | status\r\n/d - location\r\n" + kOk),
              (Tokens{"8:location | status", "8:/d - location", "1"}));
}

// The row follows the title directly, without heads or dashes, so the title alone must be enough
// to start the table. The ending is cut down as well: a status without a message and the prompt
// "<#> " without a name still make token 1.
TEST(TableScanner, EveryTitleOpensTheTable) {
    const char *titles[] = {
        "The list of User Maps for this service:",        "The list of deny rules for this service:",
        "The list of Listeners for this service:",        "The list of allow rules for this service:",
        "The list of Rules for this service:",            "The list of UrlRedirects rules for this service:",
        "The list of HostNameResolvers for this service:", "The list of nameServers for the DNR service:",
        "The list of Ldap Connectors for this service:",  "The list of Account Classes for this domain:",
        "The list of domains for the server:",
    };
    for (const char *t : titles)
        EXPECT_EQ(scan(std::string(t) + "\r\ncell\r\n+OK: \r\n<#> "), (Tokens{"8:cell", "1"})) << t;
    // A title that belongs to no table must not open one. The scanner then reports the text
    // character by character, beginning with the "T" of "The".
    Tokens got = scan("The list of Accounts for this domain:\r\ncell\r\n");
    // Stops the test before got[0] would read from an empty vector.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "4:T");
}

// Two tables under one status line: the second title arrives without a status in between. The rows
// mix a range, a network, an IPv6 address and a storage error, so the cuts fall inside each of
// these shapes.
const std::string kReply = kAllow + "1.2.3.4 - 1.2.3.9 | yes | 10\r\n"
                                    "10.0.0.0 / 8 | no | 5\r\n"
                                    "fe80::1 | yes | 1\r\n"
                                    "The list of domains for the server:\r\n"
                                    "/store - STORAGE_ERROR\r\n"
                                    "+OK: done\r\n"
                                    "<pop3#> ";

// Pins the tokens of the whole reply before any cutting. Comparing cut against whole alone would
// also pass if both were wrong in the same way.
TEST(TableScanner, ChunkBoundariesDoNotChangeTheTokens) {
    ASSERT_EQ(scan(kReply), (Tokens{"8:1.2.3.4", "8:-", "8:1.2.3.9", "8:yes", "8:10", "8:10.0.0.0", "8:/", "8:8",
                                    "8:no", "8:5", "8:fe80::1", "8:yes", "8:1", "8:/store - STORAGE_ERROR", "1"}));
    // The second reply ends in an error after a row, so cuts also fall inside the error text and
    // the prompt that closes it.
    const std::vector<std::string> replies = {kReply, kListeners + "a:1 | yes\r\n-ERR: stopped\r\n<x#> "};
    for (const std::string &reply : replies) {
        Tokens whole = scan(reply);
        for (const auto &chunks : scantest::splits(reply)) {
            Reader r;
            EXPECT_EQ(r.read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
        }
    }
}

// Checks no particular tokens, as the input is partly nonsense. What counts is that tokens come
// out and that the scanner keeps asking for more bytes; feed_chunks fails the test if it does not
// do so within its limit of calls.
TEST(TableScanner, ArbitraryCutsNeverBreakTheScanner) {
    std::string junk;
    // Puts near misses behind a good reply, such as a unit with a letter too many and an address
    // in brackets. Repeating the block makes the scanner recover from them and meet titles again.
    for (int i = 0; i < 8; i++)
        junk += kReply + "ldap://a.b- file://x [::] 12MBx - STORAGE_ERROR\r\n-ERR: \r\n";
    // The seed also sets the longest piece, 1 + seed * 3 bytes: 4 for the first run and 121 for
    // the last. Small and large reads are both covered, and a failing seed can be repeated
    // exactly.
    for (uint32_t seed = 1; seed <= 40; seed++) {
        Reader r;
        EXPECT_FALSE(r.read(scantest::random_split(junk, seed, 1 + seed * 3)).empty());
    }
}

// Runs the scanner on a real connection. The pause splits the reply between the row and the
// status, so the loop has to go through token 0 and a refill in the middle of a table.
TEST(TableScanner, RefillAndHandles) {
    fake::Server server;
    server.play(fake::Script().send(kListeners + "1.2.3.4:110 | yes\r\n").pause(100).send(kOk));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    ASSERT_NE(conn, nullptr);
    qor_tcp_timeout_set(conn, 1000);
    ip_rules_scanner *s = nullptr;
    ASSERT_EQ(ip_ruleslex_init(&s), 0);
    const char *text = kUntouched;
    // A new scanner has no bytes, so it asks for some with 0 rather than reporting an end or an
    // error.
    EXPECT_EQ(ip_rules_lex(s, &text), 0) << "before any feed";
    Tokens got;
    ASSERT_EQ(ip_rules_refill(conn, s), 0);
    // Token 0 means that more bytes are needed, and token 1 ends the reply. A failed refill leaves
    // the test through ASSERT_EQ; without that the loop would get 0 again and never end.
    for (int token; (token = ip_rules_lex(s, &text)) != 1;) {
        if (token == 0)
            ASSERT_EQ(ip_rules_refill(conn, s), 0);
        else
            got.push_back(text);
    }
    EXPECT_EQ(got, (Tokens{"1.2.3.4:110", "yes"}));
    // This call also destroys the scanner and closes the connection, so neither may be used after
    // it. The checks below work with null handles for that reason.
    scantest::expect_refill_times_out(conn, s, ip_rules_refill, ip_ruleslex_destroy);

    // A null scanner counts as one without input, and destroying it succeeds. Creating one without
    // a place to store the handle has to fail.
    EXPECT_EQ(ip_rules_lex(nullptr, &text), 0);
    EXPECT_EQ(ip_ruleslex_destroy(nullptr), 0);
    EXPECT_NE(ip_ruleslex_init(nullptr), 0);
}

// Bytes that fit no rule must come back as tokens or be dropped, never be written to standard
// output. The input places such bytes both before the title and after the dashes.
TEST(TableScanner, PrintsNothing) {
    testing::internal::CaptureStdout();
    // The capture already runs when the reader is made, so output from creating the scanner would
    // be caught too.
    Reader r;
    r.read({std::string("\x01 garbage \xff\r\n") + kAllow + "((( ]]] \"\r\n@@@\r\n"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
