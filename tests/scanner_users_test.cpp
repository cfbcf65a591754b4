// The subscriber table scanner: "LIST users" replies in, one token per
// subscriber out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "domain/maillist_users.h"
#include "scanner_test_util.h"

namespace {

using scantest::visible;
using Tokens = std::vector<std::string>;

// Reads the chunks in turn and writes each token as text: "1", "3:<text>",
// "4:<char>", "7:<address>=<name>" ("NULL" for no name).
class Reader {
public:
    // A failed init is reported but does not stop the construction. The handle then keeps its null
    // start value, which the destructor may pass on, since destroying null is allowed.
    Reader() { EXPECT_EQ(maillist_userslex_init(&handle_), 0); }
    ~Reader() { maillist_userslex_destroy(handle_); }
    // Two copies would share one handle and destroy it twice.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Key and value are set to "untouched" again before each call. If the scanner returned a row
    // without filling one of them, that word would show up in the token text instead of a value
    // left over from the row before.
    Tokens read(const std::vector<std::string> &chunks) {
        Tokens out;
        auto feed = [&](const char *bytes, int length) { maillist_users_feed(handle_, bytes, length); };
        auto finish = [&] { maillist_users_finish(handle_); };
        scantest::feed_chunks(chunks, feed, [&] {
            char key[MAILLIST_USERS_KEY_SIZE] = "untouched";
            const char *value = "untouched";
            int token = maillist_users_lex(handle_, key, &value);
            // Ends the drain of this chunk; feed_chunks then hands over the next one, or calls
            // finish after the last.
            if (token == 0)
                return false;
            if (token == 1)
                out.push_back("1");
            else if (token == 7)
                out.push_back("7:" + std::string(key) + "=" + (value ? visible(value) : "NULL"));
            else
                out.push_back(std::to_string(token) + ":" + (value ? visible(value) : "NULL"));
            return true;
        }, finish);
        return out;
    }

private:
    maillist_users_scanner *handle_ = nullptr;
};

// A new scanner per call: an open table from an earlier reply would change how this one is read.
Tokens scan(const std::string &reply) {
    Reader r;
    return r.read({reply});
}

const std::string kTitle = "The list of Users for this mail list:\r\n";
// Kept apart from the title because it is optional: the rows may follow the title directly.
const std::string kHead = "email | name\r\n----------------\r\n";
const std::string kOk = "+OK: Operation completed successfully\r\n<list#> ";

struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

TEST(UsersScanner, Rows) {
    // Must be longer than the key buffer. The key then comes back as its first
    // MAILLIST_USERS_KEY_SIZE - 1 characters, which leaves room for the ending zero, and the name
    // behind it is still read correctly.
    const std::string long_address(1500, 'a');
    const std::vector<Case> cases = {
        {"heading, rows, status", kTitle + kHead + "jdoe@example.com | John Doe\r\nann@example.com|Ann\r\n" + kOk,
         {"7:jdoe@example.com=John Doe", "7:ann@example.com=Ann", "1"}},
        {"no heading", kTitle + "jdoe@example.com | John\r\n" + kOk, {"7:jdoe@example.com=John", "1"}},
        {"empty table", kTitle + kHead + kOk, {"1"}},
        {"plus and other characters belong to the address",
         kTitle + kHead + "bob+news@example.com | Bob\r\no'neil=x@example.com\t|\tO'Neil\r\n" + kOk,
         {"7:bob+news@example.com=Bob", "7:o'neil=x@example.com=O'Neil", "1"}},
        {"a row without a name, and trailing blanks of a name",
         kTitle + kHead + "nobody@example.com |\r\nquiet@example.com |   \r\nsp@example.com | Sp  \r\n" + kOk,
         {"7:nobody@example.com=NULL", "7:quiet@example.com=NULL", "7:sp@example.com=Sp  ", "1"}},
        {"names with bars and UTF-8", kTitle + "a@b.c | A | B \xc3\xa9\r\n" + kOk, {"7:a@b.c=A | B \xc3\xa9", "1"}},
        {"an address longer than the key buffer is cut", kTitle + long_address + " | L\r\n" + kOk,
         {"7:" + std::string(MAILLIST_USERS_KEY_SIZE - 1, 'a') + "=L", "1"}},
        {"the title again starts the rows anew", kTitle + "a@b.c | A\r\n" + kTitle + kHead + "d@e.f | D\r\n" + kOk,
         {"7:a@b.c=A", "7:d@e.f=D", "1"}},
        {"error reply", "-ERR: Unknown command\r\n<list#> ", {"3:Unknown command"}},
        {"error reply after rows", kTitle + "a@b.c | A\r\n-ERR: gone\r\n <list#> ", {"7:a@b.c=A", "3:gone"}},
        {"a row without its separator", kTitle + "a@b.c\r\n", {"4:a", "4:@", "4:b", "4:.", "4:c"}},
        {"no title", "a@b.c | A\r\n", {"4:a", "4:@", "4:b", "4:.", "4:c", "4:|", "4:A"}},
        {"success waits for the prompt", kTitle + "a@b.c | A\r\n+OK: done\r\n", {"7:a@b.c=A"}},
        {"two replies in a row", kTitle + "a@b.c | A\r\n" + kOk + kTitle + "d@e.f | D\r\n" + kOk,
         {"7:a@b.c=A", "1", "7:d@e.f=D", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

TEST(UsersScanner, SplitTablesGiveTheSameTokens) {
    // Chosen for the places where a cut can hurt: an empty name before the line end, trailing
    // blanks, a tab on either side of the bar, blank lines around the heading, and an error that
    // ends the table.
    const std::vector<std::string> replies = {
        kTitle + kHead + "jdoe@example.com | John Doe\r\nbob+news@example.com |\r\nann@example.com|Ann  \r\n" + kOk,
        kTitle + "a@b.c | A\r\n-ERR: stopped\r\n<list#> ",
        "\r\n" + kTitle + "\r\n" + kHead + "\r\nx@y.z\t|\tX\r\n" + kOk,
    };
    for (const std::string &reply : replies) {
        Tokens whole = scan(reply);
        ASSERT_FALSE(whole.empty());
        // Makes sure that the uncut scan reached the end of the reply, so the comparison below
        // covers the status or error too. rfind with position 0 tests for a prefix.
        EXPECT_TRUE(whole.back() == "1" || whole.back().rfind("3:", 0) == 0) << visible(reply);
        for (const auto &chunks : scantest::splits(reply)) {
            Reader r;
            EXPECT_EQ(r.read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
        }
    }
}

TEST(UsersScanner, HandlesWithoutInput) {
    // The value starts as non-null on purpose: the call with a null scanner must answer 0 and also
    // reset the value to null.
    char key[MAILLIST_USERS_KEY_SIZE] = "";
    const char *value = "untouched";
    EXPECT_EQ(maillist_users_lex(nullptr, key, &value), 0);
    EXPECT_EQ(value, nullptr);
    maillist_users_scanner *s = nullptr;
    ASSERT_EQ(maillist_userslex_init(&s), 0);
    EXPECT_EQ(maillist_users_lex(s, key, &value), 0) << "before any feed";
    // Without a connection the refill fails at once instead of crashing, and the scanner can still
    // be destroyed afterwards.
    EXPECT_EQ(maillist_users_refill(nullptr, s), -1);
    EXPECT_EQ(maillist_userslex_destroy(s), 0);
    EXPECT_EQ(maillist_userslex_destroy(nullptr), 0);
}

} // namespace
