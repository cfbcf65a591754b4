// The command exchange against the fake CLI server, and the small text
// helpers shared by the records.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace {

// Collects the recorded messages, oldest first, so that a whole sequence of failures can be
// compared in one check. A null message becomes an empty string.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(e->message ? e->message : "");
    return out;
}

// Turns a C string that may be null into one that can be compared and printed, with null kept
// apart from an empty string.
std::string str(const char *s) { return s ? s : "<null>"; }

// The text of err_cli_incomplete. An exchange that gets no complete reply ends with this entry,
// after any entry that gives the cause.
const char kIncomplete[] = "Invalid/incomplete response received from server";
const char kLate[] = "Error: no reply within the time-out: the connection is out of step with the server";

// One connection to a fresh fake server playing a script, with a scanner.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    // The connection is closed before the chain is cleared, so anything recorded while closing is
    // dropped as well.
    void TearDown() override {
        disconnect();
        errors_clear();
    }

    // Plays the script, connects and sets a short time-out.
    void connect(const fake::Script &script, int timeout_ms = 2000) {
        server.play(script);
        conn = qor_tcp_open("127.0.0.1", server.port());
        ASSERT_NE(conn, nullptr);
        qor_tcp_timeout_set(conn, timeout_ms);
        ASSERT_EQ(responselex_init(&scanner), 0);
    }
    // Both pointers are reset to null, so a test may call this itself and TearDown can call it
    // again without releasing anything twice.
    void disconnect() {
        if (scanner)
            responselex_destroy(scanner);
        scanner = nullptr;
        if (conn)
            qor_tcp_close(conn);
        conn = nullptr;
    }
    // Ends the conversation and checks the server saw exactly its script.
    void finish() {
        // Waiting comes first: the verdict on the script is complete only when the server has
        // reached its end.
        EXPECT_TRUE(server.wait_done(3000));
        EXPECT_EQ(server.failure(), "");
    }

    fake::Server server;
    tcp_connection *conn = nullptr;
    response_scanner *scanner = nullptr;
};

// The fields entries and last_error are separate because they differ: the chain's message has a
// prefix and the prompt, while the connection's last error is only the status text.
struct StatusCase {
    const char *name;
    std::string reply;
    int result;
    std::vector<std::string> entries;
    std::string last_error; // "<null>" when none
};

TEST_F(Exchange, StatusKinds) {
    // A success status whose text goes on in a second line starting with "* ". Both lines together
    // must count as one success, not as a status followed by stray output.
    const std::string perms = "+OK: *** The changes made in the permissions context and its subcontextes\r\n"
                              "* are effective immediately (no DONE or COMMIT required)\r\n<aacl#> ";
    const std::vector<StatusCase> cases = {
        {"success", fake::ok("<pop3#> "), 0, {}, "<null>"},
        {"listing, notice and success",
         "alias1\r\nalias2\r\nswitching back to previous context.\r\n" + fake::ok("<domain#> "), 0, {}, "<null>"},
        {"permissions notice", perms, 0, {}, "<null>"},
        {"error", fake::err("Unknown command: FOO"), -1,
         {"CLI command error: Unknown command: FOO\r\n<#>"}, "Unknown command: FOO"},
        // A prompt on the status line itself ends the reply once the server
        // falls silent behind it; the last error is the text before it.
        {"error with prompt on the same line", "-ERR: No such domain <dom#> ", -1,
         {"CLI command error: No such domain <dom#>"}, "No such domain"},
        {"success with prompt on the same line", "+OK: Done <dom#> ", 0, {}, "<null>"},
        // The server now waits for a value: nothing else may be sent.
        {"continuation where a final status was expected", fake::continuation(), -1,
         {"Invalid response: +OK: (the server waits for a multi-line value)"}, "<null>"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        // Each case gets its own server and connection, so "<null>" really means that this reply
        // set no last error, not that an earlier one was forgotten.
        fake::Server local;
        local.play(fake::Script().expect("SHOW\r\n").send(c.reply));
        tcp_connection *cn = qor_tcp_open("127.0.0.1", local.port());
        ASSERT_NE(cn, nullptr);
        // The rows with a prompt on the status line end only when the server falls silent, so a
        // short time-out keeps them quick.
        qor_tcp_timeout_set(cn, 300);
        // do_command takes three text values. The format uses only the first, a ready command with
        // its own CR LF, and the empty ones fill the remaining places.
        EXPECT_EQ(do_command(cn, "%s", "SHOW\r\n", "", ""), c.result);
        EXPECT_EQ(messages(), c.entries);
        EXPECT_EQ(str(qor_tcp_lastErr_get(cn)), c.last_error);
        qor_tcp_close(cn);
        EXPECT_TRUE(local.wait_done(3000));
        EXPECT_EQ(local.failure(), "");
    }
}

// A success does not wipe the last error: after "SET b 2" the text of the first failure is still
// there, and only the next failure replaces it.
TEST_F(Exchange, OneScannerServesASequenceAndLastErrorIsKeptUntilReplaced) {
    connect(fake::Script()
                .expect("SET a 1\r\n").send(fake::err("first failure", "<pop3#> "))
                .expect("SET b 2\r\n").send(fake::ok("<pop3#> "))
                .expect("SET c 3\r\n").send(fake::err("second failure", "<pop3#> ")));
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "SET a 1\r\n"), -1);
    EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), "first failure");
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "SET b 2\r\n"), 0);
    EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), "first failure");
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "SET c 3\r\n"), -1);
    EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), "second failure");
    // The prompt is sent with a trailing space, which the recorded message no longer has.
    EXPECT_EQ(messages(), (std::vector<std::string>{"CLI command error: first failure\r\n<pop3#>",
                                                    "CLI command error: second failure\r\n<pop3#>"}));
    finish();
}

// Reply after reply on one scanner: a NUL in a status text, a reply longer
// than the scanner's buffer, one that arrives in pieces, and short ones
// before and after each of them.
TEST_F(Exchange, OneScannerReadsRepliesOfEveryShapeInTurn) {
    // All steps share one connection, so last_error carries over from row to row. "C" succeeds and
    // therefore still shows the text that "B" left; "D" then replaces it.
    struct Step {
        const char *name;
        const char *command;
        std::string reply;
        std::vector<size_t> cuts; // sent in pieces cut there
        int result;
        std::string last_error;
    };
    std::string listing;
    // Each line contains the length reached so far, so no two lines are alike: "account0" is
    // followed by "account10", since the first line takes ten bytes with its CR LF.
    while (listing.size() < 200000)
        listing += "account" + std::to_string(listing.size()) + "\r\n";
    // The reply with the NUL is built with an explicit length of 15, as the literal would
    // otherwise end at the NUL. In the last error the NUL appears as the byte 1. That expected
    // text is written as two literals because "\x01c" would be read as a single escape.
    const std::vector<Step> steps = {
        {"short", "A\r\n", fake::ok(), {}, 0, "<null>"},
        {"NUL in the status text", "B\r\n", std::string("-ERR: b\0c\r\n<#> ", 15), {}, -1, "b\x01" "c"},
        {"longer than the scanner's buffer", "C\r\n", listing + fake::ok(), {}, 0, "b\x01" "c"},
        {"short after a long one", "D\r\n", fake::err("d"), {}, -1, "d"},
        {"in pieces", "E\r\n", "line\r\n" + fake::ok(), {2, 9, 13}, 0, "d"},
        {"short after pieces", "F\r\n", fake::err("f"), {}, -1, "f"},
    };
    fake::Script script;
    // The script is made from the same table as the calls below, so expected commands and replies
    // cannot drift apart.
    for (const Step &s : steps) {
        script.expect(s.command);
        if (s.cuts.empty())
            script.send(s.reply);
        else
            script.send_split(s.reply, s.cuts, 20);
    }
    connect(script);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(do_command_with_buffer(scanner, conn, s.command), s.result);
        EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), s.last_error);
        // Nothing may remain in the scanner after a reply, as leftover bytes would be taken for
        // the answer to the next command.
        EXPECT_EQ(response_unread(scanner), 0);
    }
    finish();
}

// A token's text stays the caller's until its next call of the lex
// function, a refill in between included.
TEST_F(Exchange, RefillAfterATokenLeavesItsTextAlone) {
    connect(fake::Script().send(fake::err("first")).pause(100).send(fake::err("second")));
    const char *text = nullptr;
    int token = 0;
    // A result of 0 means that the scanner needs more input, so the loop refills until a real
    // token comes. The first call finds the scanner still empty.
    while ((token = response_lex(scanner, &text)) == 0)
        ASSERT_EQ(response_refill(conn, scanner), 0);
    ASSERT_EQ(token, 3);
    EXPECT_STREQ(text, "first\r\n<#>");
    // The pointer in text is deliberately kept across this refill. A scanner that moved or
    // overwrote its buffer here would change the string compared next.
    ASSERT_EQ(response_refill(conn, scanner), 0);
    EXPECT_STREQ(text, "first\r\n<#>");
    // This call ends the life of the first text and sets the pointer to the second one.
    ASSERT_EQ(response_lex(scanner, &text), 3);
    EXPECT_STREQ(text, "second\r\n<#>");
    finish();
}

// The cuts avoid the line ends: 3 lies inside "line one", 12 inside "line two", and 25 and 30 in
// the status part that starts at byte 20. Lines and status must therefore be joined across reads.
TEST_F(Exchange, ReplyArrivingInPiecesIsAssembled) {
    const std::string reply = "line one\r\nline two\r\n" + fake::ok("<dom#> ");
    connect(fake::Script().expect("LIST\r\n").send_split(reply, {3, 12, 25, 30}, 20));
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "LIST\r\n"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    finish();
}

TEST_F(Exchange, EveryMemberSendsItsFormattedCommand) {
    // wire holds the exact bytes the server must receive, and call produces them through one of
    // the sending functions.
    struct Member {
        std::string wire;
        std::function<int(response_scanner *, tcp_connection *)> call;
    };
    const std::vector<Member> members = {
        {"UPDATE DOMAIN NAME 'x.com'\r\n",
         [](response_scanner *s, tcp_connection *c) { return do_command_with_scanner(s, c, "UPDATE DOMAIN NAME '%s'\r\n", "x.com"); }},
        {"COMMIT\r\n", [](response_scanner *s, tcp_connection *c) { return do_command_with_scanner(s, c, "%s", "COMMIT\r\n"); }},
        {"SET maxErrors -7\r\n",
         [](response_scanner *s, tcp_connection *c) { return do_command_with_scanner2(s, c, "SET maxErrors %d\r\n", -7); }},
        {"SET a b\r\n",
         [](response_scanner *s, tcp_connection *c) { return do_command_with_scanner2_s(s, c, "SET %s %s\r\n", "a", "b"); }},
        {"ADD x y z\r\n",
         [](response_scanner *s, tcp_connection *c) { return do_command_with_scanner3(s, c, "ADD %s %s %s\r\n", "x", "y", "z"); }},
        {"SET quota 1099511627776 -1\r\n",
         [](response_scanner *s, tcp_connection *c) {
             // 1LL << 40 is 1099511627776, which does not fit in 32 bits, so a value narrowed on
             // its way would show up on the wire. The -1 does the same for the sign.
             return do_command_with_scanner4(s, c, "SET %s %lld %lld\r\n", "quota", 1LL << 40, -1LL);
         }},
        {"A B C D\r\n",
         [](response_scanner *s, tcp_connection *c) {
             return do_command_with_scanner4_s(s, c, "%s %s %s %s\r\n", "A", "B", "C", "D");
         }},
        {"RENAME old new\r\n",
         [](response_scanner *, tcp_connection *c) { return do_command(c, "RENAME %s %s%s\r\n", "old", "new", ""); }},
    };
    fake::Script script;
    for (const Member &m : members)
        script.expect(m.wire).send(fake::ok());
    connect(script);
    for (const Member &m : members)
        EXPECT_EQ(m.call(scanner, conn), 0) << m.wire;
    EXPECT_EQ(messages(), std::vector<std::string>{});
    finish();
}

// The command buffer has 256 bytes, one of them for the closing NUL, so 255 characters are the
// longest command. The length named in the message leaves out the NUL, which is why it can read
// "256 and needing 256".
TEST_F(Exchange, CommandOf255CharactersIsSentAnd256Refused) {
    const std::string fits = std::string(253, 'x');   // + CR LF = 255
    const std::string too_long = std::string(254, 'x'); // + CR LF = 256
    connect(fake::Script().expect(fits + "\r\n").send(fake::ok()).expect("NEXT\r\n").send(fake::ok()));
    EXPECT_EQ(do_command_with_scanner(scanner, conn, "%s\r\n", fits.c_str()), 0);
    EXPECT_EQ(do_command_with_scanner(scanner, conn, "%s\r\n", too_long.c_str()), -1);
    EXPECT_EQ(do_command(conn, "%s%s%s\r\n", too_long.c_str(), "", ""), -1);
    // The key has only 250 characters, but "ESET " adds five and CR LF two, which gives the 257 in
    // the last message.
    EXPECT_EQ(do_command_eset(scanner, conn, std::string(250, 'k').c_str(), "v"), -1);
    // The refused commands never reached the server: its next read is NEXT.
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Buffer too small 256 and needing 256",
                                                    "Buffer too small 256 and needing 256",
                                                    "Buffer too small 256 and needing 257"}));
    finish();
}

// A null argument gives -1 and nothing else. No entry is recorded, so callers cannot learn the
// cause from the chain.
TEST_F(Exchange, MissingArgumentsFailWithoutEntryOrTraffic) {
    connect(fake::Script().expect("NEXT\r\n").send(fake::ok()));
    response_scanner *s = scanner;
    tcp_connection *c = conn;
    const std::vector<std::function<int()>> calls = {
        [&] { return do_command_with_buffer(nullptr, c, "X\r\n"); },
        [&] { return do_command_with_buffer(s, nullptr, "X\r\n"); },
        [&] { return do_command_with_buffer(s, c, nullptr); },
        [&] { return do_command_with_scanner(nullptr, c, "X %s\r\n", "v"); },
        [&] { return do_command_with_scanner(s, nullptr, "X %s\r\n", "v"); },
        [&] { return do_command_with_scanner(s, c, nullptr, "v"); },
        [&] { return do_command_with_scanner(s, c, "X %s\r\n", nullptr); },
        [&] { return do_command_with_scanner2(s, nullptr, "X %d\r\n", 1); },
        [&] { return do_command_with_scanner2(s, c, nullptr, 1); },
        [&] { return do_command_with_scanner2(nullptr, c, "X %d\r\n", 1); },
        [&] { return do_command_with_scanner2_s(s, nullptr, "X\r\n", "a", "b"); },
        [&] { return do_command_with_scanner2_s(s, c, nullptr, "a", "b"); },
        [&] { return do_command_with_scanner3(s, c, "X\r\n", nullptr, "b", "c"); },
        [&] { return do_command_with_scanner3(s, c, "X\r\n", "a", nullptr, "c"); },
        [&] { return do_command_with_scanner3(s, c, "X\r\n", "a", "b", nullptr); },
        [&] { return do_command_with_scanner4(s, c, "X\r\n", nullptr, 1, 2); },
        [&] { return do_command_with_scanner4(s, nullptr, "X\r\n", "a", 1, 2); },
        [&] { return do_command_with_scanner4_s(s, c, "X\r\n", nullptr, "b", "c", "d"); },
        [&] { return do_command_with_scanner4_s(s, c, nullptr, "a", "b", "c", "d"); },
        [&] { return do_command(nullptr, "X\r\n", "a", "b", "c"); },
        [&] { return do_command(c, nullptr, "a", "b", "c"); },
        [&] { return do_command(c, "X\r\n", nullptr, "b", "c"); },
        [&] { return do_command(c, "X\r\n", "a", nullptr, "c"); },
        [&] { return do_command(c, "X\r\n", "a", "b", nullptr); },
        [&] { return do_command_eset(nullptr, c, "k", "v"); },
        [&] { return do_command_eset(s, nullptr, "k", "v"); },
        [&] { return do_command_eset(s, c, nullptr, "v"); },
        [&] { return do_command_eset(s, c, "k", nullptr); },
        [&] { return do_command_eset_value(nullptr, c, "v"); },
        [&] { return do_command_eset_value(s, nullptr, "v"); },
        [&] { return do_command_eset_value(s, c, nullptr); },
        [&] { return do_command_parse_response(nullptr, c, 0); },
        [&] { return do_command_parse_response(s, nullptr, 0); },
        [&] { return response_refill(nullptr, s); },
        [&] { return response_refill(c, nullptr); },
    };
    // The index printed on failure is the position in the list above, counted from zero.
    for (size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ(calls[i](), -1) << "call " << i;
    EXPECT_EQ(messages(), std::vector<std::string>{});
    // The script expects NEXT as its very first input, so a single byte sent by any call above
    // would make the server report a mismatch.
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), 0);
    finish();
}

// Each refusal names the part at fault: "value" for an inserted value, "key" for an ESET key, and
// "command" when the line end comes from the format or a ready command.
TEST_F(Exchange, ValueThatWouldAddALineIsNotSent) {
    connect(fake::Script().expect("NEXT\r\n").send(fake::ok()));
    // Sent as it stands, this value would close the quote and put DELETE DOMAIN x on a line of its
    // own, which the server would run as a second command.
    EXPECT_EQ(do_command_with_scanner(scanner, conn, "SET name '%s'\r\n", "a'\r\nDELETE DOMAIN x"), -1);
    // A bare LF is refused too, not only CR LF.
    EXPECT_EQ(do_command(conn, "SET %s %s%s\r\n", "name", "x\ny", ""), -1);
    // A ready command may end in one CR LF, but no text may follow a line end inside it.
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "ONE\r\nTWO\r\n"), -1);
    EXPECT_EQ(do_command_eset(scanner, conn, "key\r\nDELETE", "v"), -1);
    // Line ends that no value brought: the format's own, and a ready
    // command's followed by more text.
    EXPECT_EQ(do_command_with_scanner(scanner, conn, "SET a 1\r\nSET b %s\r\n", "2"), -1);
    // Here the ready command already ends its line and the format adds another CR LF, so the
    // result "BACK\r\n\r\n" would hold two lines.
    const cmd_value ready = cmd_command("command", "BACK\r\n");
    EXPECT_EQ(cmd_send_at("exchange_test", __LINE__, scanner, conn, "%s\r\n", &ready, 1), -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Invalid argument: value", "Invalid argument: value",
                                                    "Invalid argument: command", "Invalid argument: key",
                                                    "Invalid argument: command", "Invalid argument: command"}));
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), 0);
    finish();
}

struct EsetCase {
    const char *name;
    std::string value;
    std::string wire; // the value as the server must receive it
};

// A line with only a dot ends the value on the wire, so such a line within the value is sent as
// two dots. Lines that merely start with a dot stay as they are, unlike in SMTP, where every
// leading dot is doubled.
TEST_F(Exchange, EsetDoublesLoneDotLines) {
    const std::vector<EsetCase> cases = {
        {"plain", "line one\r\nline two", "line one\r\nline two"},
        {"dot first", ".\r\nabc", "..\r\nabc"},
        {"dot last", "abc\r\n.", "abc\r\n.."},
        {"consecutive dots", "a\r\n.\r\n.\r\nb", "a\r\n..\r\n..\r\nb"},
        {"dot alone", ".", ".."},
        {"dots within text unchanged", "..x\r\n.x\r\nx.\r\n...", "..x\r\n.x\r\nx.\r\n..."},
        {"LF line ends", "a\n.\nb", "a\n..\nb"},
        {"ends with a line end", "abc\r\n", "abc\r\n"},
        {"empty", "", ""},
    };
    fake::Script script;
    // The closing line is added after the value whatever it ends with. "abc\r\n" therefore goes
    // out as "abc\r\n\r\n.\r\n", which keeps its last line end, and an empty value as just
    // "\r\n.\r\n".
    for (const EsetCase &c : cases)
        script.expect("ESET Signature\r\n").send(fake::continuation()).expect(c.wire + "\r\n.\r\n").send(fake::ok("<acct#> "));
    connect(script);
    for (const EsetCase &c : cases)
        EXPECT_EQ(do_command_eset(scanner, conn, "Signature", c.value.c_str()), 0) << c.name;
    EXPECT_EQ(messages(), std::vector<std::string>{});
    finish();
}

// A value the body cannot carry exactly is refused before ESET is sent: a
// line of two dots (the server reads it as one dot) and a CR that does not
// start CR LF (a line end to some readers, none to others).
TEST_F(Exchange, EsetRefusesValuesTheBodyCannotCarry) {
    // Two dots are tried alone, last, first and between LF line ends. They must be refused because
    // "." itself is sent as "..", so the server could not tell the two values apart.
    const std::vector<std::string> refused = {"..", "a\r\n..", "..\r\nb", "a\n..\nb", "a\rb", "a\r", "\r.\r"};
    connect(fake::Script().expect("NEXT\r\n").send(fake::ok()));
    for (const std::string &v : refused) {
        errors_clear();
        // Both ways of sending a value are tried, the full ESET exchange and the value step alone,
        // and each must record exactly one entry.
        EXPECT_EQ(do_command_eset(scanner, conn, "Signature", v.c_str()), -1) << v;
        EXPECT_EQ(do_command_eset_value(scanner, conn, v.c_str()), -1) << v;
        EXPECT_EQ(messages(), (std::vector<std::string>{"Invalid argument: value", "Invalid argument: value"})) << v;
    }
    // NEXT is the first input the server expects, so this also shows that no ESET line went out
    // ahead of a refused value.
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), 0);
    finish();
}

// The value may follow only after the server's continuation reply. If it were sent after any other
// status, the server would read its lines as commands.
TEST_F(Exchange, EsetStopsUnlessInvitedAndReportsTheFinalStatus) {
    connect(fake::Script()
                .expect("ESET a\r\n").send(fake::ok("<acct#> "))          // no invitation: value not sent
                .expect("ESET b\r\n").send(fake::err("No such key b", "<acct#> "))
                .expect("ESET c\r\n").send(fake::continuation())
                .expect("v\r\n.\r\n").send(fake::err("Value refused", "<acct#> "))
                .expect("NEXT\r\n").send(fake::ok()));
    // The server answered with a success, so there is no error text to record; the return value
    // alone tells that the value was not set.
    EXPECT_EQ(do_command_eset(scanner, conn, "a", "v"), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(do_command_eset(scanner, conn, "b", "v"), -1);
    EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), "No such key b");
    EXPECT_EQ(do_command_eset(scanner, conn, "c", "v"), -1);
    EXPECT_EQ(str(qor_tcp_lastErr_get(conn)), "Value refused");
    EXPECT_EQ(messages(), (std::vector<std::string>{"CLI command error: No such key b\r\n<acct#>",
                                                    "CLI command error: Value refused\r\n<acct#>"}));
    // After a missing invitation, a refused key and a refused value, the connection must still be
    // in step and able to carry the next command.
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), 0);
    finish();
}

// The time-out of 150 is shorter than the server's pause of 400, so the call gives up while the
// final status is still to come.
TEST_F(Exchange, SilentServerGivesIncompleteAndTheConnectionIsNotReadAgain) {
    connect(fake::Script().expect("SHOW\r\n").send("key value\r\n").pause(400).send(fake::ok()), 150);
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "SHOW\r\n"), -1);
    // The cause comes first and the general failure second, in the order in which they are
    // recorded.
    EXPECT_EQ(messages(), (std::vector<std::string>{kLate, kIncomplete}));
    // Waits until the late status has been sent, so that it is really there to be misread by the
    // calls below.
    EXPECT_TRUE(server.wait_done(3000));
    // The late status belongs to SHOW; it must never be read as the answer
    // to anything else.
    errors_clear();
    // The connection is already known to be out of step, so this fails with the general entry
    // alone and without a second time-out message.
    EXPECT_EQ(do_command_parse_response(scanner, conn, 0), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{kIncomplete});
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "NEXT\r\n"), -1);
    // The connection is closed before the received bytes are compared. They must hold SHOW alone,
    // which shows that NEXT was refused before anything was written.
    disconnect();
    EXPECT_EQ(server.received(), "SHOW\r\n");
}

TEST_F(Exchange, ServerClosingMidReplyFails) {
    connect(fake::Script().expect("SHOW\r\n").send("key value\r\n").close());
    EXPECT_EQ(do_command_with_buffer(scanner, conn, "SHOW\r\n"), -1);
    std::vector<std::string> got = messages();
    // Needed before back() and front(), which are undefined on an empty vector.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), kIncomplete);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. The
    // error number and text behind it are left open.
    EXPECT_EQ(got.front().rfind("Could not read from socket: ", 0), 0u) << got.front();
}

// Drives refill and lex by hand, without a command, to show the two steps that the exchange
// functions rely on.
TEST_F(Exchange, RefillFeedsTheScannerFromTheConnection) {
    connect(fake::Script().send("one\r\n").pause(300).send("-ERR: two\r\n<#> "), 150);
    ASSERT_EQ(response_refill(conn, scanner), 0);
    const char *text = nullptr;
    // A plain line is no status, so the scanner takes it in and asks for more input with 0.
    EXPECT_EQ(response_lex(scanner, &text), 0);
    // The server pauses for 300, longer than the first time-out of 150. Without the longer one the
    // next refill could run out of time, and the connection would not be read again.
    qor_tcp_timeout_set(conn, 2000);
    ASSERT_EQ(response_refill(conn, scanner), 0);
    ASSERT_EQ(response_lex(scanner, &text), 3);
    EXPECT_STREQ(text, "two\r\n<#>");
    finish();
}

// ---- text helpers ----

TEST(TextHelpers, StrstrCase) {
    // The result points into the searched text itself, so the checks compare addresses and not
    // just contents.
    const char *text = "NAME X";
    EXPECT_EQ(strstr_case(text, "Name"), text);
    EXPECT_EQ(strstr_case(text, "x"), text + 5);
    const char *later = "set the name";
    EXPECT_EQ(strstr_case(later, "NAME"), later + 8);
    // At position 0 the search matches "aa" and then fails on the third letter. It must go on at
    // position 1, not behind the matched part, to find "aab".
    const char *rep = "aaab";
    EXPECT_EQ(strstr_case(rep, "AAB"), rep + 1);
    EXPECT_EQ(strstr_case("domain", "name"), nullptr);
    EXPECT_EQ(strstr_case("nam", "name"), nullptr);
    EXPECT_EQ(strstr_case(text, ""), text);
    EXPECT_EQ(strstr_case(nullptr, "a"), nullptr);
    EXPECT_EQ(strstr_case(text, nullptr), nullptr);
}

TEST(TextHelpers, BeginsWithContainsLfAndFilePrefix) {
    struct Case {
        const char *text, *prefix;
        int result;
    };
    // Case is ignored, a text shorter than the prefix does not match, and an empty prefix matches
    // any text here. A null on either side gives 0, not an error.
    const Case cases[] = {
        {"ADD ACCOUNT Name x", "add ", 1}, {"AD", "add ", 0}, {"add", "add", 1}, {"UPDATE x", "add ", 0},
        {"", "", 1},                       {"x", "", 1},      {nullptr, "a", 0}, {"a", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(begins_with(c.text, c.prefix), c.result) << str(c.text) << " / " << str(c.prefix);

    EXPECT_EQ(contains_LF("a\nb"), 1);
    // A lone CR does not count, as this helper looks for LF only; the value checks tested further
    // down refuse both.
    EXPECT_EQ(contains_LF("a\rb"), 0);
    EXPECT_EQ(contains_LF(""), 0);
    EXPECT_EQ(contains_LF(nullptr), 0);

    // The result points into the argument, seven characters on, so it must not be freed on its
    // own. The prefix has to match exactly: upper case or a single slash leaves the pointer
    // unchanged.
    const char *uri = "file:///etc/x";
    EXPECT_EQ(ignore_file_prefix(uri), uri + 7);
    const char *upper = "FILE://x";
    EXPECT_EQ(ignore_file_prefix(upper), upper);
    const char *plain = "file:/x";
    EXPECT_EQ(ignore_file_prefix(plain), plain);
    EXPECT_EQ(ignore_file_prefix(nullptr), nullptr);
}

// The return value is the length the joined text would need, without the NUL, so a result equal to
// or above the size means that it was cut.
TEST(TextHelpers, Strlcat) {
    struct Case {
        int size;
        std::string before, text;
        int result;
        std::string after;
    };
    // In the first row 2040 characters are in place and the size is 2048, which leaves room for
    // seven more and the NUL. The result is still 2050, the full length. Sizes 7 and 6 show the
    // border: "abcdef" just fits into 7 and loses its last letter in 6.
    const std::vector<Case> cases = {
        {2048, std::string(2040, 'a'), "0123456789", 2050, std::string(2040, 'a') + "0123456"},
        {10, "abc", "def", 6, "abcdef"},
        {7, "abc", "def", 6, "abcdef"},
        {6, "abc", "def", 6, "abcde"},
        {4, "abc", "def", 6, "abc"},
        {1, "", "def", 3, ""},
        {10, "abc", "", 3, "abc"},
    };
    for (const Case &c : cases) {
        // Eight extra bytes filled with '#' lie behind the stated size, so a write past it is
        // noticed without damaging other memory.
        std::vector<char> buf(static_cast<size_t>(c.size) + 8, '#');
        memcpy(buf.data(), c.before.c_str(), c.before.size() + 1);
        EXPECT_EQ(_strlcat(buf.data(), c.size, c.text.c_str()), c.result) << c.size << " " << c.text;
        EXPECT_EQ(std::string(buf.data()), c.after);
        EXPECT_EQ(buf[static_cast<size_t>(c.size)], '#') << "wrote past the size";
    }
    // No NUL within size: nothing written, size + length.
    char full[4] = {'a', 'b', 'c', 'd'};
    // With no NUL inside the size, the size itself counts as the length: 4 + 3 gives 7. With size
    // 0 this is 0 + 3, and the buffer is not touched.
    EXPECT_EQ(_strlcat(full, 4, "xyz"), 7);
    EXPECT_EQ(std::string(full, 4), "abcd");
    EXPECT_EQ(_strlcat(full, 0, "xyz"), 3);
}

// The field owns a heap copy of its text. Setting a new value replaces that copy, and setting null
// leaves the field null.
TEST(TextHelpers, SetCharFieldAndStringDestroy) {
    errors_clear();
    const char *field = nullptr;
    EXPECT_EQ(set_char_field(&field, nullptr), 0);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(set_char_field(&field, "abc"), 0);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field, "abc");
    const char *own = field;
    // Passing the field's own pointer must not free the string, or the field would be left
    // pointing at released memory.
    EXPECT_EQ(set_char_field(&field, own), 0); // its own string: unchanged
    EXPECT_EQ(field, own);
    EXPECT_STREQ(field, "abc");
    // The new value lies inside the old string, so the copy has to be made before the old string
    // is freed.
    EXPECT_EQ(set_char_field(&field, field + 1), 0); // a part of itself
    EXPECT_STREQ(field, "bc");
    EXPECT_EQ(set_char_field(&field, nullptr), 0);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(set_char_field(nullptr, "x"), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Invalid argument: field"});

    // string_destroy releases its argument, so it is given a heap string from strdup and not a
    // literal.
    EXPECT_EQ(string_destroy(strdup("x")), 0);
    EXPECT_EQ(string_destroy(nullptr), -1);
    // These tests have no fixture, so the entry recorded above is removed by hand.
    errors_clear();
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The second check is
// nested because a compiler without __has_feature could not parse it within the same condition.
#define TVX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_UNDER_ASAN 1
#endif
#endif

#ifndef TVX_UNDER_ASAN
// Copies a 32 MiB value with the address space capped just above what the
// process uses: the copy fails, and so must the call.
int set_char_field_under_cap() {
    // The value is allocated before the limit is set, so only the copy inside set_char_field can
    // run into it. Results 2 to 4 mean that the preparation failed, and 1 that set_char_field
    // behaved wrongly.
    const size_t big = 32u << 20;
    char *value = static_cast<char *>(malloc(big + 1));
    if (!value)
        return 2;
    memset(value, 'v', big);
    value[big] = '\0';
    // The first number in statm is the size of the whole address space in pages, the same quantity
    // that RLIMIT_AS limits.
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1)
        return 3;
    fclose(statm);
    rlimit limit{};
    // The limit leaves 8 MiB above the present size, while the copy needs 32 MiB and one byte.
    // Small allocations such as the strdup below still fit.
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 4;
    const char *field = strdup("old");
    int result = set_char_field(&field, value);
    // A failed copy must return -1 and leave the field null. The old text "old" is not kept.
    return result == -1 && field == nullptr ? 0 : 1;
}
#endif

TEST(TextHelpers, SetCharFieldReportsACopyThatCannotBeMade) {
#ifdef TVX_UNDER_ASAN
    GTEST_SKIP() << "address space limits do not mix with the sanitizer's shadow memory";
#else
    // A fresh process: threads of earlier tests leave malloc arenas whose
    // reserved space would let the copy succeed under the cap.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit stays in force for the process that sets it, so the work runs in a child and later
    // tests are not affected. _exit hands back the result at once, without running exit handlers
    // under the limit.
    EXPECT_EXIT(_exit(set_char_field_under_cap()), ::testing::ExitedWithCode(0), "");
#endif
}

// The three checks differ in what they refuse. All of them reject null, CR and LF; the quoted form
// also rejects the quote character in use, and the word form rejects blanks, tabs and the
// apostrophe. An empty string and UTF-8 bytes pass all three.
TEST(TextHelpers, ValueChecks) {
    struct Case {
        const char *value;
        int quoted_single, word, line;
    };
    const Case cases[] = {
        {"plain", 1, 1, 1},     {"", 1, 1, 1},          {"two words", 1, 0, 1}, {"tab\there", 1, 0, 1},
        {"it's", 0, 0, 1},      {"say \"hi\"", 1, 0, 1}, {"a\rb", 0, 0, 0},     {"a\nb", 0, 0, 0},
        {"caf\xc3\xa9", 1, 1, 1}, {nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(value_fits_quoted(c.value, '\''), c.quoted_single) << str(c.value);
        EXPECT_EQ(value_fits_word(c.value), c.word) << str(c.value);
        EXPECT_EQ(value_fits_line(c.value), c.line) << str(c.value);
    }
    // With the double quote as delimiter the two results swap, so only the quote character
    // actually in use matters.
    EXPECT_EQ(value_fits_quoted("say \"hi\"", '"'), 0);
    EXPECT_EQ(value_fits_quoted("it's", '"'), 1);
}

} // namespace
