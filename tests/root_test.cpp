// Commands of the top level: exact bytes, the way back to the top, refused
// values (nothing sent), results; and the chains of the entry points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"
#include "protocol/root_impl.h"
#include "session_support.h"

namespace {

using namespace support;

// The error entries belong to no session, and several tests compare the whole list exactly.
// Clearing on both sides keeps entries of one test out of the next, even when an assertion leaves
// a test early.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

using Op = std::function<int(session *)>;

// One exchange of a case: the line the server must receive, with its CR LF, and the bytes it
// answers with. The commands of a case, joined in order, are also the bytes expected on the wire
// after the login.
struct Step {
    std::string command;
    std::string reply;
};

// One operation run from a given place of the CLI. The initialisers are positional, so the order
// of the fields matters. A case that leaves out the last one expects the session to end at the
// top.
struct CommandCase {
    const char *name;
    Op op;
    std::vector<Node> current; // where the CLI stands before
    std::vector<Step> steps;
    int result;
    const char *last_error; // session_lastErr afterwards (NULL: none)
    std::vector<Node> after = {}; // the current chain afterwards
};

// Each case gets its own server and session, since the calls move the session and use up a script.
// The exchange is checked twice, by the script as it plays and by the total of received bytes, so
// a command that is missing, extra or out of order fails the case.
TEST_F(RootTest, CommandsGoBackToTheTopAndSendOneLine) {
    using namespace ctx;
    // One BACK is due for each node of the starting chain: from domain and account the session
    // sends BACK twice, then DISABLE. The quotes differ by command: DISABLE, DELETE and CHANGE put
    // values in single quotes, so a"b passes, while ENABLE uses double quotes, so o'neil passes.
    // Any non-zero flag asks for DONTKEEPCOPY, as 1 and -3 show, and a null second purge value
    // leaves its word out of the line.
    const std::vector<CommandCase> cases = {
        {"disable", [](session *s) { return session_disable_domain(s, "example.com"); }, {},
         {{"DISABLE DOMAIN NAME 'example.com'\r\n", ok()}}, 0, nullptr},
        {"disable from an account", [](session *s) { return session_disable_domain(s, "example.com"); },
         {domain, account},
         {{"BACK\r\n", ok("<domain#> ")}, {"BACK\r\n", ok()}, {"DISABLE DOMAIN NAME 'example.com'\r\n", ok()}}, 0,
         nullptr},
        {"disable refused", [](session *s) { return session_disable_domain(s, "nosuch.org"); }, {},
         {{"DISABLE DOMAIN NAME 'nosuch.org'\r\n", refused("Domain nosuch.org does not exist")}}, -1,
         "Domain nosuch.org does not exist"},
        {"disable a name with a double quote", [](session *s) { return session_disable_domain(s, "a\"b"); }, {},
         {{"DISABLE DOMAIN NAME 'a\"b'\r\n", ok()}}, 0, nullptr},
        {"enable by name", [](session *s) { return session_enable_domain_by_name(s, "example.com"); }, {},
         {{"ENABLE DOMAIN NAME \"example.com\"\r\n", ok()}}, 0, nullptr},
        {"enable a name with a single quote", [](session *s) { return session_enable_domain_by_name(s, "o'neil"); },
         {}, {{"ENABLE DOMAIN NAME \"o'neil\"\r\n", ok()}}, 0, nullptr},
        {"enable by location",
         [](session *s) { return session_enable_domain_by_location(s, "/var/domains/example.com"); }, {server},
         {{"BACK\r\n", ok()}, {"ENABLE DOMAIN DOMAINLOCATION \"/var/domains/example.com\"\r\n", ok()}}, 0, nullptr},
        {"delete keeping a copy", [](session *s) { return session_delete_domain_by_name(s, "example.com", 0); }, {},
         {{"DELETE DOMAIN NAME 'example.com'\r\n", ok()}}, 0, nullptr},
        {"delete without a copy", [](session *s) { return session_delete_domain_by_name(s, "example.com", 1); }, {},
         {{"DELETE DOMAIN NAME 'example.com' DONTKEEPCOPY\r\n", ok()}}, 0, nullptr},
        {"delete by location", [](session *s) { return session_delete_domain_by_location(s, "/d/example.com", 0); },
         {}, {{"DELETE DOMAIN DOMAINLOCATION '/d/example.com'\r\n", ok()}}, 0, nullptr},
        {"delete by location without a copy",
         [](session *s) { return session_delete_domain_by_location(s, "/d/example.com", -3); }, {},
         {{"DELETE DOMAIN DOMAINLOCATION '/d/example.com' DONTKEEPCOPY\r\n", ok()}}, 0, nullptr},
        {"administrator password", [](session *s) { return set_admin_password(s, "old pw", "new\"pw"); }, {},
         {{"CHANGE password oldPassword 'old pw' newPassword 'new\"pw'\r\n", ok()}}, 0, nullptr},
        {"administrator password refused", [](session *s) { return set_admin_password(s, "wrong", "new"); }, {},
         {{"CHANGE password oldPassword 'wrong' newPassword 'new'\r\n", refused("Old password is invalid")}}, -1,
         "Old password is invalid"},
        // A missing password fails after the CLI went back to the top level.
        {"administrator password missing", [](session *s) { return set_admin_password(s, "old", nullptr); },
         {server}, {{"BACK\r\n", ok()}}, -1, nullptr},
        {"purge account folders", [](session *s) { return session_purge_account_folders(s, "Trash", "30"); }, {},
         {{"PURGE account folders Trash 30\r\n", ok()}}, 0, nullptr},
        {"purge account folders alone",
         [](session *s) { return session_purge_account_folders(s, "Trash", nullptr); }, {},
         {{"PURGE account folders Trash\r\n", ok()}}, 0, nullptr},
        {"purge public folders", [](session *s) { return session_purge_public_folders(s, "Spam", "7"); }, {},
         {{"PURGE public folders Spam 7\r\n", ok()}}, 0, nullptr},
        // An even run of backslashes leaves the closing quote alone.
        {"name ending in two backslashes", [](session *s) { return session_disable_domain(s, "x\\\\"); }, {},
         {{"DISABLE DOMAIN NAME 'x\\\\'\r\n", ok()}}, 0, nullptr},
        {"purge public folders alone", [](session *s) { return session_purge_public_folders(s, "Spam", nullptr); },
         {}, {{"PURGE public folders Spam\r\n", ok()}}, 0, nullptr},
        {"save at the top", [](session *s) { return session_save_config(s); }, {},
         {{"SAVE CONFIG\r\n", ok()}}, 0, nullptr},
        {"save from a service", [](session *s) { return session_save_config(s); }, {server, pop3},
         {{"BACK\r\n", ok("<server#> ")}, {"BACK\r\n", ok()}, {"SAVE CONFIG\r\n", ok()}}, 0, nullptr},
        // When the CLI cannot get back to the top, the command is not sent.
        {"the way back refused", [](session *s) { return session_save_config(s); }, {server, pop3},
         {{"BACK\r\n", refused("Cannot leave", "<pop3#> ")}}, -1, "Cannot leave", {server, pop3}},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        fake::Server server;
        fake::Script script;
        script.login();
        // The server records the login as well, so the expected bytes begin with it.
        std::string sent = login_bytes;
        // The script and the expected bytes come from the same steps, so a case states each
        // command once and the two checks cannot disagree about it.
        for (const Step &st : c.steps) {
            script.expect(st.command).send(st.reply);
            sent += st.command;
        }
        // The script has to be in place before the session opens, because its first part is the
        // login that opening performs.
        server.play(script);
        Session s = open(server);
        ASSERT_NE(s, nullptr);
        // This sets the current chain on the client side alone and sends nothing: the enter
        // commands of these contexts appear neither in the script nor in the expected bytes.
        place(s.get(), c.current);
        EXPECT_EQ(c.op(s.get()), c.result);
        if (c.last_error) {
            EXPECT_STREQ(session_lastErr(s.get()), c.last_error);
        } else {
            // No server error does not mean success. With the new password missing the result is
            // -1, yet the server only saw a BACK and accepted it, so there is no refusal of its
            // own to report.
            EXPECT_EQ(session_lastErr(s.get()), nullptr);
        }
        // Compared while the session still exists, as text, so a mismatch shows both chains. Only
        // the case whose BACK is refused ends elsewhere than at the top: it must still stand in
        // server and pop3, or the next command would be sent in the wrong context.
        EXPECT_EQ(describe(s->current_context), describe(c.after));
        // The passwords 'old pw' and 'new"pw' carry the marker "pw", which no expected message
        // contains, so finding it would mean that a password reached the error entries.
        EXPECT_FALSE(errors_mention("pw"));
        // The session is closed before the totals are read, so the comparison takes in the closing
        // too, which adds no bytes to the expected text.
        s.reset();
        server.wait_done(2000);
        EXPECT_EQ(server.failure(), "");
        EXPECT_EQ(server.received(), sent);
    }
}

// One call that must fail on its arguments alone. The cases about a missing session ignore the
// open one they are handed and pass null instead.
struct RefusalCase {
    const char *name;
    std::function<int(session *)> op; // given the open session
    // The complete list, in the order recorded. The arguments are checked to the end rather than
    // up to the first bad one: a null session with a null name gives two entries, session first.
    std::vector<std::string> entries;
};

// All cases share one session, which is possible only because none of them may send or move
// anything. A single case that did would show in the checks behind the loop.
TEST_F(RootTest, RefusedValuesSendNothing) {
    // A value may not hold what would end it on the command line. Put between single quotes, x'
    // DONTKEEPCOPY ' would close the name early and add a keyword, and x, CR LF, SAVE CONFIG would
    // become two commands. The forbidden quote is the one the command itself uses, so a"b is
    // refused by ENABLE here but accepted by DISABLE in the table above. The purge values stand
    // without quotes, so a blank or a tab is refused there as well.
    const std::vector<RefusalCase> cases = {
        {"no session", [](session *) { return session_disable_domain(nullptr, "example.com"); },
         {"Invalid argument: session"}},
        {"no name", [](session *s) { return session_disable_domain(s, nullptr); }, {"Invalid argument: name"}},
        {"nothing at all", [](session *) { return session_disable_domain(nullptr, nullptr); },
         {"Invalid argument: session", "Invalid argument: name"}},
        {"quote closing the name", [](session *s) { return session_disable_domain(s, "x' DONTKEEPCOPY '"); },
         {"Invalid argument: name"}},
        {"line end in the name", [](session *s) { return session_disable_domain(s, "x\r\nSAVE CONFIG"); },
         {"Invalid argument: name"}},
        {"bare LF in the name", [](session *s) { return session_disable_domain(s, "x\nY"); },
         {"Invalid argument: name"}},
        {"double quote in enable", [](session *s) { return session_enable_domain_by_name(s, "a\"b"); },
         {"Invalid argument: name"}},
        {"enable without name", [](session *s) { return session_enable_domain_by_name(s, nullptr); },
         {"Invalid argument: name"}},
        {"double quote in a location", [](session *s) { return session_enable_domain_by_location(s, "/d/\"x"); },
         {"Invalid argument: path"}},
        {"location missing", [](session *s) { return session_enable_domain_by_location(s, nullptr); },
         {"Invalid argument: path"}},
        {"quote in delete", [](session *s) { return session_delete_domain_by_name(s, "a'b", 1); },
         {"Invalid argument: name"}},
        {"line end in delete by location",
         [](session *s) { return session_delete_domain_by_location(s, "/d/x\r", 0); }, {"Invalid argument: path"}},
        {"delete by location without session",
         [](session *) { return session_delete_domain_by_location(nullptr, nullptr, 0); },
         {"Invalid argument: session", "Invalid argument: path"}},
        {"password without session", [](session *) { return set_admin_password(nullptr, "old", "new"); },
         {"Invalid argument: session"}},
        {"quote in the old password", [](session *s) { return set_admin_password(s, "o'pw", "npw"); },
         {"Invalid argument: old_password"}},
        {"line end in the new password", [](session *s) { return set_admin_password(s, "opw", "n\r\npw"); },
         {"Invalid argument: new_password"}},
        {"purge without folders", [](session *s) { return session_purge_account_folders(s, nullptr, "x"); },
         {"Invalid argument: folders"}},
        {"line end in the folders",
         [](session *s) { return session_purge_account_folders(s, "Trash\r\nSAVE CONFIG", nullptr); },
         {"Invalid argument: folders"}},
        {"line end in the second value", [](session *s) { return session_purge_public_folders(s, "Trash", "1\n"); },
         {"Invalid argument: more"}},
        // The purges' values are one word each, at the top as in the account.
        {"blank in the public folders", [](session *s) { return session_purge_public_folders(s, "Spam 1", nullptr); },
         {"Invalid argument: folders"}},
        {"blank in the second value", [](session *s) { return session_purge_public_folders(s, "Spam", "7 days"); },
         {"Invalid argument: more"}},
        {"tab in the account folders", [](session *s) { return session_purge_account_folders(s, "Trash\tx", "1"); },
         {"Invalid argument: folders"}},
        // A value ending in an odd run of backslashes would escape its
        // closing quote on a CLI that honours \' and \".
        {"name ending in a backslash", [](session *s) { return session_disable_domain(s, "C:\\"); },
         {"Invalid argument: name"}},
        {"location ending in three backslashes",
         [](session *s) { return session_enable_domain_by_location(s, "/d/x\\\\\\"); }, {"Invalid argument: path"}},
        {"old password ending in a backslash", [](session *s) { return set_admin_password(s, "opw\\", "npw"); },
         {"Invalid argument: old_password"}},
        {"public purge without session", [](session *) { return session_purge_public_folders(nullptr, nullptr, nullptr); },
         {"Invalid argument: session", "Invalid argument: folders"}},
        {"save without session", [](session *) { return session_save_config(nullptr); },
         {"Invalid argument: session"}},
    };
    fake::Server server;
    // The script ends with the login, so the server expects no command from any of the cases.
    server.play(fake::Script().login());
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    // Two levels below the top, a call that went back before checking its values would send BACK
    // and shorten the current chain, and both would be noticed. At the top such a mistake would
    // leave no trace.
    place(s.get(), {ctx::domain, ctx::account});
    for (const RefusalCase &c : cases) {
        // Each case compares the full list, so entries of the case before it must be gone.
        errors_clear();
        EXPECT_EQ(c.op(s.get()), -1) << c.name;
        EXPECT_EQ(error_messages(), c.entries) << c.name;
        // The entries name the argument and not its value: the refused passwords, such as o'pw and
        // opw with a backslash, contain "pw", while old_password and new_password do not.
        EXPECT_FALSE(errors_mention("pw")) << c.name;
    }
    // Not even the way back to the top was taken.
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{ctx::domain, ctx::account}));
    s.reset();
    server.wait_done(2000);
    // One comparison covers the whole table, as everything sent since the session opened would be
    // in these bytes.
    EXPECT_EQ(server.received(), login_bytes);
}

// A closed session is refused like a null one, with the same entry, by commands and by chain
// builders alike.
TEST_F(RootTest, ClosedSessionIsRefused) {
    fake::Server server;
    server.play(fake::Script().login());
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    // Closing does not free the object: the smart pointer still owns it, and the calls below still
    // read it to find out that it is closed.
    session_close(s.get());
    // Cleared after the close, so that only the three calls below are counted.
    errors_clear();
    EXPECT_EQ(session_save_config(s.get()), -1);
    EXPECT_EQ(session_disable_domain(s.get(), "example.com"), -1);
    EXPECT_EQ(root_chain_update_domain(s.get(), "example.com"), nullptr);
    // One entry from each of the three calls, and none about the name, which is valid.
    EXPECT_EQ(error_messages(), std::vector<std::string>(3, "Invalid argument: session"));
}

// "kind:enter|leave" of every node.
std::vector<std::string> nodes_of(const context_list *c) {
    // A null command is printed as <null> to tell it from an empty one: the root, with two empty
    // commands, gives "1:|". A node with parent_commit set ends in " pc", which no chain expected
    // below has, so a flag set by mistake fails the comparison. A null list gives an empty result.
    std::vector<std::string> out;
    for (; c; c = c->next)
        out.push_back(std::to_string(int(c->kind)) + ":" + (c->in_cmd ? c->in_cmd : "<null>") + "|" +
                      (c->out_cmd ? c->out_cmd : "<null>") + (c->parent_commit ? " pc" : ""));
    return out;
}

// The builders only prepare a chain of nodes with their enter and leave commands. Whether the
// server would accept them is not asked here, which is why one session that has merely logged in
// serves every case.
TEST_F(RootTest, EntryPointChains) {
    // Long enough to overflow the command buffer: UPDATE DOMAIN NAME and the opening quote take 20
    // characters, the name 240, the closing quote with CR LF 3, which makes the 263 in the
    // expected message against a buffer of 256. The lambda below refers to this string, so it has
    // to outlive the table.
    const std::string name240(240, 'n');
    struct Case {
        const char *name;
        std::function<context_list *(session *)> build;
        int major;                     // the server's major version for the call
        std::vector<std::string> tail; // the nodes after the root; empty with `refused`
        // Kept apart from an empty tail, because an empty tail is also a valid result: the chain
        // for the domain lists is the root alone.
        bool refused;
        std::vector<std::string> entries;
    };
    // The leave command belongs to the context: COMMIT for the server and the domains, BACK for
    // the migration, DONE for aacl. The aacl chain depends on the version: major 5 gets it, major
    // 4 gets null without any error entry, so a caller cannot count on an entry there. With
    // everything missing, create domain reports the path before the name, although the command has
    // them the other way round.
    const std::vector<Case> cases = {
        {"server", root_chain_config_server, 7, {"5:CONFIG SERVER\r\n|COMMIT\r\n"}, false, {}},
        {"update domain", [](session *s) { return root_chain_update_domain(s, "example.com"); }, 7,
         {"6:UPDATE DOMAIN NAME 'example.com'\r\n|COMMIT\r\n"}, false, {}},
        {"edit by name", [](session *s) { return root_chain_edit_domain_by_name(s, "example.com"); }, 7,
         {"3:EDIT DOMAIN NAME 'example.com'\r\n|COMMIT\r\n"}, false, {}},
        {"edit by location", [](session *s) { return root_chain_edit_domain_by_location(s, "/d/example.com"); }, 7,
         {"3:EDIT DOMAIN DOMAINLOCATION '/d/example.com'\r\n|COMMIT\r\n"}, false, {}},
        {"create domain", [](session *s) { return root_chain_create_domain(s, "a.org", "/d/a.org", "pm pw"); }, 7,
         {"2:CREATE DOMAIN NAME 'a.org' DOMAINLOCATION '/d/a.org' POSTMASTERPASSWD 'pm pw'\r\n|COMMIT\r\n"}, false,
         {}},
        {"create subdomain", [](session *s) { return root_chain_create_subdomain(s, "mail", "a.org", "pm pw"); }, 7,
         {"4:CREATE SUBDOMAIN PREFIX 'mail' PARENTDOMAIN 'a.org' POSTMASTERPASSWD 'pm pw'\r\n|COMMIT\r\n"}, false,
         {}},
        {"migration", root_chain_imap_migration, 4, {"47:ENTER MIGRATION\r\n|BACK\r\n"}, false, {}},
        {"aacl", root_chain_aacl, 5, {"51:ENTER AACL\r\n|DONE\r\n"}, false, {}},
        {"aacl on an older server", root_chain_aacl, 4, {}, true, {}},
        {"domain lists", root_chain_domains, 7, {}, false, {}},
        {"name too long", [&](session *s) { return root_chain_update_domain(s, name240.c_str()); }, 7, {}, true,
         {"Buffer too small 256 and needing 263"}},
        {"quote in the name", [](session *s) { return root_chain_update_domain(s, "a'b"); }, 7, {}, true,
         {"Invalid argument: name"}},
        {"line end in the location", [](session *s) { return root_chain_edit_domain_by_location(s, "/d\r\n"); }, 7,
         {}, true, {"Invalid argument: path"}},
        {"no name", [](session *s) { return root_chain_edit_domain_by_name(s, nullptr); }, 7, {}, true,
         {"Invalid argument: name"}},
        {"create without path", [](session *s) { return root_chain_create_domain(s, "a.org", nullptr, "pm"); }, 7,
         {}, true, {"Invalid argument: path"}},
        {"create without anything", [](session *) { return root_chain_create_domain(nullptr, nullptr, nullptr, nullptr); },
         7, {}, true,
         {"Invalid argument: session", "Invalid argument: path", "Invalid argument: name",
          "Invalid argument: postmaster_passwd"}},
        {"quote in the postmaster password",
         [](session *s) { return root_chain_create_domain(s, "a.org", "/d", "p'w"); }, 7, {}, true,
         {"Invalid argument: postmaster_passwd"}},
        {"subdomain without anything",
         [](session *) { return root_chain_create_subdomain(nullptr, nullptr, nullptr, nullptr); }, 7, {}, true,
         {"Invalid argument: session", "Invalid argument: prefix", "Invalid argument: parent",
          "Invalid argument: postmaster_passwd"}},
        {"no session", [](session *) { return root_chain_aacl(nullptr); }, 7, {}, true, {"Invalid argument: session"}},
    };
    fake::Server server;
    server.play(fake::Script().login());
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        // Overwrites the version learnt at the login, so both sides of a version limit can be
        // tried on one connection. Every case sets it, so none inherits the value of the one
        // before.
        s->major = c.major;
        // The caller owns the list that a builder returns. The wrapper releases it at the end of
        // the round, also when a refused case leaves through continue, and is empty when the
        // builder returned null.
        Chain built(c.build(s.get()));
        EXPECT_EQ(error_messages(), c.entries);
        EXPECT_FALSE(errors_mention("pm")); // nor the postmaster password
        // Needed besides the check for "pm", because the password p'w of the quote case does not
        // contain that marker.
        EXPECT_FALSE(errors_mention("p'w"));
        if (c.refused) {
            EXPECT_FALSE(built);
            continue;
        }
        ASSERT_TRUE(built);
        // Every accepted chain starts with the root node, of kind 1 with two empty commands, so
        // the table lists only what follows it.
        std::vector<std::string> expected = {"1:|"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(nodes_of(built.get()), expected);
        EXPECT_NE(built.get(), s->root_context); // a copy the loader may keep
    }
    s.reset();
    server.wait_done(2000);
    EXPECT_EQ(server.received(), login_bytes); // building a chain sends nothing
}

// A whole round against the stateful CLI: the chains of the entry points
// lead where the server expects, the top-level commands find their way back
// and change the server's state.
TEST_F(RootTest, RoundAgainstTheModel) {
    // Declared before the server and the session, so it is destroyed after both. The server is
    // handed its address and consults it for as long as it answers.
    fake::Model model;
    model.add_domain("example.com", "/d/example.com");
    fake::Server server;
    server.set_model(&model);
    // A refused login yields no session, and the server must then still take the next connection.
    EXPECT_EQ(open(server, 2000, "admin", "wrong"), nullptr);
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(version_major(s.get()), 7);
    using Log = std::vector<std::string>;

    // Into an account of the domain, then disable the domain from there.
    model.clear_log();
    // This chain serves as the base of two longer ones, the account here and the password rules
    // further down. Extending it must therefore leave it whole and owned by this variable, with
    // the longer chains released on their own.
    Chain domain(root_chain_update_domain(s.get(), "example.com"));
    ASSERT_TRUE(domain);
    Chain account(context_list_create_chain(domain.get(), CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME jdoe\r\n", "COMMIT\r\n"));
    // Moves the session from the top into the account by sending the enter command of each node,
    // outermost first.
    EXPECT_EQ(session_context_ensure(s.get(), account.get()), 0);
    EXPECT_EQ(session_disable_domain(s.get(), "example.com"), 0);
    EXPECT_FALSE(model.domain_enabled("example.com"));
    // The disable before it already left the session at the top, so no BACK precedes this command
    // in the log.
    EXPECT_EQ(session_enable_domain_by_location(s.get(), "/d/example.com"), 0);
    EXPECT_TRUE(model.domain_enabled("example.com"));
    // The log holds the lines without their CR LF. The two BACK lines come from the disable, which
    // leaves the account and then the domain before it sends its own command.
    EXPECT_EQ(model.log(), (Log{"UPDATE DOMAIN NAME 'example.com'", "UPDATE ACCOUNT NAME jdoe", "BACK", "BACK",
                                "DISABLE DOMAIN NAME 'example.com'",
                                "ENABLE DOMAIN DOMAINLOCATION \"/d/example.com\""}));

    // Password rules commit together with their domain.
    model.clear_log();
    Chain rules(context_list_create_chain(domain.get(), CONTEXT_SPE, "CONFIG SPE\r\n", "DONE\r\n"));
    // The session is at the top again, so the domain is entered anew before its rules.
    EXPECT_EQ(session_context_ensure(s.get(), rules.get()), 0);
    // Finalizing leaves by the nodes' own leave commands, DONE and then COMMIT, where the disable
    // above left its contexts with BACK. The rules take effect only through the COMMIT of the
    // domain, so stopping after DONE would not be enough.
    EXPECT_EQ(session_context_finalize(s.get(), rules.get(), 0), 0);
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{}));
    EXPECT_EQ(model.log(), (Log{"UPDATE DOMAIN NAME 'example.com'", "CONFIG SPE", "DONE", "COMMIT"}));

    // A domain the server does not know: the enter command is refused.
    Chain unknown(root_chain_update_domain(s.get(), "nosuch.org"));
    // Building the chain succeeded, since that asks the server nothing. The unknown name comes to
    // light only when the enter command is sent, and the session must then stay where it was, at
    // the top.
    EXPECT_EQ(session_context_ensure(s.get(), unknown.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Domain 'nosuch.org' does not exist");
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{}));

    // Creating a domain takes the commit of its creation context.
    Chain created(root_chain_create_domain(s.get(), "new.org", "/d/new.org", "pm"));
    EXPECT_EQ(session_context_ensure(s.get(), created.get()), 0);
    // CREATE DOMAIN was accepted, but it only opened the creation context: the domain exists once
    // the COMMIT has been sent, which finalizing does next.
    EXPECT_FALSE(model.has_domain("new.org"));
    EXPECT_EQ(session_context_finalize(s.get(), created.get(), 0), 0);
    EXPECT_TRUE(model.has_domain("new.org"));
    EXPECT_EQ(session_delete_domain_by_name(s.get(), "new.org", 1), 0);
    EXPECT_FALSE(model.has_domain("new.org"));

    // The refused change must leave the password as it was, or the next call, which gives "secret"
    // as the old one, would fail too.
    EXPECT_EQ(set_admin_password(s.get(), "bad", "n3w"), -1);
    EXPECT_EQ(set_admin_password(s.get(), "secret", "n3w"), 0);
    EXPECT_EQ(model.password, "n3w");
    EXPECT_EQ(session_purge_account_folders(s.get(), "Trash", nullptr), 0);
    EXPECT_EQ(session_save_config(s.get()), 0);
    // Exactly one: none of the earlier commands, the commits included, may save the configuration
    // on its own.
    EXPECT_EQ(model.saves(), 1);
}

} // namespace
