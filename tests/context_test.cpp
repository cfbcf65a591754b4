// Context chains: the kind table, copies, formatting and the rewrites of the
// innermost enter command.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "protocol/context_impl.h"
#include "tavrix/command.h"
#include "tavrix/context.h"
#include "tavrix/error.h"

namespace {

struct ChainDeleter {
    // Destroying the first node frees the whole chain, so a Chain must hold the head and no other
    // Chain may hold a node within it.
    void operator()(context_list *c) const { context_list_destroy(c); }
};
using Chain = std::unique_ptr<context_list, ChainDeleter>;

// Makes a null text printable and keeps it apart from an empty one, so the comparisons below can
// tell the two.
std::string text(const char *s) { return s ? s : "<null>"; }

// Copies the recorded messages out of the error list, so that a whole list can be compared at once
// and the number of entries is checked along with their text.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(e->message ? e->message : "");
    return out;
}

// The root counts as a node: a chain for the server context has length 2.
int length(const context_list *c) {
    int n = 0;
    for (; c; c = c->next)
        n++;
    return n;
}

// The root has empty commands, not null ones, since nothing is sent to enter or leave it.
Chain root() { return Chain(context_list_create(CONTEXT_ROOT, "", "")); }

class ContextTest : public ::testing::Test {
protected:
    // The error list outlives a single test, so it is emptied on both sides of each one.
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

TEST_F(ContextTest, ParentCommitKindsAreExactlyTheListedOnes) {
    // The range below runs past both ends of the kinds, so unknown numbers must give 0 too. Kind
    // 19 belongs to the set although its table row has no commands.
    const std::set<int> expected = {8, 9, 10, 13, 14, 15, 18, 19, 29, 38, 39, 40, 50, 53, 55};
    for (int kind = -2; kind <= 60; kind++)
        EXPECT_EQ(context_requires_parent_commit(kind), expected.count(kind) ? 1 : 0) << "kind " << kind;
}

TEST_F(ContextTest, KindTableRowsAreConsistent) {
    // Every row describes its own kind, and each command ends its line.
    for (int kind = 0; kind <= CONTEXT_QUARANTINE; kind++) {
        const context_kind_info *info = context_kind_get(kind);
        ASSERT_NE(info, nullptr);
        // The table is read by position, so a row inserted or dropped in the middle would shift
        // the later kinds and fail here.
        EXPECT_EQ(info->kind, kind);
        for (int i = 0; i < info->count; i++) {
            std::string enter = info->commands[i].enter, leave = info->commands[i].leave;
            // The root is the one kind whose commands are empty, so the line end and leave command
            // checks do not apply to it.
            if (kind == CONTEXT_ROOT) {
                EXPECT_EQ(enter, "");
                EXPECT_EQ(leave, "");
                continue;
            }
            EXPECT_GE(enter.size(), 2u);
            EXPECT_EQ(enter.substr(enter.size() - 2), "\r\n") << kind;
            // One kind per conversion: q exactly between quotes, i exactly
            // for %d, w or l for an unquoted %s.
            cmd_kind read[8];
            // Returns the number of conversions and writes their kinds to the array, which has
            // room for 8.
            int n = cmd_format_kinds(enter.c_str(), read, 8);
            const std::string args = info->commands[i].args;
            // This must stop the test on a mismatch, because the loop below uses one index for
            // both sequences.
            ASSERT_EQ(int(args.size()), n) << enter;
            for (int k = 0; k < n; k++) {
                // An unquoted text is a single kind to the formatter, but the table splits it into
                // two letters. The other kinds have their letter as their value and can be
                // compared directly.
                if (read[k] == CMD_LINE)
                    EXPECT_TRUE(args[k] == 'w' || args[k] == 'l') << enter;
                else
                    EXPECT_EQ(args[k], char(read[k])) << enter;
            }
            EXPECT_TRUE(leave == "COMMIT\r\n" || leave == "DONE\r\n" || leave == "BACK\r\n") << kind;
        }
    }
    // A kind without commands still has a row, with a count of 0. Only a number outside the table
    // gives null, as -1 and 58 do below.
    for (int unused : {0, 11, 12, 19, 23, 32, 36, 37, 46})
        EXPECT_EQ(context_kind_get(unused)->count, 0) << unused;
    EXPECT_EQ(context_kind_get(-1), nullptr);
    EXPECT_EQ(context_kind_get(58), nullptr);
    // The server context has no second pair of commands, and asking for it gives null.
    EXPECT_EQ(context_kind_command(CONTEXT_SERVER, 1), nullptr);
}

TEST_F(ContextTest, CreateCopiesCommandsAndDerivesParentCommit) {
    struct Case {
        context kind;
        const char *in, *out;
        // Worked out from the kind alone; the caller of the create function does not pass it.
        int parent_commit;
    } cases[] = {
        {CONTEXT_ROOT, "", "", 0},
        {CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n", 0},
        {CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "DONE\r\n", 1},
        {CONTEXT_USERMAP, nullptr, nullptr, 1},
    };
    for (const Case &c : cases) {
        Chain node(context_list_create(c.kind, c.in, c.out));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->kind, c.kind);
        EXPECT_EQ(node->parent_commit, c.parent_commit) << c.kind;
        EXPECT_EQ(text(node->in_cmd), text(c.in));
        // Null commands stay null: the usermap node must not end up with empty texts.
        EXPECT_EQ(text(node->out_cmd), text(c.out));
        if (c.in) {
            EXPECT_NE(node->in_cmd, c.in); // a copy, not the caller's text
        }
        // A new node stands alone and has not been rewritten yet.
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->update_count, 0);
    }
}

TEST_F(ContextTest, CreateChainCopiesDeeplyAndAddsANode) {
    Chain r = root();
    // The given chain is copied and the new node is added to the copy, so the root and the result
    // have separate owners and are freed separately.
    Chain server(context_list_create_chain(r.get(), CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n"));
    ASSERT_EQ(length(server.get()), 2);
    EXPECT_EQ(server->kind, CONTEXT_ROOT);
    EXPECT_NE(server.get(), r.get());
    EXPECT_EQ(server->next->kind, CONTEXT_SERVER);
    EXPECT_EQ(server->next->parent_commit, 0);
    EXPECT_EQ(text(server->next->in_cmd), "CONFIG SERVER\r\n");

    // Set by hand so that the next copy shows whether the count travels with the node.
    server->next->update_count = 3;
    Chain ac(context_list_create_chain(server.get(), CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "DONE\r\n"));
    ASSERT_EQ(length(ac.get()), 3);
    EXPECT_EQ(ac->next->update_count, 3);
    EXPECT_EQ(ac->next->next->parent_commit, 1);
    // Each copied node has its own command text; sharing it would free it twice when both chains
    // go.
    EXPECT_NE(ac->next->in_cmd, server->next->in_cmd);

    // Kind 0 only copies; a NULL chain gives the new node alone, or nothing.
    Chain copy(context_list_create_chain(ac.get(), CONTEXT_NONE, "ignored\r\n", "ignored\r\n"));
    // Still root, server and access control: with kind 0 the two command texts are not used.
    EXPECT_EQ(length(copy.get()), 3);
    EXPECT_EQ(text(context_list_last(copy.get())->in_cmd), "CONFIG AccessControl\r\n");
    Chain alone(context_list_create_chain(nullptr, CONTEXT_QUEUE, "ENTER QUEUE\r\n", "BACK\r\n"));
    EXPECT_EQ(length(alone.get()), 1);
    // Neither a chain to copy nor a node to add, so there is nothing to return.
    EXPECT_EQ(context_list_create_chain(nullptr, CONTEXT_NONE, nullptr, nullptr), nullptr);
}

TEST_F(ContextTest, FormattedEnterCommands) {
    Chain r = root();
    // The fixed text takes 20 characters before the name and 3 after it, so this command needs
    // 263.
    const std::string name240(240, 'd');
    // 232 characters of name make a command of 255, which leaves the last of the 256 bytes for the
    // terminating zero.
    const std::string fits = std::string(255 - 20 - 3, 'x'); // 255 characters in all
    // One more makes 256 characters, and the terminating zero no longer fits. The message counts
    // characters without that zero, hence "256 and needing 256".
    const std::string too_long = fits + "x";
    struct Case {
        const char *format;
        const char *a, *b, *c;
        std::string expected; // empty: refused
        // A command that is too long is recorded; a missing text, a wrong conversion or a null
        // format is refused without an entry.
        std::string message;  // entry recorded, if any
    } cases[] = {
        {"UPDATE DOMAIN NAME '%s'\r\n", "example.com", nullptr, nullptr, "UPDATE DOMAIN NAME 'example.com'\r\n", ""},
        {"CREATE DOMAIN NAME '%s' DOMAINLOCATION '%s' POSTMASTERPASSWD '%s'\r\n", "a.org", "/d/a", "pw",
         "CREATE DOMAIN NAME 'a.org' DOMAINLOCATION '/d/a' POSTMASTERPASSWD 'pw'\r\n", ""},
        {"UPDATE DOMAIN NAME '%s'\r\n", fits.c_str(), nullptr, nullptr, "UPDATE DOMAIN NAME '" + fits + "'\r\n", ""},
        {"UPDATE DOMAIN NAME '%s'\r\n", too_long.c_str(), nullptr, nullptr, "",
         "Buffer too small 256 and needing 256"},
        {"UPDATE DOMAIN NAME '%s'\r\n", name240.c_str(), nullptr, nullptr, "", "Buffer too small 256 and needing 263"},
        {"100%% of %s\r\n", "it", nullptr, nullptr, "100% of it\r\n", ""},
        // A text the format needs is missing, or a conversion that is not %s.
        {"ADD ACCOUNT Name %s passwd %s\r\n", "jdoe", nullptr, nullptr, "", ""},
        {"ADD RULE priority %d\r\n", nullptr, nullptr, nullptr, "", ""},
        {"X %n\r\n", "a", nullptr, nullptr, "", ""},
        {nullptr, "a", nullptr, nullptr, "", ""},
    };
    for (const Case &c : cases) {
        errors_clear();
        // The same input goes through both functions, the one for a single node and the one that
        // extends a chain, as they must accept and refuse alike.
        Chain single(context_list_create_format(CONTEXT_DOMAIN, c.format, c.a, c.b, c.c, "COMMIT\r\n"));
        Chain chained(context_list_create_chain_format(r.get(), CONTEXT_DOMAIN, c.format, c.a, c.b, c.c, "COMMIT\r\n"));
        if (c.expected.empty()) {
            EXPECT_FALSE(single) << text(c.format);
            EXPECT_FALSE(chained) << text(c.format);
        } else {
            ASSERT_TRUE(single) << c.format;
            ASSERT_TRUE(chained) << c.format;
            EXPECT_EQ(text(single->in_cmd), c.expected);
            EXPECT_EQ(text(single->out_cmd), "COMMIT\r\n");
            ASSERT_EQ(length(chained.get()), 2);
            EXPECT_EQ(text(chained->next->in_cmd), c.expected);
        }
        std::vector<std::string> want;
        // Each of the two calls records its own entry, so the message is expected twice.
        if (!c.message.empty())
            want = {c.message, c.message};
        EXPECT_EQ(messages(), want) << text(c.format);
    }
}

TEST_F(ContextTest, FormattedWithANumber) {
    Chain r = root();
    struct Case {
        const char *format;
        // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
        // before the minus sign is applied. If the format has no %d, the number is left unused, as
        // in the case that prints 12 and not 3.
        int n;
        const char *a, *b;
        const char *expected; // NULL: refused
    } cases[] = {
        {"ADD ActiveFilter PRIORITY %d FILTERNAME %s FILTERTYPE %s\r\n", 7, "spam", "script",
         "ADD ActiveFilter PRIORITY 7 FILTERNAME spam FILTERTYPE script\r\n"},
        {"UPDATE RULE priority %d\r\n", -2147483647 - 1, nullptr, nullptr, "UPDATE RULE priority -2147483648\r\n"},
        {"UPDATE nameserver priority %d\r\n", 0, nullptr, nullptr, "UPDATE nameserver priority 0\r\n"},
        {"UPDATE RULE priority %s\r\n", 3, "12", nullptr, "UPDATE RULE priority 12\r\n"},
        {"ADD %s %d\r\n", 1, "x", nullptr, nullptr}, // the number must come first
    };
    for (const Case &c : cases) {
        // The number can fill only the first conversion: "ADD %s %d" is refused although a number
        // and a text are both at hand.
        Chain chain(context_list_create_chain_format2(r.get(), CONTEXT_LOG_RULE, c.format, c.n, c.a, c.b, "DONE\r\n"));
        if (!c.expected) {
            EXPECT_FALSE(chain) << c.format;
            continue;
        }
        ASSERT_TRUE(chain) << c.format;
        EXPECT_EQ(text(chain->next->in_cmd), c.expected);
    }
}

TEST_F(ContextTest, AppendLastAndLastButOne) {
    // Appending changes an existing chain in place, so without one there is nothing to attach the
    // node to and the result is null.
    EXPECT_EQ(context_list_append(nullptr, CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n"), nullptr);
    EXPECT_EQ(context_list_last(nullptr), nullptr);
    EXPECT_EQ(context_list_last_but_one(nullptr), nullptr);

    Chain r = root();
    EXPECT_EQ(context_list_last(r.get()), r.get());
    // A chain of one node has a last node but none before it.
    EXPECT_EQ(context_list_last_but_one(r.get()), nullptr);

    // The returned pointer is a view into the chain, which keeps ownership, so it is held as a
    // plain pointer.
    context_list *server = context_list_append(r.get(), CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n");
    context_list *pop3 = context_list_append(r.get(), CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n");
    ASSERT_TRUE(server && pop3);
    EXPECT_EQ(r->next, server);
    EXPECT_EQ(server->next, pop3);
    EXPECT_EQ(context_list_last(r.get()), pop3);
    EXPECT_EQ(context_list_last_but_one(r.get()), server);
}

// The level of a record below an owner is the kind of the owner's node,
// whatever names its command carries.
TEST_F(ContextTest, OwnerKindComesFromTheNodesNotTheirCommands) {
    struct Case {
        // Some commands carry the word of another level as a name, such as a list called account.
        // Its owner is still a domain object, so a lookup by words in the command would go wrong
        // here.
        context owner;
        const char *owner_cmd;
        const char *own_cmd;
    } cases[] = {
        {CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME jdoe\r\n", "CONFIG LIMITS\r\n"},
        {CONTEXT_ACCOUNT_CLASS, "UPDATE accountclass name gold\r\n", "CONFIG LIMITS\r\n"},
        {CONTEXT_DOMAIN_OBJECT, "UPDATE LIST NAME account\r\n", "CONFIG LIMITS\r\n"},
        {CONTEXT_DOMAIN_OBJECT, "ADD LIST NAME x passwd  account  \r\n", "CONFIG LIMITS\r\n"},
        {CONTEXT_DOMAIN, "UPDATE DOMAIN NAME ' accountclass '\r\n", "CONFIG accountDefaultLimits\r\n"},
        {CONTEXT_PUBLIC_FOLDERS, "CONFIG PUBLICFOLDERS\r\n", "CONFIG QUOTAS\r\n"},
    };
    for (const Case &c : cases) {
        Chain r = root();
        context_list_append(r.get(), CONTEXT_DOMAIN, "UPDATE DOMAIN NAME 'example.com'\r\n", "COMMIT\r\n");
        // In the domain case the domain node already is the owner, and a second one would change
        // the chain under test.
        if (c.owner != CONTEXT_DOMAIN)
            context_list_append(r.get(), c.owner, c.owner_cmd, "COMMIT\r\n");
        context_list_append(r.get(), CONTEXT_LIMITS, c.own_cmd, "DONE\r\n");
        EXPECT_EQ(context_owner_kind(r.get()), c.owner) << c.owner_cmd;
        // One bit per kind, so a kind named twice, as the domain is when it is the owner, sets the
        // same bit. The constants are 64 bits wide because kinds go beyond 31.
        EXPECT_EQ(context_chain_kinds(r.get()),
                  (1ull << CONTEXT_ROOT) | (1ull << CONTEXT_DOMAIN) | (1ull << c.owner) | (1ull << CONTEXT_LIMITS));
    }
    Chain lone = root();
    // The owner is the node before the innermost one, and a lone root has none.
    EXPECT_EQ(context_owner_kind(lone.get()), CONTEXT_NONE);
    EXPECT_EQ(context_owner_kind(nullptr), CONTEXT_NONE);
    EXPECT_EQ(context_chain_kinds(nullptr), 0ull);
}

TEST_F(ContextTest, DestroyingAMiddleNodeFreesTheTail) {
    Chain r = root();
    context_list *server = context_list_append(r.get(), CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n");
    context_list_append(r.get(), CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n");
    context_list_append(r.get(), CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "DONE\r\n");
    // The head is freed at the end of the test; still linked, it would free the three nodes below
    // a second time.
    r->next = nullptr; // the caller unlinks first
    EXPECT_EQ(context_list_destroy(server), 0);
    EXPECT_EQ(length(r.get()), 1);
    EXPECT_EQ(context_list_destroy(nullptr), 0);
}

TEST_F(ContextTest, ReplaceLast) {
    Chain r = root();
    context_list_append(r.get(), CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n");
    context_list_append(r.get(), CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n");
    Chain other(context_list_create(CONTEXT_IMAP, "CONFIG IMAP\r\n", "COMMIT\r\n"));
    // Set to a value that must not turn up in the replaced node.
    other->update_count = 5;

    EXPECT_EQ(context_list_replace_last(r.get(), other.get()), 0);
    ASSERT_EQ(length(r.get()), 3);
    context_list *last = context_list_last(r.get());
    EXPECT_EQ(last->kind, CONTEXT_IMAP);
    EXPECT_EQ(text(last->in_cmd), "CONFIG IMAP\r\n");
    // The replacement starts again at 0, unlike a copied chain, which keeps its counts.
    EXPECT_EQ(last->update_count, 0);
    EXPECT_NE(last, other.get());

    // A chain of one node keeps its node.
    Chain lone = root();
    // The only node is the root, which has to stay at the head, so the call fails and leaves it
    // alone.
    EXPECT_EQ(context_list_replace_last(lone.get(), other.get()), -1);
    EXPECT_EQ(lone->kind, CONTEXT_ROOT);
    EXPECT_EQ(context_list_replace_last(r.get(), nullptr), -1);
    EXPECT_EQ(context_list_replace_last(nullptr, other.get()), -1);
}

TEST_F(ContextTest, InCmdSet) {
    Chain node(context_list_create(CONTEXT_LISTENER, "ADD listener address 1.1.1.1\r\n", "COMMIT\r\n"));
    // Held in a string so that the text can be changed after the call; the node must keep what it
    // was given.
    std::string replacement = "UPDATE LISTENER ADDRESS 2.2.2.2\r\n";
    EXPECT_EQ(context_list_in_cmd_set(node.get(), replacement.c_str()), 0);
    replacement[0] = 'X';
    EXPECT_EQ(text(node->in_cmd), "UPDATE LISTENER ADDRESS 2.2.2.2\r\n");
    // Setting the command outright does not count as an update, whereas the key rewrites tested
    // below add 1.
    EXPECT_EQ(node->update_count, 0);
    EXPECT_EQ(context_list_in_cmd_set(nullptr, "x"), -1);
}

TEST_F(ContextTest, UpdateKeyRewritesTheWordAfterTheKey) {
    // The longest value whose command still fits the 256-byte command buffer.
    const std::string fits(256 - 1 - std::string("UPDATE LISTENER ADDRESS \r\n").size(), '9');
    // With 230 characters the command would be 256 long, leaving no room for the terminating zero.
    const std::string too_long = fits + "9";
    struct Case {
        const char *cmd;
        // The key is found without regard to case, as a whole word, and the word after it is
        // replaced. Blanks before that word and the text behind it stay: "ADDRESS  \t old tail"
        // becomes "ADDRESS  \t new tail".
        const char *key, *value;
        int result;
        // After a refusal this is the original command, so a failed rewrite must not leave a
        // partly changed text behind.
        std::string expected; // the command afterwards
    } cases[] = {
        {"UPDATE LISTENER ADDRESS 10.0.0.1:110\r\n", "address", "10.0.0.2:995", 0,
         "UPDATE LISTENER ADDRESS 10.0.0.2:995\r\n"},
        {"UPDATE listener address 1.1.1.1\r\n", "ADDRESS", "2.2.2.2", 0, "UPDATE listener address 2.2.2.2\r\n"},
        {"UPDATE X ADDRESS  \t old tail\r\n", "address", "new", 0, "UPDATE X ADDRESS  \t new tail\r\n"},
        {"UPDATE LISTENER ADDRESS 1.1.1.1\r\n", "address", fits.c_str(), 0,
         "UPDATE LISTENER ADDRESS " + fits + "\r\n"},
        {"UPDATE LISTENER ADDRESS 1.1.1.1\r\n", "address", too_long.c_str(), -1,
         "UPDATE LISTENER ADDRESS 1.1.1.1\r\n"},
        // The key is a whole word: the same letters inside an earlier word
        // do not count.
        {"UPDATE ACCOUNT NAMESPACE x NAME old\r\n", "name", "new", 0, "UPDATE ACCOUNT NAMESPACE x NAME new\r\n"},
        {"UPDATE ACCOUNT NAMED old\r\n", "name", "new", -1, "UPDATE ACCOUNT NAMED old\r\n"},
        {"UPDATE LISTENER ADDRESS 1.1.1.1\r\n", "port", "25", -1, "UPDATE LISTENER ADDRESS 1.1.1.1\r\n"},
        {"UPDATE LISTENER ADDRESS \r\n", "address", "2.2.2.2", -1, "UPDATE LISTENER ADDRESS \r\n"},
        {"UPDATE LISTENER ADDRESS 1.1.1.1\r\n", nullptr, "2.2.2.2", -1, "UPDATE LISTENER ADDRESS 1.1.1.1\r\n"},
        {"UPDATE LISTENER ADDRESS 1.1.1.1\r\n", "address", nullptr, -1, "UPDATE LISTENER ADDRESS 1.1.1.1\r\n"},
        // The value stands as one unquoted word: nothing that would change
        // the command is taken.
        {"UPDATE ACCOUNT NAME old\r\n", "name", "new x", -1, "UPDATE ACCOUNT NAME old\r\n"},
        {"UPDATE ACCOUNT NAME old\r\n", "name", "new\r\nDELETE DOMAIN NAME d", -1, "UPDATE ACCOUNT NAME old\r\n"},
        {"UPDATE ACCOUNT NAME old\r\n", "name", "new\tx", -1, "UPDATE ACCOUNT NAME old\r\n"},
        {"UPDATE ACCOUNT NAME old\r\n", "name", "o'new", -1, "UPDATE ACCOUNT NAME old\r\n"},
        {"UPDATE ACCOUNT NAME old\r\n", "name", "\"new\"", -1, "UPDATE ACCOUNT NAME old\r\n"},
        {"UPDATE ACCOUNT NAME old\r\n", "name", "", -1, "UPDATE ACCOUNT NAME old\r\n"},
    };
    for (const Case &c : cases) {
        Chain r = root();
        context_list_append(r.get(), CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n");
        context_list *node = context_list_append(r.get(), CONTEXT_LISTENER, c.cmd, "COMMIT\r\n");
        EXPECT_EQ(context_list_update_key(r.get(), c.key, c.value), c.result) << c.cmd;
        EXPECT_EQ(text(node->in_cmd), c.expected);
        // The count goes up only with a successful rewrite, which lets a failed one leave no
        // trace.
        EXPECT_EQ(node->update_count, c.result == 0 ? 1 : 0);
        EXPECT_EQ(text(r->next->in_cmd), "CONFIG SERVER\r\n"); // only the innermost node
    }
    EXPECT_EQ(context_list_update_key(nullptr, "address", "x"), -1);
}

TEST_F(ContextTest, RekeyReplacesTheWordAtItsPosition) {
    struct Case {
        const char *cmd;
        // Words are counted from 0 and separated by runs of blanks. In "UPDATE ACCOUNT NAME name"
        // position 3 is the last word, even though it spells the same as the key before it.
        int position;
        const char *value;
        int result;
        const char *expected;
    } cases[] = {
        // A value that equals the key word elsewhere in the command changes nothing there.
        {"UPDATE ACCOUNT NAME name\r\n", 3, "jdoe", 0, "UPDATE ACCOUNT NAME jdoe\r\n"},
        {"UPDATE RULE priority 10\r\n", 3, "20", 0, "UPDATE RULE priority 20\r\n"},
        {"UPDATE X \t a   b\r\n", 3, "c", 0, "UPDATE X \t a   c\r\n"},
        {"UPDATE ACCOUNT NAME jdoe\r\n", 0, "ADD", 0, "ADD ACCOUNT NAME jdoe\r\n"},
        {"UPDATE ACCOUNT NAME jdoe\r\n", 4, "x", -1, "UPDATE ACCOUNT NAME jdoe\r\n"},
        {"UPDATE ACCOUNT NAME jdoe\r\n", -1, "x", -1, "UPDATE ACCOUNT NAME jdoe\r\n"},
        {"UPDATE ACCOUNT NAME jdoe\r\n", 3, "a b", -1, "UPDATE ACCOUNT NAME jdoe\r\n"},
    };
    for (const Case &c : cases) {
        Chain r = root();
        context_list *node = context_list_append(r.get(), CONTEXT_ACCOUNT, c.cmd, "COMMIT\r\n");
        // Positions 4 and -1 lie outside the four words and are refused, as is a value that would
        // itself be two words.
        EXPECT_EQ(context_list_rekey(r.get(), c.position, c.value), c.result) << c.cmd;
        EXPECT_EQ(text(node->in_cmd), c.expected);
        EXPECT_EQ(node->update_count, c.result == 0 ? 1 : 0);
    }
    EXPECT_EQ(context_list_rekey(nullptr, 3, "x"), -1);
}

// The rewrite keeps the three words after ADD, drops what follows and ends the line. "ADD ACCOUNT
// Name jdoe passwd s3cret" becomes "UPDATE ACCOUNT Name jdoe", and "ADD A B C" gains the line end
// it lacked.
TEST_F(ContextTest, TransUpdateTurnsAddIntoUpdate) {
    struct Case {
        const char *cmd;
        // A command that is not a complete ADD, such as an UPDATE or an ADD without a name, is
        // left as it is and still gives 0. The result is -1 only for a command that is null, empty
        // or starts with a blank.
        int result;
        const char *expected; // the command afterwards
        // Stays 0 when the text is unchanged, even if the call succeeds.
        int count;
    } cases[] = {
        {"ADD listener address 10.1.1.1:25\r\n", 0, "UPDATE listener address 10.1.1.1:25\r\n", 1},
        // The account's password does not survive into the UPDATE command.
        {"ADD ACCOUNT Name jdoe passwd s3cret\r\n", 0, "UPDATE ACCOUNT Name jdoe\r\n", 1},
        {"ADD GROUP NAME staff\r\n", 0, "UPDATE GROUP NAME staff\r\n", 1},
        {"add  group   NAME  staff extra\r\n", 0, "UPDATE group   NAME  staff\r\n", 1},
        {"ADD ldapConnector name one ldapURI ldap://x\r\n", 0, "UPDATE ldapConnector name one\r\n", 1},
        {"ADD A B C", 0, "UPDATE A B C\r\n", 1},
        {"UPDATE GROUP NAME staff\r\n", 0, "UPDATE GROUP NAME staff\r\n", 0},
        {"ADDX GROUP NAME staff\r\n", 0, "ADDX GROUP NAME staff\r\n", 0},
        {"ADD GROUP NAME\r\n", 0, "ADD GROUP NAME\r\n", 0},
        {"ADD GROUP NAME \r\n", 0, "ADD GROUP NAME \r\n", 0},
        {"", -1, "", 0},
        {" ADD GROUP NAME staff\r\n", -1, " ADD GROUP NAME staff\r\n", 0},
        {nullptr, -1, nullptr, 0},
    };
    for (const Case &c : cases) {
        Chain r = root();
        context_list *node = context_list_append(r.get(), CONTEXT_DOMAIN_OBJECT, c.cmd, "COMMIT\r\n");
        EXPECT_EQ(context_list_trans_update(r.get()), c.result) << text(c.cmd);
        EXPECT_EQ(text(node->in_cmd), text(c.expected));
        EXPECT_EQ(node->update_count, c.count) << text(c.cmd);
    }
    EXPECT_EQ(context_list_trans_update(nullptr), -1);
}

TEST_F(ContextTest, IsAddContextLooksAtTheInnermostCommand) {
    struct Case {
        // The command must start with ADD in capitals followed by a blank: "add ACCOUNT" and a
        // bare "ADD" both give 0. The rewrite above is less strict and also takes "add".
        const char *cmd;
        int expected;
    } cases[] = {
        {"ADD ACCOUNT Name a passwd b\r\n", 1}, {"add ACCOUNT Name a\r\n", 0}, {"ADDACCOUNT\r\n", 0},
        {"UPDATE ACCOUNT NAME a\r\n", 0},      {"ADD", 0},                     {nullptr, 0},
    };
    for (const Case &c : cases) {
        Chain r = root();
        // The outer node is an ADD in each case, so an answer taken from the wrong node would turn
        // the expected zeros into ones.
        context_list_append(r.get(), CONTEXT_DOMAIN, "ADD x y z\r\n", "COMMIT\r\n");
        context_list_append(r.get(), CONTEXT_ACCOUNT, c.cmd, "COMMIT\r\n");
        EXPECT_EQ(is_add_context(r.get()), c.expected) << text(c.cmd);
    }
    EXPECT_EQ(is_add_context(nullptr), 0);
    EXPECT_EQ(loader_no_child_load(nullptr, nullptr), 0);
    EXPECT_EQ(saver_no_child_save(nullptr, nullptr, nullptr), 0);
}

} // namespace
