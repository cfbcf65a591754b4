// The listing scanner of the queue and the quarantine: both header sets and
// both column formats, whole and cut at every place a read may end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner_test_util.h"
#include "server/queue_scanner.h"

namespace {

using scantest::visible;
using Tokens = std::vector<std::string>;

// Server replies go through the queue and quarantine scanners, and the tokens that come back,
// written as short strings, are compared with expected lists. Table cases pass through read(),
// which opens a new handle on each call, so no scanner state carries over from one reading to the
// next. The first test reads a reply whole and then in pieces and expects the same list both
// times. The last two tests drive a queue handle directly, because they check what a call returns
// between feeds and how long cell texts stay valid.
enum class Kind { Queue, Quarantine };

// "1", "3:<text>", "4:<char>", "8:<cell>", "9".
Tokens read(Kind kind, const std::vector<std::string> &chunks) {
    // Just one of the two handles is opened and the other stays null. The lambdas choose the
    // scanner by testing q, so they need no second look at kind.
    Tokens out;
    queue_scanner *q = nullptr;
    quarantine_scanner *qr = nullptr;
    EXPECT_EQ(kind == Kind::Queue ? queuelex_init(&q) : quarantinelex_init(&qr), 0);
    auto feed = [&](const char *bytes, int length) {
        if (q)
            queue_feed(q, bytes, length);
        else
            quarantine_feed(qr, bytes, length);
    };
    // Records one token and tells the feeding loop whether to ask again. Token 0 is not recorded.
    // A negative token is recorded before the loop stops, so a scanner failure shows up as a
    // mismatch in the list.
    auto next = [&] {
        const char *text = nullptr;
        int token = q ? queue_lex(q, &text) : quarantine_lex(qr, &text);
        if (token == 0)
            return false;
        // Tokens 1 and 9 are noted without their text. For the others a null text becomes "NULL",
        // which fails the comparison instead of crashing the string building.
        if (token == 1 || token == 9)
            out.push_back(std::to_string(token));
        else
            out.push_back(std::to_string(token) + ":" + (text ? visible(text) : "NULL"));
        return token > 0;
    };
    auto finish = [&] {
        if (q)
            queue_finish(q);
        else
            quarantine_finish(qr);
    };
    scantest::feed_chunks(chunks, feed, next, finish);
    // One of these handles is null, so both destroy functions have to accept null.
    queuelex_destroy(q);
    quarantinelex_destroy(qr);
    return out;
}

// Builds the expected tokens of one row, its row end included: cells({"A4", "B4"}) gives "8:A4",
// "8:B4", "9".
Tokens cells(std::initializer_list<const char *> texts) {
    Tokens out;
    for (const char *t : texts)
        out.push_back(std::string("8:") + t);
    out.push_back("9");
    return out;
}

// Takes the left side by value, so a chain of rows can be joined without changing any operand.
Tokens operator+(Tokens a, const Tokens &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The row end of this comma-separated column line comes out as a token 9, so lists for replies
// using it start with "9". The bar-separated header below, rule included, yields no token.
const std::string kColumns5 = "No., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n";
const std::string kColumns4 = "ID | Sender | Recipients | Status | Size | Received Date | Next Schedule |\r\n"
                              "---|--------|------------|--------|------|---------------|---------------|\r\n";

struct Case {
    const char *name;
    Kind kind;
    std::string reply;
    Tokens tokens;
};

// Expected cells follow the separators, not the columns: the date "Dec 17 2026, 10:00:00" becomes
// two cells, so nine columns give ten. A blank before a separator stays in its cell ("A1 "), one
// after it is dropped, and doubled separators make no empty cell. In an error entry such as "3::
// Unknown command", the first colon is added by read() and the second comes from the reply.
const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"queue, ten columns", Kind::Queue,
         "QUOREL's queue:\r\n" + kColumns5 +
             "1,A1,a@x.com,SEND FAILURE,1200,2,3600,Dec 17 2026, 10:00:00,b@y.com\r\n"
             "2,A2,J\xc3\xb6rg@x.com,LOCAL ERROR,5,0,60,As soon as possible,d@y.com\r\n"
             "+OK: Operation completed successfully\r\n<queue#> ",
         Tokens{"9"} +
             cells({"1", "A1", "a@x.com", "SEND FAILURE", "1200", "2", "3600", "Dec 17 2026", "10:00:00", "b@y.com"}) +
             cells({"2", "A2", "J\xc3\xb6rg@x.com", "LOCAL ERROR", "5", "0", "60", "As soon as possible", "d@y.com"}) +
             Tokens{"1"}},
        {"queue, seven columns with bars, blanks and a rule", Kind::Queue,
         "QUOREL's queue:\r\n" + kColumns4 +
             "A1 | a@x.com | b@y.com|SEND FAILURE|1200|Dec 16 2026 09:00:00|As soon as possible\r\n"
             "+OK: Operation completed successfully\r\n<reporting#> ",
         cells({"A1 ", "a@x.com ", "b@y.com", "SEND FAILURE", "1200", "Dec 16 2026 09:00:00", "As soon as possible"}) +
             Tokens{"1"}},
        {"empty queue", Kind::Queue, "QUOREL's queue:\r\n" + kColumns5 + "+OK: done\r\n<queue#> ", {"9", "1"}},
        {"filter result of the quarantine", Kind::Quarantine,
         "The result of the filters on QUOREL's quarantine:\r\n" + kColumns5 +
             "1,Q1,a@x.com,QUARANTINED,10,0,5,As soon as possible,c@y.com\r\n+OK: done\r\n<quarantine#> ",
         Tokens{"9"} + cells({"1", "Q1", "a@x.com", "QUARANTINED", "10", "0", "5", "As soon as possible", "c@y.com"}) +
             Tokens{"1"}},
        {"a recipient holding a comma gives eleven cells", Kind::Queue,
         "QUOREL's queue:\r\n" + kColumns5 + "1,A1,a@x,LOCAL ERROR,1,0,1,As soon as possible,b@y, c@y\r\n+OK: done\r\n<queue#> ",
         Tokens{"9"} + cells({"1", "A1", "a@x", "LOCAL ERROR", "1", "0", "1", "As soon as possible", "b@y", "c@y"}) +
             Tokens{"1"}},
        {"a status inside a row is a cell", Kind::Queue,
         "QUOREL's queue:\r\n" + kColumns5 + "1,A1,+OK: x <q#>,LOCAL ERROR\r\n+OK: done\r\n<queue#> ",
         Tokens{"9"} + cells({"1", "A1", "+OK: x <q#>", "LOCAL ERROR"}) + Tokens{"1"}},
        // Rows as the server writes them are read whole; rows in any other
        // shape cell by cell: the tokens are the same either way.
        {"rows whole and cell by cell", Kind::Queue,
         "QUOREL's queue:\r\n" + kColumns4 +
             "A1|a@x||b@y|,\tS F |\r\n"   // doubled and trailing separators, a tab, a blank at a cell's end
             "A2 ,a@x\n"                    // a blank before a separator, a lone LF
             " A3, a b\r\n\r\n"            // a blank at the row's start, an empty row
             "A4\tB4\r"                     // a tab inside, a lone CR
             "A5|| \r\n+OK: done\r\n<queue#> ",
         cells({"A1", "a@x", "b@y", "S F "}) + cells({"A2 ", "a@x"}) + cells({" A3", "a b"}) + Tokens{"9"} +
             cells({"A4", "B4"}) + cells({"A5"}) + Tokens{"1"}},
        {"error status", Kind::Queue, "-ERR: Unknown command\r\n<queue#> ", {"3:: Unknown command\\r\\n<queue#>"}},
        {"error after the column line", Kind::Quarantine,
         "QUOREL's quarantine:\r\n" + kColumns5 + "-ERR: Storage failure\r\n<quarantine#> ",
         {"9", "3:: Storage failure\\r\\n<quarantine#>"}},
        {"the other listing's title is out of place", Kind::Queue, "QUOREL's quarantine:", {}},
    };
    return all;
}

} // namespace

TEST(QueueScanner, TokensDoNotDependOnWhereTheReplyIsCut) {
    for (const Case &c : cases()) {
        // A case without tokens is not compared here; titles of the other listing are checked in
        // the next test.
        if (c.tokens.empty())
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.kind, {c.reply}), c.tokens);
        for (const std::vector<std::string> &chunks : scantest::splits(c.reply))
            ASSERT_EQ(read(c.kind, chunks), c.tokens) << chunks.size() << " chunks";
    }
}

// The same queue prompt closes the reply for both kinds, so a quarantine handle must accept it as
// well.
TEST(QueueScanner, EachHandleSkipsOnlyItsOwnTitles) {
    const struct {
        Kind kind;
        const char *title;
        bool skipped;
    } table[] = {
        {Kind::Queue, "QUOREL's queue:", true},
        {Kind::Queue, "The result of the filters on QUOREL's queue:", true},
        {Kind::Queue, "QUOREL's quarantine:", false},
        {Kind::Queue, "The result of the filters on QUOREL's quarantine:", false},
        {Kind::Quarantine, "QUOREL's quarantine:", true},
        {Kind::Quarantine, "The result of the filters on QUOREL's quarantine:", true},
        {Kind::Quarantine, "QUOREL's queue:", false},
        {Kind::Quarantine, "The result of the filters on QUOREL's queue:", false},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.title);
        Tokens got = read(t.kind, {std::string(t.title) + "\r\n+OK: done\r\n<queue#> "});
        // Stops the test on an empty list, since front() and back() below need at least one token.
        ASSERT_FALSE(got.empty());
        if (t.skipped) {
            EXPECT_EQ(got, Tokens{"1"});
        } else {
            // A title that is not skipped starts with a token 4 holding its first character, "4:Q"
            // or "4:T" here, yet the status after it must still be recognised.
            EXPECT_EQ(got.front(), std::string("4:") + t.title[0]);
            EXPECT_EQ(got.back(), "1");
        }
    }
}

TEST(QueueScanner, AStatusWaitsForItsPromptAndNothingComesBeforeTheFirstFeed) {
    queue_scanner *q = nullptr;
    ASSERT_EQ(queuelex_init(&q), 0);
    const char *text = nullptr;
    EXPECT_EQ(queue_lex(q, &text), 0);
    const std::string head = "QUOREL's queue:\r\n" + kColumns5 + "+OK: done\r\n";
    queue_feed(q, head.data(), static_cast<int>(head.size()));
    EXPECT_EQ(queue_lex(q, &text), 9);
    // The status line has been fed completely, but 0 is returned until the prompt arrives. The
    // nine bytes fed next include the prompt's trailing blank, which must be consumed too for the
    // unread count to reach 0.
    EXPECT_EQ(queue_lex(q, &text), 0);
    queue_feed(q, "<queue#> ", 9);
    EXPECT_EQ(queue_lex(q, &text), 1);
    EXPECT_EQ(queue_unread(q), 0);
    EXPECT_EQ(queue_lex(nullptr, &text), 0);
    EXPECT_EQ(quarantine_lex(nullptr, &text), 0);
    EXPECT_EQ(queue_refill(nullptr, q), -1);
    queuelex_destroy(q);
    EXPECT_EQ(queuelex_init(nullptr), 1);
}

// The cells that follow a row's first one are taken at once when the row
// was read whole, and stay valid with it up to its row end; a row read cell
// by cell has none to take.
TEST(QueueScanner, TheCellsOfARowReadWholeAreTakenAtOnce) {
    // The first row can be read whole. In the second, the blank before the comma forces reading
    // cell by cell.
    const std::string reply = "QUOREL's queue:\r\n" + kColumns5 + "1,A1,a@x,SEND FAILURE\r\n2 ,A2\r\n+OK: done\r\n<queue#> ";
    queue_scanner *q = nullptr;
    ASSERT_EQ(queuelex_init(&q), 0);
    queue_feed(q, reply.data(), static_cast<int>(reply.size()));
    queue_finish(q);
    const char *text = nullptr;
    const char *rest[8] = {};
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_ROW_END); // the column line's end
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_CELL);
    // Keeps the first cell's pointer, because the next queue_lex call overwrites text.
    const char *first = text;
    // Three cells follow the first one. Asking for two returns 2, the next call returns the 1
    // left, and then 0 says that the row is used up.
    EXPECT_EQ(queue_take_cells(q, rest, 2), 2);
    EXPECT_EQ(queue_take_cells(q, rest + 2, 8), 1);
    EXPECT_EQ(queue_take_cells(q, rest + 3, 8), 0);
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_ROW_END);
    // The texts are compared only after the row end was read, which shows that the pointers
    // outlive that call.
    EXPECT_STREQ(first, "1");
    EXPECT_STREQ(rest[0], "A1");
    EXPECT_STREQ(rest[1], "a@x");
    EXPECT_STREQ(rest[2], "SEND FAILURE");
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_CELL);
    EXPECT_STREQ(text, "2 ");
    // Here -1 means that the row was not read whole, unlike 0 for a row with no cells left. The
    // remaining cell still comes through queue_lex.
    EXPECT_EQ(queue_take_cells(q, rest, 8), -1);
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_CELL);
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_ROW_END);
    EXPECT_EQ(queue_lex(q, &text), QUEUE_T_OK);
    EXPECT_EQ(queue_take_cells(nullptr, rest, 8), -1);
    queuelex_destroy(q);
}
