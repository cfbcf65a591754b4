// Moving the CLI between contexts: for a current chain and a target (or a
// finalize result), the exact commands sent, the result and the current
// chain afterwards, with refusals, silence and broken connections.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session_support.h"

namespace {

using namespace support;

// One command the client must send and the server's answer (empty: the
// server stays silent).
struct Step {
    // The full line with its line end, since it is also added to the bytes the server must have
    // received.
    std::string command;
    std::string reply;
};

struct MoveCase {
    const char *name;
    std::vector<Node> current;  // where the CLI stands before
    std::vector<Step> steps;
    // What the operation under test must return, which for a finalize is not the same as the
    // outcome handed to it.
    int result;
    std::vector<Node> after;    // the current chain afterwards
    // Left empty, the recorded entries are not checked.
    std::string entry = "";     // an entry that must have been recorded
    // How long the client waits for a reply. Cases with a silent server lower it to 150 so that
    // they do not sit out the full two seconds.
    int timeout_ms = 2000;
};

class ContextMoveTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }

    // Plays one case against a server of its own: the steps become the script and, at the same
    // time, the byte sequence expected from the client. The operation runs on a session whose
    // current chain has been set by hand.
    void run(const MoveCase &c, const std::function<int(session *)> &op) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per table row, so entries of the previous case have to be
        // dropped here.
        errors_clear();
        fake::Server server;
        fake::Script script;
        script.login();
        // The server's record begins with the login, so the expected bytes must too.
        std::string sent = login_bytes;
        for (const Step &st : c.steps) {
            script.expect(st.command);
            if (!st.reply.empty())
                script.send(st.reply);
            sent += st.command;
        }
        server.play(script);
        Session s = open(server, c.timeout_ms);
        // A failed assertion leaves only this function; the caller's loop goes on with the next
        // case.
        ASSERT_NE(s, nullptr);
        // This sets the chain without a command, as the expected bytes hold nothing for it.
        place(s.get(), c.current);
        EXPECT_EQ(op(s.get()), c.result);
        EXPECT_EQ(describe(s->current_context), describe(c.after));
        // Moves work on the current chain; the session's root chain must still be the bare root
        // afterwards.
        EXPECT_EQ(describe(s->root_context), describe(std::vector<Node>{}));
        if (!c.entry.empty()) {
            EXPECT_TRUE(errors_mention(c.entry)) << c.entry;
        }
        // The session is closed before the comparison, so bytes sent while closing would count as
        // well.
        s.reset();
        server.wait_done(3000);
        EXPECT_EQ(server.failure(), "");
        EXPECT_EQ(server.received(), sent);
    }
};

// A node whose enter command is `prefix` followed by filler up to `length`
// characters and the line end.
Node long_node(context kind, char differing, size_t at, size_t length) {
    // The opening text has 20 characters, and the closing quote and line end 3, so length covers
    // the whole command: 300 gives 277 filler characters. The index must fall within the filler,
    // from 20 to length - 4, or it would damage the command's frame.
    std::string cmd = "UPDATE DOMAIN NAME '" + std::string(length - 20 - 3, 'd') + "'\r\n";
    cmd[at] = differing;
    return Node{kind, cmd, "COMMIT\r\n"};
}

// The expected path keeps the outer nodes both chains share, sends BACK for each current node
// below them, then enters the remaining target nodes from the outside in. From pop3 to imap the
// server node is shared, so one BACK and one CONFIG IMAP do. From the account to the server
// nothing is shared, so two BACKs come first.
TEST_F(ContextMoveTest, EnsureSendsTheFewestCommands) {
    using namespace ctx;
    // These two nodes have equal commands and differ in kind alone, which is enough to make them
    // different places.
    const Node queue{CONTEXT_QUEUE, "ENTER QUEUE\r\n", "BACK\r\n"};
    const Node queue_cmd{CONTEXT_QUEUE_COMMAND, "ENTER QUEUE\r\n", "BACK\r\n"};
    struct EnsureCase {
        MoveCase move;
        std::vector<Node> target;
    };
    // After a failure the chain must show how far the CLI really got: a node goes only when its
    // BACK is accepted and comes only when its enter command is. With the long names, index 256 is
    // the 257th character and is ignored, while index 255 is the last one compared. There the BACK
    // is sent, but the enter command of 300 characters fails on the client's side, which leaves
    // the top level.
    const std::vector<EnsureCase> cases = {
        {{"already there", {server, pop3}, {}, 0, {server, pop3}}, {server, pop3}},
        {{"top level to pop3",
          {},
          {{"CONFIG SERVER\r\n", ok("<server#> ")}, {"CONFIG POP3\r\n", ok("<pop3#> ")}},
          0,
          {server, pop3}},
         {server, pop3}},
        {{"pop3 to imap",
          {server, pop3},
          {{"BACK\r\n", ok("<server#> ")}, {"CONFIG IMAP\r\n", ok("<imap#> ")}},
          0,
          {server, imap}},
         {server, imap}},
        {{"account to server",
          {domain, account},
          {{"BACK\r\n", ok("<domain#> ")}, {"BACK\r\n", ok()}, {"CONFIG SERVER\r\n", ok("<server#> ")}},
          0,
          {server}},
         {server}},
        {{"back to the top",
          {server, pop3, access_control},
          {{"BACK\r\n", ok("<pop3#> ")}, {"BACK\r\n", ok("<server#> ")}, {"BACK\r\n", ok()}},
          0,
          {}},
         {}},
        {{"deeper below a shared context",
          {server},
          {{"CONFIG POP3\r\n", ok("<pop3#> ")}, {"CONFIG AccessControl\r\n", ok("<accesscontrol#> ")}},
          0,
          {server, pop3, access_control}},
         {server, pop3, access_control}},
        // Only the first 256 characters of an enter command count.
        {{"same place past 256 characters",
          {long_node(CONTEXT_DOMAIN, 'x', 256, 300)},
          {},
          0,
          {long_node(CONTEXT_DOMAIN, 'x', 256, 300)}},
         {long_node(CONTEXT_DOMAIN, 'y', 256, 300)}},
        {{"other place within 256 characters",
          {long_node(CONTEXT_DOMAIN, 'x', 255, 300)},
          {{"BACK\r\n", ok()}},
          -1,
          {},
          "Buffer too small 256 and needing 300"},
         {long_node(CONTEXT_DOMAIN, 'y', 255, 300)}},
        {{"same command, other kind", {queue}, {{"BACK\r\n", ok()}, {"ENTER QUEUE\r\n", ok("<queue#> ")}}, 0, {queue_cmd}},
         {queue_cmd}},
        {{"enter refused",
          {},
          {{"CONFIG SERVER\r\n", ok("<server#> ")}, {"CONFIG POP3\r\n", refused("No such context", "<server#> ")}},
          -1,
          {server},
          "CLI command error: No such context"},
         {server, pop3}},
        {{"the refused context is tried again", {server}, {{"CONFIG POP3\r\n", ok("<pop3#> ")}}, 0, {server, pop3}},
         {server, pop3}},
        {{"first enter refused",
          {},
          {{"UPDATE DOMAIN NAME 'example.com'\r\n", refused("Domain does not exist")}},
          -1,
          {}},
         {domain, account}},
        {{"second BACK refused",
          {domain, account},
          {{"BACK\r\n", ok("<domain#> ")}, {"BACK\r\n", refused("Uncommitted changes", "<domain#> ")}},
          -1,
          {domain}},
         {server}},
        {{"first BACK refused",
          {server, pop3},
          {{"BACK\r\n", refused("Cannot leave", "<pop3#> ")}},
          -1,
          {server, pop3}},
         {server, imap}},
        {{"silent on enter",
          {},
          {{"CONFIG SERVER\r\n", ""}},
          -1,
          {},
          "Invalid/incomplete response received from server",
          150},
         {server}},
        {{"silent on BACK",
          {server, pop3},
          {{"BACK\r\n", ""}},
          -1,
          {server, pop3},
          "Invalid/incomplete response received from server",
          150},
         {server}},
    };
    for (const EnsureCase &c : cases) {
        Chain target = chain(c.target);
        // The target stays owned by the loop and outlives the call; the session may only read it.
        run(c.move, [&](session *s) { return session_context_ensure(s, target.get()); });
    }
}

TEST_F(ContextMoveTest, EnsureCopiesTheTargetNodes) {
    fake::Server server;
    server.play(fake::Script().login().expect("CONFIG SERVER\r\n").send(ok("<server#> ")));
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    Chain target = chain({ctx::server});
    // A count other than the initial 0 shows whether the copy carries it along.
    target->next->update_count = 2;
    ASSERT_EQ(session_context_ensure(s.get(), target.get()), 0);
    // The chain's first node is the root, so the entered context is the one after it.
    context_list *entered = s->current_context->next;
    ASSERT_NE(entered, nullptr);
    EXPECT_NE(entered, target->next);
    EXPECT_STREQ(entered->out_cmd, "COMMIT\r\n");
    EXPECT_EQ(entered->update_count, 2);
    // The target is neither changed nor kept.
    EXPECT_EQ(describe(target.get()), describe(std::vector<Node>{ctx::server}));
    // With the target freed, a session that had kept one of its nodes would now be reading
    // released memory.
    target.reset();
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{ctx::server}));
}

TEST_F(ContextMoveTest, EnsureWithoutAUsableTargetSendsNothing) {
    fake::Server server;
    server.play(fake::Script().login());
    Session s = open(server);
    ASSERT_NE(s, nullptr);
    // The CLI is placed two levels deep so that a bad target mistaken for the top level would show
    // up as BACK commands.
    place(s.get(), {ctx::server, ctx::pop3});
    // A chain that does not start at the root, and no chain at all.
    Chain foreign(context_list_create(CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n"));
    EXPECT_EQ(session_context_ensure(s.get(), foreign.get()), -1);
    EXPECT_EQ(session_context_ensure(s.get(), nullptr), -1);
    EXPECT_EQ(session_context_ensure(nullptr, foreign.get()), -1);
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{ctx::server, ctx::pop3}));
    s.reset();
    server.wait_done(2000);
    EXPECT_EQ(server.received(), login_bytes);
}

// The leave command comes from the innermost node: its own one after success, BACK after failure.
// If its kind needs the parent's commit, the parent's COMMIT follows in both cases, and the result
// still reports the original failure.
TEST_F(ContextMoveTest, FinalizeLeavesTheInnermostContext) {
    using namespace ctx;
    // A node that appears in no case's current chain, so its use would be seen in the commands
    // sent.
    const Node other{CONTEXT_IMAP, "CONFIG IMAP\r\n", "COMMIT\r\n"};
    struct FinalizeCase {
        MoveCase move;
        // Only -1 means failure; 7 is treated like 0 and commits.
        int result; // the caller's outcome
        // True where the reply was missing or was neither acceptance nor refusal. A plain refusal
        // is a proper answer and leaves the connection usable.
        bool out_of_step = false;
    };
    // With access_control innermost, success sends DONE and then the COMMIT of pop3, ending at the
    // server. If DONE is refused, the COMMIT must not follow, because the CLI is still inside the
    // inner context. A usermap directly below the root has no parent to commit, so this is refused
    // before a byte is sent.
    const std::vector<FinalizeCase> cases = {
        {{"success commits", {server, pop3}, {{"COMMIT\r\n", ok("<server#> ")}}, 0, {server}}, 0},
        {{"any result but -1 is success", {server, pop3}, {{"COMMIT\r\n", ok("<server#> ")}}, 0, {server}}, 7},
        {{"failure goes back", {server, pop3}, {{"BACK\r\n", ok("<server#> ")}}, -1, {server}}, -1},
        // A refused leave command leaves the CLI inside: the chain keeps the node.
        {{"refused commit keeps the node",
          {server, pop3},
          {{"COMMIT\r\n", refused("Invalid value", "<pop3#> ")}},
          -1,
          {server, pop3}},
         0},
        {{"parent commit after success",
          {server, pop3, access_control},
          {{"DONE\r\n", ok("<pop3#> ")}, {"COMMIT\r\n", ok("<server#> ")}},
          0,
          {server}},
         0},
        {{"parent commit after failure",
          {server, pop3, access_control},
          {{"BACK\r\n", ok("<pop3#> ")}, {"COMMIT\r\n", ok("<server#> ")}},
          -1,
          {server}},
         -1},
        {{"refused DONE keeps both nodes and sends nothing more",
          {server, pop3, access_control},
          {{"DONE\r\n", refused("Invalid rule", "<accesscontrol#> ")}},
          -1,
          {server, pop3, access_control}},
         0},
        {{"refused parent commit keeps the parent",
          {server, pop3, access_control},
          {{"DONE\r\n", ok("<pop3#> ")}, {"COMMIT\r\n", refused("Invalid value", "<pop3#> ")}},
          -1,
          {server, pop3}},
         0},
        {{"refused BACK keeps the node",
          {server, pop3},
          {{"BACK\r\n", refused("Busy", "<pop3#> ")}},
          -1,
          {server, pop3}},
         -1},
        {{"password rules commit with their domain",
          {domain, spe},
          {{"DONE\r\n", ok("<domain#> ")}, {"COMMIT\r\n", ok()}},
          0,
          {}},
         0},
        {{"failed password rules: BACK, then the domain commits",
          {domain, spe},
          {{"BACK\r\n", ok("<domain#> ")}, {"COMMIT\r\n", ok()}},
          -1,
          {}},
         -1},
        {{"parent commit directly under the root",
          {usermap},
          {},
          -1,
          {usermap},
          "Internal error: context that requires parent commit too low in context stack: 29, 1"},
         0},
        {{"nothing to leave at the top", {}, {}, -1, {}}, 0},
        // Without an answer nobody knows where the CLI stands.
        {{"silent on commit",
          {server, pop3},
          {{"COMMIT\r\n", ""}},
          -1,
          {server, pop3},
          "Invalid/incomplete response received from server",
          150},
         0, true},
        {{"neither yes nor no to the commit",
          {server, pop3},
          {{"COMMIT\r\n", fake::continuation()}},
          -1,
          {server, pop3}},
         0, true},
    };
    for (const FinalizeCase &c : cases) {
        // The chain argument is not consulted: the current chain decides.
        Chain unrelated = chain({other});
        run(c.move, [&](session *s) {
            // The inner result is the outcome passed in; the one in the move is what the call must
            // return.
            int r = session_context_finalize(s, unrelated.get(), c.result);
            // The flag is read here because the session no longer exists once run returns.
            EXPECT_EQ(qor_tcp_broken_get(s->connection), c.out_of_step ? 1 : 0);
            return r;
        });
    }
}

// After a reply timed out, a late answer would be read as the answer to the
// next command: nothing more is sent on that connection.
TEST_F(ContextMoveTest, NothingIsSentOnceTheConnectionIsOutOfStep) {
    fake::Server server;
    // The pause of 300 is longer than the client's 150, so the answer arrives after the client has
    // given up on it.
    server.play(fake::Script().login().expect("CONFIG SERVER\r\n").pause(300).send(ok("<server#> ")));
    Session s = open(server, 150);
    ASSERT_NE(s, nullptr);
    Chain target = chain({ctx::server});
    EXPECT_EQ(session_context_ensure(s.get(), target.get()), -1);
    ASSERT_TRUE(server.wait_done(3000)); // the late answer has been sent

    errors_clear();
    EXPECT_EQ(session_context_ensure(s.get(), target.get()), -1);
    // Without a context to leave, the finalize below would return -1 anyway and prove nothing
    // about the connection.
    place(s.get(), {ctx::server});
    EXPECT_EQ(session_context_finalize(s.get(), nullptr, 0), -1);
    EXPECT_EQ(describe(s->current_context), describe(std::vector<Node>{ctx::server}));
    // The block holds for the session's other commands too, not just for moves between contexts.
    EXPECT_EQ(session_save_config(s.get()), -1);
    EXPECT_EQ(session_disable_domain(s.get(), "example.com"), -1);
    EXPECT_TRUE(errors_mention("out of step"));
    s.reset();
    // Four further calls were made after the timeout, and none of them added a byte.
    EXPECT_EQ(server.received(), login_bytes + "CONFIG SERVER\r\n");
}

} // namespace
