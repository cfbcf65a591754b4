// Delegated administration against the stateful model: permission sets, the
// access-control list, administrator users and groups, with the exact bytes
// each operation sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_aacl.h"
#include "session_support.h"
#include "tavrix/aacl.h"
#include "tavrix/admin_group.h"
#include "tavrix/admin_user.h"
#include "tavrix/alive.h"
#include "tavrix/permissions.h"

namespace {

using Names = std::vector<std::string>;

// Lets a unique_ptr release a set that the caller owns. unique_ptr skips its deleter for a null
// pointer, so a failed create does not reach permissions_destroy. A set that a user or group keeps
// must not go in here: permissions_destroy answers -1 for it.
struct SetDeleter {
    void operator()(permissions *p) const { permissions_destroy(p); }
};
using Set = std::unique_ptr<permissions, SetDeleter>;

// The names of a set that have the state (1 granted, -1 denied).
Names with_state(permissions *set, const Names &candidates, int state) {
    // The result keeps the order of the candidates, not the order of the grants, so expected lists
    // below are written in candidate order.
    Names out;
    // The queries answer -1 for a name of the other level, and -1 counts as true in C++. Comparing
    // with exactly 1 keeps such names out.
    for (const std::string &n : candidates)
        if ((state == 1 ? permission_is_granted : permission_is_denied)(set, n.c_str()) == 1)
            out.push_back(n);
    return out;
}

// Drains an iterator from its start and then destroys it, so the caller must not touch the
// iterator afterwards. Passing the functions in lets one loop serve every iterator family of the C
// interface.
template <typename It, typename Has, typename Value, typename Next, typename Destroy>
Names walk(It *it, Has has, Value value, Next next, Destroy destroy) {
    Names out;
    // The value is copied into a std::string before next moves on, so the result does not depend
    // on the iterator's memory. The value function must give a non-null string as long as has is
    // true.
    for (; has(it); next(it))
        out.push_back(value(it));
    destroy(it);
    return out;
}

// The names an iterator family walks over.
#define NAMES(prefix, owner)                                                                                     \
    walk(prefix##_iterator_begin(owner), prefix##_iterator_has_value, prefix##_iterator_value,                  \
         prefix##_iterator_next, prefix##_iterator_destroy)

// Three domain-level names followed by five server-level ones. The same list can be asked of
// either kind of set, since names of the other level answer -1 and drop out of with_state.
const Names kSome = {"createAccounts", "removeAccounts", "manageSharing", "Manage POP3", "Manage POP3 Proxy",
                     "Manage server config", "Activate Any Domain", "Manage Admin ACL"};

TEST(Permissions, QueriesAndChangesByName) {
    // Level 0 makes a domain set and level 1 a server set. The level decides which names the set
    // accepts.
    Set domain(permissions_create(0));
    Set server(permissions_create(1));
    ASSERT_TRUE(domain && server);
    // Changes and queries share one signature, so one table can mix them. A change gives 0 when
    // done, a query gives 1 or 0 for yes or no, and both give -1 for a wrong name or set.
    struct Case {
        const char *what;
        permissions *set;
        int (*call)(permissions *, const char *);
        const char *name;
        int result;
    } cases[] = {
        {"grant, names without regard to case", domain.get(), grant_permission, "CREATEACCOUNTS", 0},
        {"granted", domain.get(), permission_is_granted, "createaccounts", 1},
        {"not denied", domain.get(), permission_is_denied, "createAccounts", 0},
        {"deny", domain.get(), deny_permission, "manageSharing", 0},
        {"denied", domain.get(), permission_is_denied, "managesharing", 1},
        {"untouched is neither", domain.get(), permission_is_uninitted, "removeAccounts", 1},
        {"a server name on a domain set", domain.get(), grant_permission, "Manage POP3", -1},
        {"its query", domain.get(), permission_is_uninitted, "Manage POP3", -1},
        {"a domain name on a server set", server.get(), permission_is_granted, "createAccounts", -1},
        {"a server name with blanks", server.get(), grant_permission, "manage pop3", 0},
        {"unknown name", server.get(), deny_permission, "manageEverything", -1},
        {"missing name", server.get(), permission_is_granted, nullptr, -1},
        {"missing set", nullptr, revoke_permission, "Manage POP3", -1},
        {"revoke", server.get(), revoke_permission, "Manage POP3", 0},
        {"revoked", server.get(), permission_is_uninitted, "Manage POP3", 1},
    };
    // The cases act on the same two sets and build on one another: "granted" needs the grant
    // before it and "revoked" needs the revoke. Their order must stay.
    for (const Case &c : cases)
        EXPECT_EQ(c.call(c.set, c.name), c.result) << c.what;
    // A set made directly with permissions_create belongs to no domain, user or group, so its
    // getters have nothing to return.
    EXPECT_EQ(permissions_domain_get(server.get()), nullptr);
    EXPECT_EQ(permissions_admin_user_name_get(domain.get()), nullptr) << "no owner kind";
    EXPECT_EQ(permissions_destroy(nullptr), -1);
    // The address of a plain int stands for a pointer that is no permission record. It must be
    // refused with -1, not freed.
    int not_a_set = 0;
    EXPECT_EQ(permissions_destroy(&not_a_set), -1);
}

TEST(Permissions, ReadersMatchKnownNamesBlanksIncluded) {
    // field_entry tells whether reading the lists must leave an "Invalid argument: field" entry.
    // In the first case "Manage POP3 Proxy" has to be tried before "Manage POP3", or the shorter
    // name would match and leave "Proxy" behind as an unknown word.
    struct Case {
        const char *what;
        int level;
        std::string allow, deny;
        Names granted, denied;
        bool field_entry;
    } cases[] = {
        {"server names with blanks, longest first", 1, "Manage POP3 Proxy Manage server config\tManage POP3 ",
         "Manage Admin ACL", {"Manage POP3", "Manage POP3 Proxy", "Manage server config"}, {"Manage Admin ACL"}, false},
        {"blanks and tabs around, unknown words passed over", 0, " \t createAccounts  bogus\tremoveAccounts \t",
         "", {"createAccounts", "removeAccounts"}, {}, false},
        {"a name cut short is no name", 1, "Manage serv", "Activate Any DomainX", {}, {}, false},
        {"a name of the other level keeps its value", 0, "Manage POP3 createAccounts", "", {"createAccounts"}, {},
         true},
        {"empty lists", 0, "", "", {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Set set(permissions_create(c.level));
        // Cleared after the set is created, so that an entry found below comes from the two list
        // readers.
        errors_clear();
        // The list readers answer 0 even when they pass over unknown words, so the return value
        // proves little. The states and the error entries checked below are what tell the cases
        // apart.
        EXPECT_EQ(grant_permissions(set.get(), c.allow.c_str()), 0);
        EXPECT_EQ(deny_permissions(set.get(), c.deny.c_str()), 0);
        EXPECT_EQ(with_state(set.get(), kSome, 1), c.granted);
        EXPECT_EQ(with_state(set.get(), kSome, -1), c.denied);
        // Compared both ways: the entry must be there for a known name of the wrong level and must
        // be absent for unknown or shortened words.
        EXPECT_EQ(support::errors_mention("Invalid argument: field"), c.field_entry);
    }
    // Differs from the single-name calls, which answer -1 for a missing set.
    EXPECT_EQ(grant_permissions(nullptr, "createAccounts"), 0);
}

// SHOW replies of an administrator user as the server may shape them.
TEST(AdminUserShow, BlocksAndOddLines) {
    const support::Node aacl_node{CONTEXT_AACL, "ENTER AACL\r\n", "DONE\r\n"};
    // The status line and the prompt that end a successful SHOW reply. The cases put their own
    // body lines in front of it.
    const std::string ok = "+OK: done\r\n<admin-user#> ";
    const std::string server = "Permissions on Server:\r\n";
    const std::string domain = "Permissions on Domain \"example.com\":\r\n";
    struct Case {
        const char *what;
        std::string reply;
        bool loads;
        std::string name, display;
        Names parents, server_granted, domain_granted, domain_denied;
    } cases[] = {
        {"a block without a Deny line keeps its Allow line",
         "User: joe\r\nDisplay name: \r\nParents: \r\n" + domain + "  Allow: (createAccounts )\r\n" + server +
             "  Allow: (Manage POP3 )\r\n" + ok,
         true, "joe", "", {}, {"Manage POP3"}, {"createAccounts"}, {}},
        {"lines outside a block and a second Deny are passed over",
         "Allow: (Manage IMAP)\r\nDeny: (x)\r\nUser: joe\r\nParents: a  b\r\n" + domain +
             "Allow: (manageSharing)\r\nDeny: (createAccounts)\r\nDeny: (manageSharing)\r\n" + ok,
         true, "joe", "<none>", {"a", "b"}, {}, {"manageSharing"}, {"createAccounts"}},
        {"a name with a plus sign", "User: jo+e\r\n" + ok, true, "jo+e", "<none>", {}, {}, {}, {}},
        {"an error status", "-ERR: Admin user 'joe' does not exist\r\n<aacl#> ", false, "", "", {}, {}, {}, {}},
        {"a line out of place", "User: joe\r\nWhat: now\r\n" + ok, false, "", "", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed script replaces the model here, because the replies have odd shapes. After the
        // login it accepts exactly UPDATE and SHOW, and the reply to SHOW is the text of the case.
        fake::Script script;
        script.login().expect("UPDATE admin-user NAME joe\r\n").send(fake::ok("<admin-user#> "))
            .expect("SHOW\r\n").send(c.reply);
        fake::Server fs;
        fs.play(script);
        support::Session s = support::open(fs);
        ASSERT_TRUE(s);
        // Puts the session inside the AACL beforehand, so the loader has just the user's own
        // context to enter and the first command after the login is UPDATE.
        support::place(s.get(), {aacl_node});
        // The path to the user's context: the AACL first, then the user inside it. release() gives
        // the chain up to admin_user_load, so this test does not free it.
        support::Chain chain = support::chain({aacl_node, {CONTEXT_AACL, "UPDATE admin-user NAME joe\r\n", "DONE\r\n"}});
        admin_user *u = admin_user_load(s.get(), chain.release());
        // Covers both outcomes, and the cases that must not load leave the loop body just below,
        // before the null user is read.
        ASSERT_EQ(u != nullptr, c.loads) << ::testing::PrintToString(support::error_messages());
        if (!u)
            continue;
        // Keeps a missing line apart from an empty one. "Display name: " with nothing after it
        // reads back as "", while a reply without that line gives a null pointer.
        auto text = [](const char *t) { return std::string(t ? t : "<none>"); };
        EXPECT_EQ(text(admin_user_name_get(u)), c.name);
        EXPECT_EQ(text(admin_user_display_name_get(u)), c.display);
        EXPECT_EQ(NAMES(admin_user_parent, u), c.parents);
        EXPECT_EQ(with_state(admin_user_get_server_permissions(u), kSome, 1), c.server_granted);
        // With a block for the domain in the reply this returns the user's own set; without one it
        // returns a new set that belongs to the caller. The check on the lists below picks the
        // matching rule for destroying it.
        permissions *d = admin_user_get_domain_permissions(u, "example.com");
        EXPECT_EQ(with_state(d, kSome, 1), c.domain_granted);
        EXPECT_EQ(with_state(d, kSome, -1), c.domain_denied);
        if (!c.domain_granted.empty() || !c.domain_denied.empty())
            EXPECT_EQ(permissions_destroy(d), -1) << "kept by the user";
        else
            EXPECT_EQ(permissions_destroy(d), 0) << "a new set of the caller";
        admin_user_destroy(u);
        // An empty text means that the client kept to the script, with no unexpected or differing
        // command.
        EXPECT_EQ(fs.failure(), "");
    }
}

// A session on the model with the AACL open.
struct Admin : ::testing::Test {
    // Members are destroyed in reverse order, so the session goes before the server and the server
    // before the model it was given a pointer to.
    fake::Model model;
    fake::Server fs;
    support::Session s;
    aacl *a = nullptr;
    // Records that TearDown has to destroy, filled through user() and group().
    std::vector<admin_user *> users;
    std::vector<admin_group *> groups;

    // Prepares the model but does not connect, so a test can still change the version or add
    // principals before it calls open().
    void SetUp() override {
        fake::install_aacl(model);
        fs.set_model(&model);
    }
    void open() {
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        a = session_aacl_get(s.get());
        ASSERT_NE(a, nullptr) << ::testing::PrintToString(support::error_messages());
    }
    // Registers the record before the test has looked at it, so it is released even when a later
    // ASSERT ends the test early. A null result may be registered too, since admin_user_destroy
    // answers -1 for null.
    admin_user *user(admin_user *u) {
        users.push_back(u);
        return u;
    }
    admin_group *group(admin_group *g) {
        groups.push_back(g);
        return g;
    }
    // What the client sent since the last call.
    std::string sent() {
        // Reads the log and then empties it, so two calls in a row never report the same bytes. A
        // bare call to sent() throws away what earlier steps sent.
        std::string r = model.received();
        model.clear_log();
        return r;
    }
    // Runs before the members are destroyed, so the records go while the session still exists.
    // Users and groups go before the AACL they came from. The AACL may still be null, which
    // aacl_destroy answers with -1.
    void TearDown() override {
        for (admin_user *u : users)
            admin_user_destroy(u);
        for (admin_group *g : groups)
            admin_group_destroy(g);
        aacl_destroy(a);
    }
};

TEST_F(Admin, ListsRemovalsAndPurge) {
    open();
    // Opening the AACL reads four listings at once. Domain principals are not among them because
    // that command needs a domain, so their list starts empty.
    EXPECT_EQ(sent(), support::login_bytes +
                          "ENTER AACL\r\nLIST admin-users\r\nLIST admin-groups\r\nLIST server-principals\r\n"
                          "LIST RESOURCES\r\n");
    EXPECT_EQ(NAMES(aacl_admin_users, a), (Names{"admin", "joe"}));
    EXPECT_EQ(NAMES(aacl_admin_groups, a), (Names{"admins", "helpdesk"}));
    EXPECT_EQ(NAMES(aacl_server_principals, a), (Names{"joe", "admins"}));
    EXPECT_EQ(NAMES(aacl_resources, a), (Names{"server", "example.com"}));
    EXPECT_EQ(NAMES(aacl_domain_principals, a), Names{});

    // Reloads replace what a list held.
    EXPECT_EQ(load_resources(a, s.get()), 0);
    // The second load in a row is the point: a reader that appended would now hold "server" and
    // "example.com" twice.
    EXPECT_EQ(load_resources(a, s.get()), 0);
    EXPECT_EQ(load_server_principals(a, s.get()), 0);
    EXPECT_EQ(NAMES(aacl_resources, a), (Names{"server", "example.com"}));
    EXPECT_EQ(NAMES(aacl_server_principals, a), (Names{"joe", "admins"}));
    EXPECT_EQ(load_domain_principals(a, s.get(), "example.com"), 0);
    EXPECT_EQ(NAMES(aacl_domain_principals, a), (Names{"joe", "helpdesk"}));
    // A domain without principals is a success with an empty list, and the names of example.com
    // must be gone.
    EXPECT_EQ(load_domain_principals(a, s.get(), "other.org"), 0);
    EXPECT_EQ(NAMES(aacl_domain_principals, a), Names{});
    sent();

    // Removals act at once; the list follows what the server accepted.
    EXPECT_EQ(aacl_admin_user_remove(a, s.get(), "JOE"), 0);
    // A refusal by the server gives -1 and must leave the list as it was; "admin" is still there
    // at the end.
    EXPECT_EQ(aacl_admin_user_remove(a, s.get(), "nobody"), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Admin user 'nobody' does not exist");
    // With 0 as the last argument the plain command goes out and the server refuses it. With 1 the
    // word "forced" is added and the same removal succeeds.
    EXPECT_EQ(aacl_admin_group_remove(a, s.get(), "admins", 0), -1);
    EXPECT_EQ(aacl_admin_group_remove(a, s.get(), "admins", 1), 0);
    EXPECT_EQ(aacl_purge_resources(a, s.get()), 0);
    EXPECT_EQ(sent(), "REMOVE admin-user name JOE\r\nREMOVE admin-user name nobody\r\n"
                      "REMOVE admin-group name admins\r\nREMOVE admin-group name admins forced\r\nPURGE RESOURCES\r\n");
    EXPECT_EQ(NAMES(aacl_admin_users, a), (Names{"admin"}));
    EXPECT_EQ(NAMES(aacl_admin_groups, a), (Names{"helpdesk"}));
    // Looks at the server's side as well, so a change to the client's list alone would not pass.
    EXPECT_FALSE(model.context("aacl:users").has("joe"));

    // The list holds names, never group records.
    errors_clear();
    // "helpdesk" is in the list at this point, but there is no record to hand out. The error entry
    // names aacl_admin_group_get, the call that loads one.
    EXPECT_EQ(aacl_admin_group_get_by_name(a, "HELPDESK"), nullptr);
    EXPECT_TRUE(support::errors_mention("aacl_admin_group_get"));
    EXPECT_EQ(aacl_admin_group_get_by_name(a, "none"), nullptr);
    EXPECT_EQ(aacl_admin_group_get_by_name(nullptr, "x"), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid argument: ##type"));
}

TEST_F(Admin, ListingFailures) {
    // A version 4 server has no AACL: nothing is sent, no entry.
    model.version = "4.5.2 build 99";
    s = support::open(fs, 1000);
    ASSERT_TRUE(s);
    // Drops the login bytes, so that the empty result below speaks for session_aacl_get alone.
    sent();
    errors_clear();
    EXPECT_EQ(session_aacl_get(s.get()), nullptr);
    EXPECT_EQ(sent(), "");
    // A server without the AACL is no error: null comes back with an empty error list. A missing
    // session also gives null but does leave an entry, so callers can tell the two apart.
    EXPECT_EQ(errors_first(), nullptr);
    EXPECT_EQ(session_aacl_get(nullptr), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid argument: session"));
    model.version = "7.4.1 build 1234";
    // A new session is needed after the version change. The old one had already settled the
    // question, as it answered without sending anything.
    s = support::open(fs, 1000);
    ASSERT_TRUE(s) << ::testing::PrintToString(support::error_messages());

    // A refused listing fails the load.
    model.refuse("LIST RESOURCES", "Not allowed", 1);
    errors_clear();
    // LIST RESOURCES is the last of the four listings, so three have succeeded by now and the load
    // must still fail as a whole.
    EXPECT_EQ(session_aacl_get(s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("CLI command error: : Not allowed"));
    // The refusal was set for one use, so this attempt goes through. It also shows that a failed
    // load is not remembered by the session.
    a = session_aacl_get(s.get());
    ASSERT_NE(a, nullptr);
    sent();

    // The domain-principal list holds what the last call read: nothing after
    // a refusal; a domain that does not fit the command is never sent.
    EXPECT_EQ(load_domain_principals(a, s.get(), "example.com"), 0);
    model.refuse("LIST domain-principals", "No such domain", 1);
    EXPECT_EQ(load_domain_principals(a, s.get(), "gone.org"), -1);
    EXPECT_EQ(NAMES(aacl_domain_principals, a), Names{});
    EXPECT_EQ(load_domain_principals(a, s.get(), "example.com"), 0);
    errors_clear();
    // "LIST domain-principals " takes 23 characters, the domain 1000 and the line end 2, which
    // makes the 1025 of the message, one more than the buffer's 1024.
    EXPECT_EQ(load_domain_principals(a, s.get(), std::string(1000, 'd').c_str()), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small 1024 and needing 1025"));
    EXPECT_EQ(load_domain_principals(a, s.get(), "two words"), -1);
    // A call refused before sending leaves the earlier names in place, whereas a refusal by the
    // server empties the list.
    EXPECT_EQ(NAMES(aacl_domain_principals, a), (Names{"joe", "helpdesk"}));
    EXPECT_EQ(sent(), "LIST domain-principals example.com\r\nLIST domain-principals gone.org\r\n"
                      "LIST domain-principals example.com\r\n");

    // A listing that breaks off keeps the names read before.
    fake::aacl_add(model, "user", "@bob");
    fake::aacl_permission(model, "user", "@bob", "server", "Manage IMAP", "allow");
    // The listing stops at the entry for "@bob". "joe" came before it and stays, while "admins",
    // which was in the list until now, is not reached. The load still reports -1.
    EXPECT_EQ(load_server_principals(a, s.get()), -1);
    EXPECT_EQ(NAMES(aacl_server_principals, a), (Names{"joe"}));
}

TEST_F(Admin, AddGrantTwoDomainPermissionsAndSave) {
    open();
    sent();
    // Adding is followed by a SHOW, so the new record is filled from what the server reports.
    admin_user *u = user(aacl_admin_user_add(a, s.get(), "kim", "pw1"));
    ASSERT_NE(u, nullptr) << ::testing::PrintToString(support::error_messages());
    // The user has no rights on this domain yet, so this is a new set that belongs to the caller
    // until it is saved.
    permissions *set = admin_user_get_domain_permissions(u, "example.com");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(grant_permission(set, "createAccounts"), 0);
    EXPECT_EQ(grant_permission(set, "removeAccounts"), 0);
    // Both marked names travel in one GRANT line. Success clears the marks, which is why the
    // second save has nothing to send, and passes the set to the user.
    EXPECT_EQ(admin_user_permissions_save(set, u, s.get()), 0);
    EXPECT_EQ(admin_user_permissions_save(set, u, s.get()), 0) << "nothing left to send";
    // The new user's context is known by UPDATE from now on: leaving it and
    // coming back never shows the password again.
    EXPECT_EQ(load_resources(a, s.get()), 0);
    EXPECT_EQ(admin_user_display_name_set(u, s.get(), "Kim"), 0);
    EXPECT_EQ(sent(), "ADD admin-user NAME kim PASSWORD pw1\r\nSHOW\r\n"
                      "GRANT permission (createAccounts removeAccounts ) on domain name example.com\r\n"
                      "BACK\r\nLIST RESOURCES\r\nUPDATE admin-user NAME kim\r\nSET description \"Kim\"\r\n");
    // The saved set is the user's now.
    EXPECT_EQ(admin_user_get_domain_permissions(u, "EXAMPLE.COM"), set);
    EXPECT_EQ(permissions_destroy(set), -1);
    EXPECT_EQ(NAMES(aacl_admin_users, a), (Names{"admin", "joe", "kim"}));
    EXPECT_EQ(model.context("aacl:user:kim/domain:example.com").get("removeAccounts"), "allow");
    EXPECT_EQ(model.context("aacl:user:kim").get("password"), "pw1");
    // The password travels in the ADD line, so the error list must not have recorded that command
    // as it was sent.
    EXPECT_FALSE(support::errors_mention("pw1"));

    // Refusals send nothing: a taken name, words that would change the line.
    errors_clear();
    EXPECT_EQ(aacl_admin_user_add(a, s.get(), "joe", "x"), nullptr);
    EXPECT_STREQ(session_lastErr(s.get()), "Principal 'joe' already exists");
    // Drops the bytes of the attempt with the taken name, so the empty check below covers just the
    // three calls that follow.
    sent();
    EXPECT_EQ(aacl_admin_user_add(a, s.get(), "eve", "two words"), nullptr);
    // The line end inside the name would start a second command, so the whole call has to be
    // refused.
    EXPECT_EQ(aacl_admin_user_add(a, s.get(), "eve\r\nREMOVE", "x"), nullptr);
    EXPECT_EQ(aacl_admin_user_add(a, s.get(), "eve", nullptr), nullptr);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(support::errors_mention("two words"));
}

// "changeAccountsPassword" is here because joe does not hold it himself: it is missing from his
// own set and appears among his effective rights.
const Names kUserNames = {"createAccounts", "manageSharing", "Manage POP3", "changeAccountsPassword"};

TEST_F(Admin, LoadedUserMirrorsTheServer) {
    // Added before open(), so it is part of the first SHOW. It puts a name with blanks into a Deny
    // line.
    fake::aacl_permission(model, "user", "joe", "server", "Manage server config", "deny");
    open();
    sent();
    admin_user *u = user(aacl_admin_user_get(a, s.get(), "joe"));
    ASSERT_NE(u, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(sent(), "UPDATE admin-user NAME joe\r\nSHOW\r\n");
    EXPECT_STREQ(admin_user_name_get(u), "joe");
    EXPECT_STREQ(admin_user_display_name_get(u), "Joe Admin");
    EXPECT_EQ(NAMES(admin_user_parent, u), (Names{"helpdesk"}));
    permissions *server = admin_user_get_server_permissions(u);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(with_state(server, kSome, 1), (Names{"Manage POP3"}));
    EXPECT_EQ(permission_is_denied(server, "Manage server config"), 1) << "a name with blanks read back";
    EXPECT_STREQ(permissions_admin_user_name_get(server), "joe");
    // Walked by hand, since this iterator gives two things at each step, the domain's name and its
    // set.
    admin_user_domain_permissions_iterator *it = admin_user_domain_permissions_iterator_begin(u);
    ASSERT_TRUE(admin_user_domain_permissions_iterator_has_value(it));
    EXPECT_STREQ(admin_user_domain_permissions_iterator_domain_name(it), "example.com");
    // The set belongs to the user and not to the iterator, so it can still be saved after the
    // iterator is destroyed.
    permissions *domain = admin_user_domain_permissions_iterator_value(it);
    EXPECT_EQ(with_state(domain, kUserNames, 1), (Names{"createAccounts"}));
    EXPECT_EQ(with_state(domain, kUserNames, -1), (Names{"manageSharing"}));
    // Joe has a single domain block, so stepping past it gives -1 and the name becomes null. The
    // iterator itself still has to be destroyed.
    EXPECT_EQ(admin_user_domain_permissions_iterator_next(it), -1);
    EXPECT_EQ(admin_user_domain_permissions_iterator_domain_name(it), nullptr);
    admin_user_domain_permissions_iterator_destroy(it);
    // Read sets carry no marks: saving sends nothing.
    EXPECT_EQ(admin_user_permissions_save(domain, u, s.get()), 0);
    EXPECT_EQ(sent(), "");

    // Effective rights: the user's and those of the groups above it.
    Set eff(admin_user_get_effective_permissions_on_domain(u, s.get(), "example.com"));
    ASSERT_TRUE(eff);
    EXPECT_EQ(with_state(eff.get(), kUserNames, 1), (Names{"createAccounts", "changeAccountsPassword"}));
    Set eff_server(admin_user_get_effective_permissions_on_server(u, s.get()));
    ASSERT_TRUE(eff_server);
    // Joe's own server set grants only "Manage POP3" of the names in kSome, so this right must
    // come from a group above him.
    EXPECT_EQ(permission_is_granted(eff_server.get(), "Manage Admin ACL"), 1);
    // An effective set is a computed view with no owner to save it to, so the save is refused
    // before anything is sent.
    EXPECT_EQ(admin_user_permissions_save(eff.get(), u, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("The permissions must belong to the admin user!"));
    errors_clear();
    // "SHOW effective-permissions on domain name " has 42 characters; with 220 for the domain and
    // 2 for the line end that makes 264, more than the 255 the buffer holds.
    EXPECT_EQ(admin_user_get_effective_permissions_on_domain(u, s.get(), std::string(220, 'd').c_str()), nullptr);
    EXPECT_TRUE(support::errors_mention("Buffer too small 255 and needing 264"));
    EXPECT_EQ(sent(), "SHOW effective-permissions on domain name example.com\r\nSHOW effective-permissions on server\r\n");

    // A user that does not exist.
    EXPECT_EQ(aacl_admin_user_get(a, s.get(), "nobody"), nullptr);
}

TEST_F(Admin, ImmediateCommandsFollowTheServer) {
    open();
    admin_user *u = user(aacl_admin_user_get(a, s.get(), "joe"));
    ASSERT_NE(u, nullptr);
    sent();
    // An empty bytes field together with -1 means that the client refused the value itself. Bytes
    // together with -1 mean that the server did.
    struct Case {
        const char *what;
        int (*call)(admin_user *, session *, const char *);
        const char *value;
        int result;
        std::string bytes;
    } cases[] = {
        {"display name", admin_user_display_name_set, "Joe the Admin", 0, "SET description \"Joe the Admin\"\r\n"},
        {"display name with a quote", admin_user_display_name_set, "a\"b", -1, ""},
        {"password, quoted", admin_user_password_set, "s3cret word", 0, "SET password \"s3cret word\"\r\n"},
        {"password with a line end", admin_user_password_set, "x\r\nSET name y", -1, ""},
        {"parent group", admin_user_add_parent_group, "admins", 0, "ADD parent-group admins\r\n"},
        {"parent group the server refuses", admin_user_add_parent_group, "nogroup", -1,
         "ADD parent-group nogroup\r\n"},
        {"parent group of two words", admin_user_add_parent_group, "a b", -1, ""},
        {"parent removed, other capitals", admin_user_remove_parent_group, "HELPDESK", 0,
         "REMOVE parent-group name HELPDESK\r\n"},
        {"parent not in the list", admin_user_remove_parent_group, "other", 0, "REMOVE parent-group name other\r\n"},
    };
    // All cases change the same user in order, and the checks after the loop look at the sum of
    // them. Calling sent() in each round keeps the bytes of one case out of the next.
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(u, s.get(), c.value), c.result) << c.what;
        EXPECT_EQ(sent(), c.bytes) << c.what;
    }
    // The value with a quote was refused, so the earlier accepted name must still stand.
    EXPECT_STREQ(admin_user_display_name_get(u), "Joe the Admin");
    // "admins" joined after the server accepted it, "nogroup" did not, and "HELPDESK" took out the
    // entry "helpdesk".
    EXPECT_EQ(NAMES(admin_user_parent, u), (Names{"admins"}));
    EXPECT_EQ(model.context("aacl:user:joe").get("password"), "s3cret word");
    EXPECT_FALSE(support::errors_mention("s3cret"));
    // A user name goes out without quotes, so a blank is refused here although display names and
    // passwords may contain one.
    EXPECT_EQ(admin_user_name_set(u, s.get(), "jo e"), -1);
    EXPECT_EQ(admin_user_name_set(nullptr, s.get(), "x"), -1);
    EXPECT_EQ(sent(), "");
}

TEST_F(Admin, RenameThenAnotherOperation) {
    open();
    admin_user *u = user(aacl_admin_user_get(a, s.get(), "joe"));
    ASSERT_NE(u, nullptr);
    permissions *server = admin_user_get_server_permissions(u);
    // Joe has no block for new.org, so this set belongs to the caller and is outside the user's
    // reach when he is renamed.
    permissions *fresh = admin_user_get_domain_permissions(u, "new.org");
    sent();
    EXPECT_EQ(admin_user_name_set(u, s.get(), "joseph"), 0);
    EXPECT_STREQ(admin_user_name_get(u), "joseph");
    // The rename also updates the owner's name in the sets the user keeps; without that, the save
    // below would be refused.
    EXPECT_STREQ(permissions_admin_user_name_get(server), "joseph");
    // Elsewhere and back: the context is entered by its new name.
    EXPECT_EQ(load_resources(a, s.get()), 0);
    EXPECT_EQ(grant_permission(server, "Manage IMAP"), 0);
    EXPECT_EQ(admin_user_permissions_save(server, u, s.get()), 0);
    EXPECT_EQ(sent(), "SET name joseph\r\nBACK\r\nLIST RESOURCES\r\nUPDATE admin-user NAME joseph\r\n"
                      "GRANT permission (Manage IMAP ) on server\r\n");
    EXPECT_EQ(model.context("aacl:user:joseph/server").get("Manage IMAP"), "allow");
    // A set made before the rename names the old owner: it is refused.
    errors_clear();
    // Changing a set is purely local and works whatever its owner's name is. The owner is compared
    // when the set is saved.
    EXPECT_EQ(grant_permission(fresh, "createAccounts"), 0);
    EXPECT_EQ(admin_user_permissions_save(fresh, u, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("supplied as parameter"));
    // The save was refused, so the set never passed to the user and the caller has to destroy it.
    permissions_destroy(fresh);
    // The server refuses a taken name: nothing changes; a name the context
    // could not be entered by afterwards is refused unsent.
    EXPECT_EQ(admin_user_name_set(u, s.get(), "admin"), -1);
    errors_clear();
    // "SET name " with 240 characters would be a line of 251 bytes. The limit comes from "UPDATE
    // admin-user NAME ", which needs 23 + 240 + 2 = 265 bytes, more than the 256 allowed for
    // entering the context again.
    EXPECT_EQ(admin_user_name_set(u, s.get(), std::string(240, 'n').c_str()), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small 256 and needing 265"));
    EXPECT_STREQ(admin_user_name_get(u), "joseph");
    EXPECT_EQ(sent(), "SET name admin\r\n");
}

TEST_F(Admin, PermissionSaveStagesAndLongLines) {
    open();
    admin_user *u = user(aacl_admin_user_get(a, s.get(), "admin"));
    // Loaded after admin so that the session ends up in joe's context. The first save for admin
    // must therefore begin with BACK and UPDATE.
    admin_user *joe = user(aacl_admin_user_get(a, s.get(), "joe"));
    ASSERT_TRUE(u && joe);
    permissions *server = admin_user_get_server_permissions(u);
    ASSERT_NE(server, nullptr);
    // Forty server-level names: a line far longer than 256 bytes.
    // In record order, as the save sends them.
    const char *forty[] = {
        "Manage POP3", "Manage POP3 Proxy", "Activate Any Domain", "manageConfigOnAnyDomain", "manageFiltersOnAnyDomain", "backupAnyDomain", "restoreAnyDomain",
        "deactivateAnyDomain", "manageAdminLimitsOnAnyDomain", "manageServicesOnAnyDomain",
        "manageCatchAllOnAnyDomain", "manageGroupwareOnAnyDomain", "manageLdapSyncOnAnyDomain",
        "manageDomainAliasesOnAnyDomain", "manageDomainStorageOnAnyDomain", "manageAccountServicesOnAnyDomain",
        "manageAutomaticMigrationOnAnyDomain", "manageFoldersQuotasOnAnyDomain", "managePasswordPolicyOnAnyDomain",
        "manageWebmailLimitsOnAnyDomain", "manageFilteredEmailOnAnyDomain",
        "manageSendReceiveRestrictionsOnAnyDomain", "manageRPOPRestrictionsOnAnyDomain",
        "manageTemporaryAddressesOnAnyDomain", "manageAccountRecoveryOnAnyDomain",
        "managePersonalOrganizerOnAnyDomain", "manageSharingOnAnyDomain", "manageOutlookConnectorOnAnyDomain",
        "manageActiveSyncOnAnyDomain", "manageKasperskyAntiVirusOnAnyDomain", "manageKasperskyAntiSpamOnAnyDomain",
        "manageImageAnalyzerOnAnyDomain", "manageAccountsOnAnyDomain", "createAccountsOnAnyDomain",
        "removeAccountsOnAnyDomain", "manageAccountsNamingOnAnyDomain", "changeAccountsPasswordOnAnyDomain",
        "changeAccountsClassOnAnyDomain", "manageAccountsContactInformationOnAnyDomain",
        "manageAccountsWebmailOptionsOnAnyDomain"};
    // Builds the expected line the way the save writes it: a blank follows each name, the last one
    // included, so it ends in " )".
    std::string grant = "GRANT permission (";
    for (const char *n : forty) {
        ASSERT_EQ(grant_permission(server, n), 0) << n;
        grant += std::string(n) + " ";
    }
    grant += ") on server\r\n";
    // Guards the test itself: if the list were cut down, the long-line case would silently lose
    // its meaning.
    ASSERT_GT(grant.size(), 1000u);
    EXPECT_EQ(deny_permission(server, "Manage Admin ACL"), 0);
    EXPECT_EQ(grant_permission(server, "Manage CLI"), 0);
    // The mark records that the right was touched, not whether it differs from the server's state,
    // so a REVOKE goes out although no grant was ever sent.
    EXPECT_EQ(revoke_permission(server, "Manage CLI"), 0) << "changed and changed back: sent as a revocation";
    sent();

    // A refused GRANT sends nothing after it and keeps every mark.
    model.refuse("GRANT", "Permission denied", 1);
    // A save works in three stages, GRANT, REVOKE and DENY. The refusal hits the first, so the
    // other two must not appear.
    EXPECT_EQ(admin_user_permissions_save(server, u, s.get()), -1);
    EXPECT_EQ(sent(), "BACK\r\nUPDATE admin-user NAME admin\r\n" + grant);
    // The same GRANT goes out again because its marks were kept. BACK and UPDATE are missing this
    // time, since the session is already in admin's context.
    EXPECT_EQ(admin_user_permissions_save(server, u, s.get()), 0);
    EXPECT_EQ(sent(), grant + "REVOKE permission (Manage CLI ) on server\r\n"
                              "DENY permission (Manage Admin ACL ) on server\r\n");
    EXPECT_EQ(model.context("aacl:user:admin/server").get("Manage POP3 Proxy"), "allow");
    EXPECT_EQ(admin_user_permissions_save(server, u, s.get()), 0);
    EXPECT_EQ(sent(), "");

    // A line beyond what the buffer holds is refused whole.
    permissions *huge = admin_user_get_domain_permissions(u, (std::string(5100, 'd') + ".com").c_str());
    // The overlong domain is accepted here, and its length matters only when the line is built.
    // Its 5104 characters alone exceed the 5096 that the buffer holds.
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(grant_permission(huge, "createAccounts"), 0);
    errors_clear();
    EXPECT_EQ(admin_user_permissions_save(huge, u, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small 5096 and needing"));
    EXPECT_EQ(sent(), "");
    // A refused save leaves the ownership with the caller.
    permissions_destroy(huge);

    // Sets of another user, and effective sets, are refused before sending.
    permissions *other = admin_user_get_server_permissions(joe);
    // Leaves a real mark in joe's set, so the silence below comes from the owner check and not
    // from having nothing to save. The set stays joe's and is not destroyed here.
    EXPECT_EQ(grant_permission(other, "Manage IMAP"), 0);
    errors_clear();
    EXPECT_EQ(admin_user_permissions_save(other, u, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("supplied as parameter"));
    EXPECT_EQ(sent(), "");
}

TEST_F(Admin, GroupMembersAndItsOwnRules) {
    // Puts a user into helpdesk, which is itself a member of admins, so the member listing of
    // admins gets a second level.
    fake::aacl_add(model, "user", "deep", "", "helpdesk");
    open();
    sent();
    admin_group *g = group(aacl_admin_group_get(a, s.get(), "admins"));
    ASSERT_NE(g, nullptr) << ::testing::PrintToString(support::error_messages());
    // Loading a group takes one command more than loading a user, because the members come from a
    // listing of their own.
    EXPECT_EQ(sent(), "UPDATE admin-group NAME admins\r\nSHOW\r\nLIST members\r\n");
    EXPECT_STREQ(admin_group_description_get(g), "Full administrators");
    EXPECT_EQ(NAMES(user_members, g), (Names{"admin"})) << "deeper levels are passed over";
    EXPECT_EQ(NAMES(group_members, g), (Names{"helpdesk"}));
    EXPECT_EQ(admin_group_password_set(g, s.get(), "grp"), 0);
    // A group's password is sent without quotes, so a blank is refused, while the same kind of
    // value is quoted and accepted for a user.
    EXPECT_EQ(admin_group_password_set(g, s.get(), "two words"), -1);
    EXPECT_EQ(admin_group_name_set(g, s.get(), "root"), 0);
    EXPECT_STREQ(permissions_group_user_name_get(admin_group_get_server_permissions(g)), "root");
    // Fetched after the rename, so the set carries the name "root". For users, a set made before a
    // rename is refused on saving.
    permissions *set = admin_group_get_domain_permissions(g, "example.com");
    EXPECT_EQ(deny_permission(set, "removeGroups"), 0);
    EXPECT_EQ(admin_group_permissions_save(set, g, s.get()), 0);
    EXPECT_EQ(sent(), "SET password grp\r\nSET name root\r\nDENY permission (removeGroups ) on domain name example.com\r\n");
    // Written out without NAMES, because the macro would pick the _value function, which returns a
    // set here and not a name.
    EXPECT_EQ(walk(admin_group_domain_permissions_iterator_begin(g), admin_group_domain_permissions_iterator_has_value,
                   admin_group_domain_permissions_iterator_domain_name, admin_group_domain_permissions_iterator_next,
                   admin_group_domain_permissions_iterator_destroy),
              (Names{"example.com"}))
        << "a new set joins the group once saved";

    // A user's set is not a group's.
    admin_user *u = user(aacl_admin_user_get(a, s.get(), "admin"));
    ASSERT_NE(u, nullptr);
    errors_clear();
    // The owner's kind is checked as well as its name. The user's set is turned away before a
    // command is built for it.
    EXPECT_EQ(admin_group_permissions_save(admin_user_get_server_permissions(u), g, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("The permissions must belong to the admin group!"));

    // A new group, and the version gate of the loader.
    admin_group *n = group(aacl_admin_group_add(a, s.get(), "night"));
    ASSERT_NE(n, nullptr);
    // The new name appears in the list without another listing being loaded by the test.
    EXPECT_EQ(NAMES(aacl_admin_groups, a), (Names{"admins", "helpdesk", "night"}));
    EXPECT_EQ(NAMES(user_members, n), Names{});
}

TEST_F(Admin, RecordsDieWithTheirOwner) {
    open();
    // Not registered with user(), because the test destroys this record itself and TearDown would
    // destroy it a second time.
    admin_user *u = aacl_admin_user_get(a, s.get(), "joe");
    ASSERT_NE(u, nullptr);
    permissions *server = admin_user_get_server_permissions(u);
    admin_user_parent_iterator *it = admin_user_parent_iterator_begin(u);
    // Asks for the kind of record as well as whether it is alive, which gives the check after the
    // destroy a true state to change from.
    EXPECT_TRUE(tvx_record_alive_as(server, "permissions"));
    EXPECT_EQ(admin_user_destroy(u), 0);
    // The user's sets go with the user, so a pointer taken earlier is dead now and may only be
    // asked about, not used.
    EXPECT_FALSE(tvx_record_alive(server));
    // The iterator outlives its user. It must report that there is no value instead of reading the
    // destroyed list, and the caller still has to release it.
    EXPECT_EQ(admin_user_parent_iterator_has_value(it), 0);
    admin_user_parent_iterator_destroy(it);
    EXPECT_EQ(admin_user_destroy(nullptr), -1);
    // TearDown relies on this answer when a test ends without an open AACL.
    EXPECT_EQ(aacl_destroy(nullptr), -1);
}

} // namespace
