// Name lists (the server's domains, the objects inside a domain), the
// immediate removals of a domain's objects and the rules by which a domain
// opens the records inside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/domain_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/domain_list.h"

using support::Session;

namespace {

// Passed to fake::ok and fake::err so that a scripted reply ends with the domain's prompt. Replies
// given without it, such as kDomains, stand for the server's top level.
const std::string kDomainPrompt = "<domain#> ";
const std::string kEnter = "UPDATE DOMAIN NAME 'example.com'\r\n";
// The three commands that loading example.com sends. Tests that load the domain compare the sent
// text against this prefix, so it has to stay in step with the expectations in with_domain. It is
// built from kEnter, which must be defined above it because globals in one source file are
// initialised in order of definition.
const std::string kLoadDomain = kEnter + "SHOW\r\nLIST aliases\r\n";

fake::Script login(const std::string &version = "7.4.1 build 1234") {
    fake::Script s;
    s.login("admin", "secret", version);
    return s;
}

// Scripts a login followed by the loading of example.com with no parameters and no aliases. The
// version matters to tests of version gates, which pass their own. Further expect/send pairs are
// appended by the caller and are played after the load.
fake::Script with_domain(const std::string &version = "7.4.1 build 1234") {
    fake::Script s = login(version);
    s.expect(kEnter).send(fake::ok(kDomainPrompt)).expect("SHOW\r\n")
        .send("general parameters for the domain: example.com:\r\n" + fake::ok(kDomainPrompt))
        .expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\n" + fake::ok(kDomainPrompt));
    return s;
}

// The domain example.com loaded after the login when asked for.
struct Conversation : support::Conversation {
    // Stays null when the load was not asked for, the login failed or the load itself failed, so
    // tests assert on it before use.
    domain *d = nullptr;
    // The base constructor performs the login first, which is why s can be tested in the body. The
    // timeout is a parameter so that a test with a server that never finishes its reply can fail
    // quickly.
    Conversation(const fake::Script &script, bool load_domain, int timeout_ms = 1000)
        : support::Conversation(script, {}, timeout_ms) {
        if (s && load_domain)
            d = session_update_domain(s.get(), "example.com");
    }
    // Runs before the base destructor, so the domain is released while the session still exists.
    // It also runs with a null d, which domain_destroy therefore has to accept.
    ~Conversation() { domain_destroy(d); }
};

// A title, a column header, a dashed rule and two names. The expected result holds just the two
// names, so the loader has to drop the first three lines.
const std::string kDomains = "The list of domains for the server:\r\n"
                             "name\r\n"
                             "------------------------------\r\n"
                             "example.com\r\n"
                             "other.org\r\n" +
                             fake::ok();
// The same layout with a second column. The padding between the columns vanishes in the iterator's
// value, where "old.net         disabled" becomes "old.net,disabled".
const std::string kAllDomains = "The list of domains for the server:\r\n"
                                "name            Status\r\n"
                                "------------------------------\r\n"
                                "example.com     enabled\r\n"
                                "old.net         disabled\r\n" +
                                fake::ok();
// A title directly followed by the OK line: a successful listing of nothing, as opposed to a
// refusal.
const std::string kNoDomains = "The list of domains for the server:\r\n" + fake::ok();

// Collects the values of one iterator family through its function pointers, so that the same loop
// serves list types that have no common base. The value function must not return null while has is
// nonzero, since a std::string is built from its result.
template <typename It, typename L>
std::vector<std::string> walk(L *l, It *(*begin)(L *), int (*has)(It *), int (*next)(It *),
                              const char *(*value)(It *), int (*destroy)(It *)) {
    std::vector<std::string> out;
    It *it = begin(l);
    // Testing before reading makes an empty list yield an empty vector. The result of next is
    // ignored because the end is detected by has alone.
    for (; has(it); next(it))
        out.push_back(value(it));
    // The iterator is a separate allocation that the list does not release, so it is destroyed
    // here, before the caller destroys the list.
    destroy(it);
    return out;
}

// Overloaded on the list type so that a test can write names(l) for either kind; the wrong family
// of iterator functions would not compile.
std::vector<std::string> names(domain_list *l) {
    return walk(l, domain_iterator_begin, domain_iterator_has_value, domain_iterator_next, domain_iterator_value,
                domain_iterator_destroy);
}

std::vector<std::string> names(all_domain_list *l) {
    return walk(l, all_domain_iterator_begin, all_domain_iterator_has_value, all_domain_iterator_next,
                all_domain_iterator_value, all_domain_iterator_destroy);
}

} // namespace

// Every row runs against a fresh login and checks the exact command, the values and the count. The
// reply is fixed per row, so the table also pins down what the client does not do with the filter.
TEST(DomainLists, ListsWithAndWithoutFilterAndStatus) {
    struct Case {
        const char *name;
        bool all;
        const char *filter;
        std::string command, reply;
        std::vector<std::string> want;
        // An empty list reports -1, not 0. The list pointer is still non-null, which is what
        // separates "no names" from a failed load.
        int count;
    } cases[] = {
        {"domains", false, "", "LIST DOMAINS\r\n", kDomains, {"example.com", "other.org"}, 2},
        {"domains filtered", false, "*.org", "LIST DOMAINS *.org\r\n", kDomains, {"example.com", "other.org"}, 2},
        {"no domain", false, "", "LIST DOMAINS\r\n", kNoDomains, {}, -1},
        {"all domains with their state", true, "", "LIST ALLDOMAINS\r\n", kAllDomains,
         {"example.com,enabled", "old.net,disabled"}, 2},
        {"all domains filtered", true, "old*", "LIST ALLDOMAINS old*\r\n", kAllDomains,
         {"example.com,enabled", "old.net,disabled"}, 2},
        {"no domain at all", true, "x", "LIST ALLDOMAINS x\r\n", kNoDomains, {}, -1},
    };
    // The filter is matched by the server, not by the client: "*.org" is sent as typed, and
    // because the scripted reply still holds example.com, that name is expected back too.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script s = login();
        s.expect(k.command).send(k.reply);
        Conversation c(s, false);
        ASSERT_TRUE(c.s);
        // The two branches make the same checks; they are separate because the two list types have
        // their own functions.
        if (k.all) {
            all_domain_list *l = session_all_domains_get(c.s.get(), k.filter);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(names(l), k.want);
            EXPECT_EQ(all_domain_list_count_get(l), k.count);
            EXPECT_EQ(all_domain_list_destroy(l), 0);
        } else {
            domain_list *l = session_domains_get(c.s.get(), k.filter);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(names(l), k.want);
            EXPECT_EQ(domain_list_count_get(l), k.count);
            EXPECT_EQ(domain_list_destroy(l), 0);
        }
        EXPECT_EQ(c.sent_after_login(), k.command);
    }
}

TEST(DomainLists, LeaveTheDomainContextFirst) {
    fake::Script s = with_domain();
    // Loading the domain leaves the session in the domain's context, while LIST DOMAINS is
    // answered at the top level. BACK therefore has to be sent and answered before the listing.
    s.expect("BACK\r\n").send(fake::ok()).expect("LIST DOMAINS\r\n").send(kDomains);
    Conversation c(s, true);
    ASSERT_NE(c.d, nullptr);
    domain_list *l = session_domains_get(c.s.get(), "");
    ASSERT_NE(l, nullptr);
    domain_list_destroy(l);
    EXPECT_EQ(c.sent_after_login(), kLoadDomain + "BACK\r\nLIST DOMAINS\r\n");
}

TEST(DomainLists, FailuresGiveNull) {
    struct Case {
        const char *name;
        // The three replies fail at different points: the server refuses, a line inside a finished
        // listing is not a valid name, and the closing OK line never arrives.
        std::string reply;
        const char *message; // "" when the failure records nothing of its own
    } cases[] = {
        {"refused", fake::err("Permission denied"), ""},
        {"not a name", "The list of domains for the server:\r\n\"x\"\r\n" + fake::ok(), ""},
        {"silent", "The list of domains for the server:\r\n", "Invalid/incomplete response received from server"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script s = login();
        s.expect("LIST DOMAINS\r\n").send(k.reply);
        // The silent case ends by timing out, so 200 ms replaces the default of 1000 to keep the
        // test short.
        Conversation c(s, false, 200);
        ASSERT_TRUE(c.s);
        // Taken after the login, because the session may hold records of its own. An equal count
        // after the failure shows that the half-built list was released.
        int alive = tvx_record_count();
        errors_clear();
        EXPECT_EQ(session_domains_get(c.s.get(), ""), nullptr);
        EXPECT_EQ(tvx_record_count(), alive);
        // An empty message skips the check, so those rows assert nothing about the error log
        // beyond the null result.
        if (*k.message) {
            EXPECT_TRUE(support::errors_mention(k.message));
        }
    }
}

// The script holds nothing past the login, and the last line of the test checks that no byte was
// sent for any row. Both the session-level getters and the loaders below them are covered.
TEST(DomainLists, MissingOrUnsafeArgumentsSendNothing) {
    fake::Script s = login();
    Conversation c(s, false);
    ASSERT_TRUE(c.s);
    session *sess = c.s.get();
    struct Case {
        const char *name;
        std::function<bool()> call; // true: NULL came back
        // The complete error log expected after the call, in order. The loaders report all their
        // missing arguments in one call instead of stopping at the first, while the destroy
        // functions return -1 for null without logging.
        std::vector<std::string> entries;
    } cases[] = {
        {"no filter", [&] { return !session_domains_get(sess, nullptr); }, {"Invalid argument: filter"}},
        {"no filter, all", [&] { return !session_all_domains_get(sess, nullptr); }, {"Invalid argument: filter"}},
        {"no session", [&] { return !session_domains_get(nullptr, ""); }, {"Invalid argument: session"}},
        {"filter with a blank", [&] { return !session_domains_get(sess, "a b"); }, {"Invalid argument: filter"}},
        {"filter with a line end", [&] { return !session_all_domains_get(sess, "a\r\nSAVE CONFIG"); },
         {"Invalid argument: filter"}},
        {"loader without anything", [&] { return !domain_list_load(nullptr, nullptr, nullptr); },
         {"Invalid argument: session", "Invalid argument: ctx", "Invalid argument: filter"}},
        {"all loader without anything", [&] { return !all_domain_list_load(nullptr, nullptr, nullptr); },
         {"Invalid argument: session", "Invalid argument: ctx", "Invalid argument: filter"}},
        {"count", [&] { return domain_list_count_get(nullptr) == -1; }, {"Invalid argument: domain_list"}},
        {"all count", [&] { return all_domain_list_count_get(nullptr) == -1; }, {"Invalid argument: all_domain_list"}},
        {"iterator", [&] { return !domain_iterator_begin(nullptr); }, {"Invalid argument: domain_list"}},
        {"all iterator", [&] { return !all_domain_iterator_begin(nullptr); }, {"Invalid argument: all_domain_list"}},
        {"destroy", [&] { return domain_list_destroy(nullptr) == -1 && all_domain_list_destroy(nullptr) == -1; }, {}},
    };
    // The log is cleared per row because the comparison is with the whole log, and entries of an
    // earlier row would break it. A filter with a line end must be refused since the rest of it
    // would reach the server as a second command.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        EXPECT_TRUE(k.call());
        EXPECT_EQ(support::error_messages(), k.entries);
    }
    EXPECT_EQ(c.sent_after_login(), "");
}

// The five name lists of a domain differ only in their commands and types.
struct ChildKind {
    const char *name;
    // The word after LIST in the command, so "ACCOUNTS" gives "LIST ACCOUNTS" and, with a filter,
    // "LIST ACCOUNTS j*".
    const char *word;
    const char *title;
    // Loads the list and returns its names and count; false when NULL.
    std::function<bool(domain *, session *, const char *, std::vector<std::string> &, int &)> load;
};

// Wraps one family of C functions in a std::function of a common type, so that the five kinds can
// share a table. L and It are deduced from the function pointers, which makes the compiler reject
// functions taken from two different families.
template <typename L, typename It>
std::function<bool(domain *, session *, const char *, std::vector<std::string> &, int &)>
loader(L *(*get)(domain *, session *, const char *), int (*destroy)(L *), int (*count)(L *), It *(*begin)(L *),
       int (*has)(It *), int (*next)(It *), const char *(*value)(It *), int (*it_destroy)(It *)) {
    // The pointers are captured by value because the closure outlives this call and its
    // parameters.
    return [=](domain *d, session *s, const char *filter, std::vector<std::string> &out, int &n) {
        L *l = get(d, s, filter);
        // Returns before out and n are written, so after a failure they still hold the values of
        // an earlier load.
        if (!l)
            return false;
        out = walk(l, begin, has, next, value, it_destroy);
        // Both the names and the count must be read before the list is destroyed; the names are
        // already copied into out at this point.
        n = count(l);
        EXPECT_EQ(destroy(l), 0);
        return true;
    };
}

// LongNameListsReadWhole uses entry 0 as the accounts kind, so accounts must remain first.
const ChildKind kChildKinds[] = {
    {"accounts", "ACCOUNTS", "The list of Accounts for this domain:",
     loader(domain_accounts_get, account_list_destroy, account_list_count_get, account_iterator_begin,
            account_iterator_has_value, account_iterator_next, account_iterator_value, account_iterator_destroy)},
    {"mailing lists", "LISTS", "The list of Mail Lists for this domain:",
     loader(domain_maillists_get, maillist_list_destroy, maillist_list_count_get, maillist_iterator_begin,
            maillist_iterator_has_value, maillist_iterator_next, maillist_iterator_value, maillist_iterator_destroy)},
    {"forwarders", "FORWARDERS", "The list of Forwarders for this domain:",
     loader(domain_forwarders_get, forwarder_list_destroy, forwarder_list_count_get, forwarder_iterator_begin,
            forwarder_iterator_has_value, forwarder_iterator_next, forwarder_iterator_value,
            forwarder_iterator_destroy)},
    {"groups", "GROUPS", "The list of groups for this domain:",
     loader(domain_groups_get, group_list_destroy, group_list_count_get, group_iterator_begin,
            group_iterator_has_value, group_iterator_next, group_iterator_value, group_iterator_destroy)},
    {"folder recipients", "FOLDERRCPTS", "The list of Folder Recipients for this domain:",
     loader(domain_folder_rcpts_get, folder_rcpt_list_destroy, folder_rcpt_list_count_get,
            folder_rcpt_iterator_begin, folder_rcpt_iterator_has_value, folder_rcpt_iterator_next,
            folder_rcpt_iterator_value, folder_rcpt_iterator_destroy)},
};

TEST(DomainChildren, NameListsWithAndWithoutFilter) {
    for (const ChildKind &k : kChildKinds) {
        SCOPED_TRACE(k.name);
        std::string word = k.word;
        // Listing has no version gate: forwarders on 5, groups on 4 are listed.
        fake::Script s = with_domain(word == "GROUPS" ? "4.0.0" : "5.0.0");
        // Three listings in one conversation: two names, an empty result for the filter "j*", and
        // a refusal. The filter goes after the word, and an empty filter leaves no trailing blank.
        s.expect("LIST " + word + "\r\n").send(std::string(k.title) + "\r\njdoe\r\nann.lee\r\n" + fake::ok(kDomainPrompt))
            .expect("LIST " + word + " j*\r\n").send(std::string(k.title) + "\r\n" + fake::ok(kDomainPrompt))
            .expect("LIST " + word + "\r\n").send(fake::err("Not now", kDomainPrompt));
        Conversation c(s, true);
        ASSERT_NE(c.d, nullptr);
        std::vector<std::string> got;
        int count = 0;
        ASSERT_TRUE(k.load(c.d, c.s.get(), "", got, count));
        EXPECT_EQ(got, (std::vector<std::string>{"jdoe", "ann.lee"}));
        EXPECT_EQ(count, 2);
        // A title without names is a success, so load returns true, with an empty vector replacing
        // the two earlier names and a count of -1.
        ASSERT_TRUE(k.load(c.d, c.s.get(), "j*", got, count));
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(count, -1);
        // Taken with the domain loaded and the earlier lists already destroyed, so the refused
        // listing that follows has to leave exactly this number of records.
        int alive = tvx_record_count();
        EXPECT_FALSE(k.load(c.d, c.s.get(), "", got, count));
        EXPECT_EQ(tvx_record_count(), alive);
        EXPECT_EQ(c.sent_after_login(), kLoadDomain + "LIST " + word + "\r\nLIST " + word + " j*\r\nLIST " + word + "\r\n");
    }
}

// Long listings: every name comes back whole and in order, whatever its
// length and however the names fill the memory that holds them (names of
// one length that fill it exactly, mixed lengths, one name longer than the
// first piece of memory), and the count follows.
TEST(DomainChildren, LongNameListsReadWhole) {
    std::vector<std::string> even, mixed;
    for (int i = 0; i < 3000; i++)
        even.push_back("u" + std::string(9, 'a' + i % 26) + std::to_string(10000 + i)); // 15 bytes each
    // Name lengths cycle through 1 to 61 letters plus the digits of i. For i = 9, 63 % 61 is 2,
    // which gives three letters "jjj" and the name "jjj9". The digits keep the names distinct, so
    // a lost or swapped name shows up in the comparison.
    for (int i = 0; i < 3000; i++)
        mixed.push_back(std::string(1 + i * 7 % 61, 'a' + i % 26) + std::to_string(i));
    // Placed in the middle so that ordinary names come both before and after the oversized one,
    // making 3001 names in all.
    mixed.insert(mixed.begin() + 1500, std::string(5000, 'z'));
    for (const std::vector<std::string> *want : {&even, &mixed}) {
        std::string reply = "The list of Accounts for this domain:\r\n";
        for (const std::string &name : *want)
            reply += name + "\r\n";
        fake::Script s = with_domain();
        s.expect("LIST ACCOUNTS\r\n").send(reply + fake::ok(kDomainPrompt));
        Conversation c(s, true);
        ASSERT_NE(c.d, nullptr);
        std::vector<std::string> got;
        int count = 0;
        ASSERT_TRUE(kChildKinds[0].load(c.d, c.s.get(), "", got, count));
        EXPECT_EQ(got, *want);
        EXPECT_EQ(count, static_cast<int>(want->size()));
    }
}

// An iterator outlives its list: once the list is destroyed it stands on
// nothing and says so, never reading the freed names.
TEST(DomainChildren, IteratorEndsWithItsList) {
    fake::Script s = with_domain();
    s.expect("LIST ACCOUNTS\r\n")
        .send("The list of Accounts for this domain:\r\njdoe\r\nann.lee\r\n" + fake::ok(kDomainPrompt));
    Conversation c(s, true);
    ASSERT_NE(c.d, nullptr);
    account_list *l = domain_accounts_get(c.d, c.s.get(), "");
    ASSERT_NE(l, nullptr);
    // The iterator has to be taken while the list lives. Reading "jdoe" first proves it stood on a
    // real name before the list went away.
    account_iterator *it = account_iterator_begin(l);
    ASSERT_EQ(account_iterator_has_value(it), 1);
    EXPECT_STREQ(account_iterator_value(it), "jdoe");
    EXPECT_EQ(account_list_destroy(l), 0);
    errors_clear();
    // has_value and value report the end quietly with 0 and null. Each call of next returns -1 and
    // logs an entry, so the two entries expected below come from the two calls of next.
    EXPECT_EQ(account_iterator_has_value(it), 0);
    EXPECT_EQ(account_iterator_value(it), nullptr);
    EXPECT_EQ(account_iterator_next(it), -1);
    EXPECT_EQ(account_iterator_next(it), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: iterator", "Invalid argument: iterator"}));
    // Destroying the list does not release the iterator; its holder still has to, and that
    // succeeds.
    EXPECT_EQ(account_iterator_destroy(it), 0);
}

TEST(DomainChildren, NameListArgumentsAreChecked) {
    fake::Script s = with_domain();
    Conversation c(s, true);
    ASSERT_NE(c.d, nullptr);
    std::vector<std::string> got;
    int count;
    for (const ChildKind &k : kChildKinds) {
        SCOPED_TRACE(k.name);
        errors_clear();
        // Three nulls give three entries in the order session, name, domain. The filter is
        // reported under the label "name" here, unlike in the server's domain lists, where it is
        // "filter".
        EXPECT_FALSE(k.load(nullptr, nullptr, nullptr, got, count));
        EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: session",
                                                                       "Invalid argument: name",
                                                                       "Invalid argument: domain"}));
        errors_clear();
        EXPECT_FALSE(k.load(c.d, c.s.get(), "a b", got, count));
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: name"});
    }
    errors_clear();
    // The message names the list type of the function called, so a few functions from different
    // families are sampled. The destroy call adds no entry, which leaves three entries for four
    // calls.
    EXPECT_EQ(account_list_count_get(nullptr), -1);
    EXPECT_EQ(folder_rcpt_list_count_get(nullptr), -1);
    EXPECT_EQ(group_iterator_begin(nullptr), nullptr);
    EXPECT_EQ(account_list_destroy(nullptr), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: account_list", "Invalid argument: folder_rcpt_list",
                                        "Invalid argument: group_list"}));
    EXPECT_EQ(c.sent_after_login(), kLoadDomain);
}

TEST(DomainChildren, RemovalsSendAtOnceWithinTheirGates) {
    using Remove = int (*)(domain *, session *, const char *);
    // Forwarders can be removed below version 5 and groups from 5 on. The rows sit on both sides
    // of that boundary, with 4.9.9 and 5.0.0 for groups; the other three kinds are tried on 7.4.1
    // alone.
    struct Case {
        const char *name;
        Remove remove;
        const char *version;
        const char *command; // nullptr: refused by the version gate, nothing sent
    } cases[] = {
        {"account", domain_remove_account, "7.4.1", "REMOVE account name jdoe\r\n"},
        {"mailing list", domain_remove_maillist, "7.4.1", "REMOVE list name jdoe\r\n"},
        {"folder recipient", domain_remove_folder_rcpt, "7.4.1", "REMOVE folderRcpt name jdoe\r\n"},
        {"forwarder before 5", domain_remove_forwarder, "4.2.0", "REMOVE forwarder name jdoe\r\n"},
        {"forwarder from 5", domain_remove_forwarder, "5.0.0", nullptr},
        {"group from 5", domain_remove_group, "5.0.0", "REMOVE group name jdoe\r\n"},
        {"group before 5", domain_remove_group, "4.9.9", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script s = with_domain(k.version);
        // The same command is scripted twice, first accepted and then refused, to cover both
        // outcomes in one session. A gated row scripts nothing, as no command may leave the
        // client.
        if (k.command)
            s.expect(k.command).send(fake::ok(kDomainPrompt))
                .expect(k.command).send(fake::err("Object does not exist", kDomainPrompt));
        Conversation c(s, true);
        ASSERT_NE(c.d, nullptr);
        errors_clear();
        EXPECT_EQ(k.remove(c.d, c.s.get(), "jdoe"), k.command ? 0 : -1);
        if (k.command) {
            EXPECT_EQ(k.remove(c.d, c.s.get(), "jdoe"), -1);
            // The server's own text for the refusal is available from the session after the failed
            // call.
            EXPECT_STREQ(session_lastErr(c.s.get()), "Object does not exist");
            EXPECT_EQ(c.sent_after_login(), kLoadDomain + k.command + k.command);
        } else {
            // A version refusal shows itself through the return value of -1 alone; neither an
            // error entry nor a command results from it.
            EXPECT_EQ(errors_count(), 0);
            EXPECT_EQ(c.sent_after_login(), kLoadDomain);
        }
    }
}

TEST(DomainChildren, RemovalArgumentsAreCheckedBeforeSending) {
    fake::Script s = with_domain();
    Conversation c(s, true);
    ASSERT_NE(c.d, nullptr);
    // Long enough to overflow the command buffer of 256: "REMOVE account name " is 20 characters,
    // the name 250 and the line end 2, which makes the 272 in the expected message.
    const std::string long_name(250, 'a');
    struct Case {
        const char *name;
        std::function<int()> call;
        std::vector<std::string> entries;
    } cases[] = {
        {"nothing", [] { return domain_remove_account(nullptr, nullptr, nullptr); },
         {"Invalid argument: domain", "Invalid argument: session", "Invalid argument: account_name"}},
        {"no name", [&] { return domain_remove_maillist(c.d, c.s.get(), nullptr); },
         {"Invalid argument: maillist_name"}},
        {"no domain", [&] { return domain_remove_group(nullptr, c.s.get(), "g"); }, {"Invalid argument: domain"}},
        {"blank", [&] { return domain_remove_folder_rcpt(c.d, c.s.get(), "a b"); },
         {"Invalid argument: folder_rcpt_name"}},
        {"line end", [&] { return domain_remove_account(c.d, c.s.get(), "a\r\nREMOVE account name b"); },
         {"Invalid argument: account_name"}},
        {"quote", [&] { return domain_remove_forwarder(c.d, c.s.get(), "a'b"); },
         {"Invalid argument: forwarder_name"}},
        {"too long", [&] { return domain_remove_account(c.d, c.s.get(), long_name.c_str()); },
         {"Buffer too small 256 and needing 272"}},
    };
    // Blanks, quotes and line ends are refused because the name is placed unquoted in a one-line
    // command, where they would change how the line is read. The message carries the parameter
    // name of the function that was called.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        EXPECT_EQ(k.call(), -1);
        EXPECT_EQ(support::error_messages(), k.entries);
    }
    EXPECT_EQ(c.sent_after_login(), kLoadDomain);
}

// The opening rules the account, mailing list, forwarder, group and folder
// recipient records use.
TEST(DomainChildren, OpeningChainsFollowTheDomainsChain) {
    fake::Script s = with_domain("4.1.0");
    Conversation c(s, true);
    ASSERT_NE(c.d, nullptr);
    // Each pair is the value to put into the command and the name under which it is reported when
    // it is bad. The values fill the %s places in the order of the array.
    tvx_child_value two[] = {{"jdoe", "name"}, {"s3cret", "password"}};
    support::Chain chain(domain_child_chain(c.d, c.s.get(), TVX_NO_GATE, CONTEXT_ACCOUNT,
                                            "ADD ACCOUNT Name %s passwd %s\r\n", two, 2));
    ASSERT_TRUE(chain);
    // The new context is appended to the domain's own chain: the top level without a command, the
    // command that enters the domain, then the formatted command of the child.
    EXPECT_EQ(support::describe(chain.get()),
              (std::vector<std::string>{"1:", "6:" + kEnter, "7:ADD ACCOUNT Name jdoe passwd s3cret\r\n"}));
    EXPECT_STREQ(context_list_last(chain.get())->out_cmd, "COMMIT\r\n");

    // With this name the command needs 17 characters for "ADD ACCOUNT Name ", 240 for the name, 8
    // for " passwd ", 1 for "x" and 2 for the line end: 268, above the 256 available.
    const std::string long_name(240, 'x');
    struct Case {
        const char *name;
        domain *d;
        session *s;
        // The first number is the lowest major version admitted and the second the one from which
        // it is refused, with 0 for no limit. On this 4.1.0 session {5, 0} therefore fails and {0,
        // 5} passes.
        tvx_gate gate;
        tvx_child_value values[2];
        std::vector<std::string> entries;
    } cases[] = {
        {"nothing", nullptr, nullptr, TVX_NO_GATE, {{nullptr, "name"}, {nullptr, "password"}},
         {"Invalid argument: domain", "Invalid argument: session", "Invalid argument: name",
          "Invalid argument: password"}},
        {"blank in a value", c.d, c.s.get(), TVX_NO_GATE, {{"jdoe", "name"}, {"two words", "password"}},
         {"Invalid argument: password"}},
        {"quote in a value", c.d, c.s.get(), TVX_NO_GATE, {{"j\"doe", "name"}, {"x", "password"}},
         {"Invalid argument: name"}},
        {"gate from 5 on a 4", c.d, c.s.get(), tvx_gate{5, 0}, {{"jdoe", "name"}, {"x", "password"}}, {}},
        {"too long", c.d, c.s.get(), TVX_NO_GATE, {{long_name.c_str(), "name"}, {"x", "password"}},
         {"Buffer too small 256 and needing 268"}},
    };
    // A closed gate gives null with an empty log, as with the removals, whereas bad values are
    // named in the log. The row without arguments expects all four complaints from one call.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        EXPECT_EQ(domain_child_chain(k.d, k.s, k.gate, CONTEXT_ACCOUNT, "ADD ACCOUNT Name %s passwd %s\r\n",
                                     k.values, 2),
                  nullptr);
        EXPECT_EQ(support::error_messages(), k.entries);
    }
    // A gate below 5 passes on a 4.
    support::Chain fwd(domain_child_chain(c.d, c.s.get(), tvx_gate{0, 5}, CONTEXT_DOMAIN_OBJECT,
                                          "UPDATE FORWARDER NAME %s\r\n", two, 1));
    // The count of 1 makes the builder use just the first pair of two, matching the single %s in
    // this format.
    ASSERT_TRUE(fwd);
    EXPECT_STREQ(context_list_last(fwd.get())->in_cmd, "UPDATE FORWARDER NAME jdoe\r\n");
    // Building a chain, whether it succeeds or fails, sends nothing; the server has seen no more
    // than the loading of the domain.
    EXPECT_EQ(c.sent_after_login(), kLoadDomain);
}
