// The scanners of delegated administration: two-column listings, an
// administrator's SHOW reply and effective permissions, group members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin_scanners.h"
#include "scanner_test_util.h"

namespace {

using scantest::visible;
using Tokens = std::vector<std::string>;

// One scanner kind behind the common lex signature.
template <typename H, int (*Init)(H **), int (*Destroy)(H *), int (*Lex)(H *, const char **, const char **),
          void (*Feed)(H *, const char *, int), void (*Finish)(H *)>
struct Kind {
    // Each token as text: "1", "<n>:<text>", "<n>:<text>|<second>".
    static Tokens read(const std::vector<std::string> &chunks) {
        // The handle lives for one reply. Its tokens are copied into strings as they come, so none
        // of the scanner's own text is used after Destroy.
        H *h = nullptr;
        EXPECT_EQ(Init(&h), 0);
        Tokens out;
        scantest::feed_chunks(
            chunks, [&](const char *bytes, int length) { Feed(h, bytes, length); },
            [&] {
                // Both pointers start at a text that is no result. If the scanner left one
                // untouched, "x" would turn up in the token and the comparison would fail.
                const char *text = "x";
                const char *second = "x";
                int token = Lex(h, &text, &second);
                // Zero means there is no token to be had at this point, so the callback reports
                // false to end the round of reading.
                if (token == 0)
                    return false;
                std::string t = std::to_string(token);
                // Null and empty text are kept apart: "18:" is a token with empty text, while "1"
                // has no text at all. The same holds for the second text and its bar.
                if (text)
                    t += ":" + visible(text);
                if (second)
                    t += "|" + visible(second);
                out.push_back(t);
                return true;
            },
            [&] { Finish(h); });
        Destroy(h);
        return out;
    }
    // The whole reply as a single chunk, which is the reference the split tests compare with.
    static Tokens scan(const std::string &reply) { return read({reply}); }
};

using Double = Kind<double_scanner, doublelex_init, doublelex_destroy, double_lex, double_feed, double_finish>;
using Show = Kind<aacl_scanner, aacllex_init, aacllex_destroy, aacl_lex, aacl_feed, aacl_finish>;
using Members = Kind<aacl_members_scanner, aacl_memberslex_init, aacl_memberslex_destroy, aacl_members_lex,
                     aacl_members_feed, aacl_members_finish>;
using DomainPermissions = Kind<domain_permissions_scanner, domain_permissionslex_init, domain_permissionslex_destroy,
                               domain_permissions_lex, domain_permissions_feed, domain_permissions_finish>;

// The tokens are the full expected sequence. A reply that ends in success closes with "1"; one
// that is incomplete or closes otherwise has no such token.
struct Case {
    const char *name;
    std::string reply;
    Tokens tokens;
};

// The status line alone does not end a reply, the prompt after it has to arrive too. Each scanner
// gets a reply ending with the prompt of its own context.
const std::string kOk = "+OK: Operation completed successfully\r\n<aacl#> ";
const std::string kUsers = "Administrators:\r\nUserName        UserDisplayName\r\n--------        ---------------\r\n";

TEST(AdminScanners, TwoColumnListings) {
    // Token 8 is a row, 4 a single character out of place, 3 an error and 1 success. Only the
    // first run of blanks separates the columns: "--z w v" gives "--z" and "w v". With the digit
    // in its prompt, "<aacl5#>" is no end, so it falls apart into a stray "<" and a row.
    const std::vector<Case> cases = {
        {"a name with a display name, a name alone, trailing blanks",
         kUsers + "admin           Administrator  \r\njoe\r\nann   \r\n" + kOk,
         {"8:admin|Administrator", "8:joe", "8:ann", "1"}},
        {"every title and head is passed over",
         "Groups of administrators:\r\nGroupName GroupDescription\r\n-- --\r\nPrincipals for server:\r\n"
         "PrincipalName\tPrincipalType\r\nPrincipals for domain mail-1.example_2.com:\r\nResName   ResExtId\r\n"
         "---------\r\n" + kOk,
         {"1"}},
        {"rows beginning with a digit, an underscore, dashes", "1st x\r\n_y\r\n--z w v\r\n" + kOk,
         {"8:1st|x", "8:_y", "8:--z|w v", "1"}},
        {"no rows", kUsers + kOk, {"1"}},
        {"error status", kUsers + "-ERR: Unknown command\r\n<aacl#> ", {"3:: Unknown command\\r\\n<aacl#>"}},
        {"a prompt with a digit ends nothing", kUsers + "+OK: done\r\n<aacl5#> ",
         {"4:<", "8:aacl5#>"}},
        {"a line beginning with a dot or an at sign", ".x\r\n@y\r\n", {"4:.", "8:x", "4:@", "8:y"}},
        {"success waits for the prompt", kUsers + "+OK: done\r\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Double::scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

const std::string kUserOk = "+OK: Operation completed successfully\r\n<admin-user#> ";

TEST(AdminScanners, ShowAndEffectivePermissions) {
    // Tokens 15 and 16 name a user or a group, 20 and 21 open the server or a domain block, and 17
    // and 18 carry what Allow and Deny have in parentheses. That text is passed on raw, trailing
    // blank included, and runs to the last parenthesis: "((a) b)" gives "(a) b". After an
    // Admin-user head, "User: z" is not taken as a new user and comes out character by character,
    // blanks skipped.
    const std::vector<Case> cases = {
        {"a user with parents and two blocks",
         "User: joe\r\nDisplay name: Joe Admin\r\nParents: admins  ops\r\nPermissions on Server:\r\n"
         "  Allow: (Manage POP3 Manage Admin ACL )\r\n  Deny: ()\r\nPermissions on Domain \"example.com\":\r\n"
         "  Allow: (createAccounts )\r\n  Deny: (manageSharing )\r\n" + kUserOk,
         {"15:joe", "8:Joe Admin|dname", "8:admins  ops|parents", "20", "17:Manage POP3 Manage Admin ACL ", "18:",
          "21:example.com", "17:createAccounts ", "18:manageSharing ", "1"}},
        {"empty values stay empty, not missing", "Display name: \r\nParents:\r\n" + kUserOk,
         {"8:|dname", "8:|parents", "1"}},
        {"a group with a description", "Group: ops\r\nDescription:\tNight shift\r\n" + kUserOk,
         {"16:ops", "8:Night shift|dname", "1"}},
        {"names: atoms, dots, escapes and a plus sign", "User: a.b+c!#$%&'*/=?^_`{|}~-\\ x\r\nUser: a..b\r\n",
         {"15:a.b+c!#$%&'*/=?^_`{|}~-\\ x", "15:a", "4:.", "4:.", "4:b"}},
        {"block heads, the block and the server title with a name",
         "Admin-user \"j \"x\" y\":\r\n Allow:: ((a) b)\r\nUser: z\r\n Deny (c)\r\nAdmin-group \"g\":\r\n"
         "Permissions on Server \"s\":\r\n",
         {"15:j \"x\" y", "17:(a) b", "4:U", "4:s", "4:e", "4:r", "4::", "4:z", "18:c", "16:g", "4:P",
          "4:e", "4:r", "4:m", "4:i", "4:s", "4:s", "4:i", "4:o", "4:n", "4:s", "4:o", "4:n", "4:S", "4:e",
          "4:r", "4:v", "4:e", "4:r", "4:\"", "4:s", "4:\"", "4::"}},
        {"error status", "-ERR: No such admin user\r\n<aacl#> ", {"3:: No such admin user\\r\\n<aacl#>"}},
        {"status with several line ends and a prompt with digits and blanks",
         "Allow: (x)\r\n+OK: done\r\n\r\n<admin user 2#> ", {"17:x", "1"}},
        {"a status that does not close and an Allow line without its \")\" are out of place to the line end",
         "Allow: (x +OK: y Deny(z\r\nUser: joe\r\n+OK: done -ERR: again Allow(\r\n Deny (a) b\r\n" + kUserOk,
         {"4:A", "15:joe", "4:+", "18:a", "4:b", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show::scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

TEST(AdminScanners, GroupMembers) {
    // Exactly two blanks before the letter make a member; with one, three or four the line is
    // stray text, token 19. Such text comes as its first character and then the rest: "G:ops"
    // gives "G" and ":ops". This keeps members of nested groups, which are indented further, out
    // of the result.
    const std::vector<Case> cases = {
        {"direct members only, by the letter after two blanks",
         "Members:\r\nG:ops\r\n  U:joe\r\n  G:night\r\n    U:deep\r\n   U:three\r\n U:one\r\n" + kUserOk,
         {"19:M", "19:embers:", "19:G", "19::ops", "15:joe", "16:night", "19: ", "19:   U:deep", "19: ",
          "19:  U:three", "19: ", "19:U:one", "1"}},
        {"a name ends at the first other character", "  U:ann+x(y)\r\n  G: g.h\r\n" + kUserOk,
         {"15:ann+x", "19:(", "19:y)", "16:g.h", "1"}},
        {"the runs of a line end before each plus and minus sign", "Members of the admin-group a+b:\r\n" + kUserOk,
         {"19:M", "19:embers of the admin", "19:-", "19:group a", "19:+", "19:b:", "1"}},
        {"a status that does not close the reply is passed over to its line end",
         "+OK: x -ERR: y +OK: z\r\n  U:joe\r\n-ERR: w\r\n  G:ops\r\n" + kUserOk,
         {"19:+OK: x -ERR: y +OK: z", "15:joe", "19:-ERR: w", "16:ops", "1"}},
        {"error status", "-ERR: Unknown command\r\n<admin-group#> ", {"3:: Unknown command\\r\\n<admin-group#>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Members::scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

const std::string kPermissionsOk = "+OK: Operation completed successfully\r\n<permissions#> ";

TEST(AdminScanners, DomainPermissionListing) {
    // Allow and Deny count only after an Admin-user or Admin-group head, and Deny closes the
    // block, so a second Deny is read as single stray characters. Allow may be left out, as the
    // block of "g" shows. Unlike in the SHOW reply, a colon after Allow is not accepted. Escapes
    // are not resolved: the backslashes stay in the name.
    const std::vector<Case> cases = {
        {"a user and two groups, in listed order",
         "Admin-user \"joe\":\r\n  Allow (createAccounts )\r\n  Deny ()\r\nAdmin-group \"ops\":\r\n"
         "  Allow\t(manageGroups removeGroups)\r\n  Deny (manageSharing )\r\nAdmin-group \"night\":\r\n  Allow ()\r\n"
         "  Deny ()\r\n" + kPermissionsOk,
         {"15:joe", "17:createAccounts ", "18:", "16:ops", "17:manageGroups removeGroups", "18:manageSharing ",
          "16:night", "17:", "18:", "1"}},
        {"escaped quotes and backslashes stay in the name; parentheses to the last one",
         "Admin-user \"a\\\"b\\\\c\":\r\n  Allow ((x) y)\r\n  Deny (z)\r\n" + kPermissionsOk,
         {"15:a\\\"b\\\\c", "17:(x) y", "18:z", "1"}},
        {"Allow outside a block", "  Allow (createAccounts)\r\n", {"4:A", "4:l", "4:l", "4:o", "4:w", "4:(",
          "4:c", "4:r", "4:e", "4:a", "4:t", "4:e", "4:A", "4:c", "4:c", "4:o", "4:u", "4:n", "4:t", "4:s", "4:)"}},
        {"a colon after Allow ends the block", "Admin-user \"j\":\r\n  Allow: (x)\r\n",
         {"15:j", "4:A", "4:l", "4:l", "4:o", "4:w", "4::", "4:(", "4:x", "4:)"}},
        {"after Deny the block is over", "Admin-group \"g\":\r\nDeny ()\r\nDeny ()\r\n",
         {"16:g", "18:", "4:D", "4:e", "4:n", "4:y", "4:(", "4:)"}},
        {"a head with an unescaped quote or without its colon",
         "Admin-user \"a\"b\":\r\nAdmin-group \"g\"\r\n",
         {"4:A", "4:d", "4:m", "4:i", "4:n", "4:-", "4:u", "4:s", "4:e", "4:r", "4:\"", "4:a", "4:\"", "4:b", "4:\"",
          "4::", "4:A", "4:d", "4:m", "4:i", "4:n", "4:-", "4:g", "4:r", "4:o", "4:u", "4:p", "4:\"", "4:g", "4:\""}},
        {"error status inside a block", "Admin-user \"j\":\r\n-ERR: Permission denied\r\n<permissions#> ",
         {"15:j", "3:: Permission denied\\r\\n<permissions#>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DomainPermissions::scan(c.reply), c.tokens) << c.name << "\n" << visible(c.reply);
}

// Whatever lines a reply is cut into, the tokens stay the same.
template <typename K> void expect_split_invariant(const std::string &reply) {
    // The reply in one piece sets the standard for the pieces.
    Tokens whole = K::scan(reply);
    // Has to stop the function here, since back() must not be called on an empty vector.
    ASSERT_FALSE(whole.empty());
    // Makes sure the sample is a complete successful reply, so that the comparison covers the
    // status and the prompt as well and not just the rows.
    EXPECT_EQ(whole.back(), "1") << visible(reply);
    for (const auto &chunks : scantest::splits(reply))
        EXPECT_EQ(K::read(chunks), whole) << chunks.size() << " chunks, first: " << visible(chunks[0]);
}

TEST(AdminScanners, ChunkBoundariesDoNotChangeTheTokens) {
    expect_split_invariant<Double>(kUsers + "admin  Administrator\r\njoe\r\n" + kOk);
    expect_split_invariant<Show>("User: joe\r\nDisplay name: Joe\r\nParents: a b\r\nPermissions on Server:\r\n"
                                 "  Allow: (Manage POP3 )\r\n  Deny: ()\r\n" + kUserOk);
    // The first and third lines are deliberately no direct members, so the cuts also fall into
    // stray text, whose division into tokens must not depend on them.
    expect_split_invariant<Members>("G:ops\r\n  U:joe\r\n    U:x\r\n  G:g\r\n" + kUserOk);
    // The escaped quote lets a cut fall between the backslash and the quote, where the name must
    // not end.
    expect_split_invariant<DomainPermissions>("Admin-user \"j\\\"o\":\r\n  Allow (createAccounts )\r\n  Deny ()\r\n"
                                              "Admin-group \"ops\":\r\n  Allow ()\r\n  Deny (manageSharing )\r\n" +
                                              kPermissionsOk);
}

TEST(AdminScanners, ArbitraryCutsAndMissingHandles) {
    std::string junk;
    // Mixes lines from all four kinds of reply with an empty error status and an unclosed
    // parenthesis, so each scanner meets input meant for another one.
    for (int i = 0; i < 6; i++)
        junk += kUsers + "a b\r\nUser: x\r\nAdmin-user \"q\":\r\n  U:m\r\nAllow: (()\r\n-ERR: \r\n" + kOk;
    // The seed sets both the cuts and the size argument, which grows from 4 to 61. Nothing is said
    // about which tokens come out, just that reading comes to an end and yields some.
    for (uint32_t seed = 1; seed <= 20; seed++) {
        std::vector<std::string> chunks = scantest::random_split(junk, seed, 1 + seed * 3);
        EXPECT_FALSE(Double::read(chunks).empty());
        EXPECT_FALSE(Show::read(chunks).empty());
        EXPECT_FALSE(Members::read(chunks).empty());
        EXPECT_FALSE(DomainPermissions::read(chunks).empty());
    }
    const char *text = "x";
    // Without a handle the result is 0, and the text pointer is set to null rather than left at
    // "x". Null output pointers are accepted as well, as the calls below show.
    EXPECT_EQ(double_lex(nullptr, &text, nullptr), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(aacl_lex(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(aacl_members_lex(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(domain_permissions_lex(nullptr, &text, nullptr), 0);
    // Init has nowhere to store a handle here and must report it with a nonzero result, whereas
    // destroying a null handle counts as success.
    EXPECT_NE(domain_permissionslex_init(nullptr), 0);
    EXPECT_NE(doublelex_init(nullptr), 0);
    EXPECT_EQ(aacllex_destroy(nullptr), 0);
}

} // namespace
