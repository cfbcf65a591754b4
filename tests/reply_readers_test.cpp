// The shared readers of name lists and key/value settings: what each token
// of a reply turns into (handler calls, the result, the error entries under
// the caller's module) and the bytes of the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/socket.h"

namespace {

// The replies below end in this prompt. Its trailing blank does not show up in the recorded error
// texts, which is why the expected entries stop at "<domain#>".
const char kPrompt[] = "<domain#> ";
const char kModule[] = "caller";

using Calls = std::vector<std::string>;

// "<module>|<message>" for every error entry, oldest first.
Calls entries() {
    // The walk follows the library's own error list, which outlives a single read, so it must be
    // cleared before the step under test. A null module or message becomes "(null)", because
    // building a std::string from a null pointer is undefined.
    Calls out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(std::string(e->file ? e->file : "(null)") + "|" + (e->message ? e->message : "(null)"));
    return out;
}

// A connection to a fake peer that expects `command` and answers `reply`;
// runs `read` on it and checks what was sent.
template <typename Read> int exchange(const std::string &command, const std::string &reply, Read read) {
    // The script is set before the client connects, so the peer already knows which command to
    // wait for. The peer lives just for this one exchange.
    fake::Server server;
    server.play(fake::Script().expect(command).send(reply));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    EXPECT_NE(conn, nullptr);
    // EXPECT_NE lets the function go on after a failure, so the null connection is caught here.
    // The value -2 differs from the 0 and -1 expected of the readers, so a failed connect cannot
    // pass for a read result.
    if (!conn)
        return -2;
    // A reader that waits for more than the script sends gives up after 150 ms, which keeps a
    // failing case short.
    qor_tcp_timeout_set(conn, 150);
    // Clearing after the connect leaves out whatever opening the connection recorded. The entries
    // made from here on stay in the list when the function returns, and the callers compare them
    // through entries().
    errors_clear();
    int result = read(conn);
    // The peer's script has to finish before its record is looked at. The comparison of received()
    // is exact, so a command sent twice or with extra bytes behind it fails too.
    EXPECT_TRUE(server.wait_done(2000));
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(server.received(), command);
    qor_tcp_close(conn);
    return result;
}

// One reply for read_name_list and all that must come of it. The calls of both handlers go into
// one list, so their order relative to each other is checked as well.
struct ListCase {
    const char *name;
    std::string reply;
    bool with_marker;   // a marker handler is given
    const char *module; // the caller's module (may be null)
    // Entries are counted from 1 and the counter is raised before it is compared, so 0 never
    // matches and the handler then answers 0 throughout.
    int stop_at;        // the handler answers `stop_with` for this entry (0: never)
    int stop_with;
    int result;
    Calls calls;
    Calls entries;
};

// Puts a success status with the prompt behind the body, so a case spells out just its title and
// names.
std::string list_reply(const std::string &body) { return body + fake::ok(kPrompt); }

// Title lines lead to no name call, so a title alone gives an empty list with result 0. A title
// that says "inherited" gives marker 1 ahead of the first name, or ends the read with -1 when no
// marker handler is there. With a null module an error status still returns -1 but leaves no
// entry.
TEST(ReadNameList, TokensBecomeHandlerCallsAndEntries) {
    const std::string title = "The list of aliases for this domain:\r\n";
    const std::string inherited_title = "The list of inherited recv policy exceptions\r\n";
    const ListCase cases[] = {
        {"names to the end", list_reply(title + "a.org\r\nb.org\r\n"), false, kModule, 0, 0, 0,
         {"name a.org", "name b.org"}, {}},
        {"empty list", list_reply(title), false, kModule, 0, 0, 0, {}, {}},
        {"marker taken by its handler", list_reply(inherited_title + "x.org\r\n"), true, kModule, 0, 0, 0,
         {"marker 1", "name x.org"}, {}},
        {"marker without handler is out of place", list_reply(inherited_title + "x.org\r\n"), false, kModule, 0, 0,
         -1, {}, {"caller|Invalid response: "}},
        {"error status", "-ERR: no such context\r\n" + std::string(kPrompt), false, kModule, 0, 0, -1, {},
         {"caller|CLI command error: : no such context\r\n<domain#>"}},
        {"error status without module records nothing", "-ERR: no such context\r\n" + std::string(kPrompt), false,
         nullptr, 0, 0, -1, {}, {}},
        {"stray character", list_reply(title + "\"quoted\"\r\n"), false, kModule, 0, 0, -1, {},
         {"caller|Invalid response: \""}},
        {"handler failure stops the read", list_reply(title + "a.org\r\nb.org\r\nc.org\r\n"), false, kModule, 2, -1,
         -1, {"name a.org", "name b.org"}, {}},
        {"handler stop is success", list_reply(title + "a.org\r\nb.org\r\nc.org\r\n"), false, kModule, 1, 1, 0,
         {"name a.org"}, {}},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        int seen = 0;
        // With stop_at 2 and stop_with -1, a.org is answered with 0 and b.org with -1. Both are in
        // the list, since the call is noted before the answer is chosen, and c.org is never handed
        // over. No entry is expected, as the reader adds none for a handler's failure.
        auto on_name = [&](const char *text) {
            calls.push_back(std::string("name ") + (text ? text : "NULL"));
            return ++seen == c.stop_at ? c.stop_with : 0;
        };
        auto on_marker = [&](int inherited) {
            calls.push_back("marker " + std::to_string(inherited));
            return 0;
        };
        // The call without on_marker takes the form that has no marker handler, which is a
        // different case from a handler that ignores the mark.
        int result = exchange("LIST aliases\r\n", c.reply, [&](tcp_connection *conn) {
            return c.with_marker ? read_name_list(conn, "LIST aliases\r\n", c.module, on_name, on_marker)
                                 : read_name_list(conn, "LIST aliases\r\n", c.module, on_name);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(entries(), c.entries);
    }
    // The error list is shared by the whole test program, so the last case's entries are removed
    // before another test looks at it.
    errors_clear();
}

// A command given as a format and its argument goes out formatted; one
// without an argument goes out as it is, '%' and all.
TEST(ReadNameList, SendsTheCommandOrTheFormattedCommand) {
    const std::string reply = list_reply("The list of domains for the server:\r\nex.org\r\n");
    // Both exchanges add to the same list, so the one name in the reply is expected twice at the
    // end.
    Calls calls;
    auto on_name = [&](const char *text) {
        calls.push_back(text);
        return 0;
    };
    EXPECT_EQ(exchange("LIST DOMAINS ex*\r\n", reply,
                       [&](tcp_connection *conn) {
                           return read_name_list(conn, reply_command("LIST DOMAINS %s\r\n", "ex*"), kModule, on_name);
                       }),
              0);
    EXPECT_EQ(exchange("LIST DOMAINS %s\r\n", reply,
                       [&](tcp_connection *conn) {
                           return read_name_list(conn, "LIST DOMAINS %s\r\n", kModule, on_name);
                       }),
              0);
    EXPECT_EQ(calls, (Calls{"ex.org", "ex.org"}));
    errors_clear();
}

// A peer that goes silent half-way, or closes, fails the read with an entry
// and no handler call for what never came.
TEST(ReadNameList, TruncatedReplyFails) {
    // The reply breaks off inside a name: a.org has its line end, "b.o" has not. The silent peer
    // makes the read run into its time-out, the closing one makes it meet the end of the stream,
    // and both must give -1.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "silent");
        fake::Server server;
        fake::Script script;
        script.expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\na.org\r\nb.o");
        if (close)
            script.close();
        server.play(script);
        tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
        ASSERT_NE(conn, nullptr);
        qor_tcp_timeout_set(conn, 150);
        errors_clear();
        Calls calls;
        int result = read_name_list(conn, "LIST aliases\r\n", kModule, [&](const char *text) {
            calls.push_back(text);
            return 0;
        });
        EXPECT_EQ(result, -1);
        // The wording of the entry may differ between the two ways of breaking off, so just its
        // presence is checked.
        EXPECT_GE(errors_count(), 1);
        // Whether a.org was handed over before the failure is left open. What must not happen is
        // that the fragment "b.o" passes for a complete name.
        for (const std::string &name : calls)
            EXPECT_NE(name, "b.o");
        qor_tcp_close(conn);
    }
    errors_clear();
}

// One reply for either settings reader. Pair, marker and error calls share one list, so a marker
// is shown to follow the pair it belongs to.
struct PairsCase {
    const char *name;
    // Chooses both the command sent and the reader: read_attr_pairs when true, read_pairs when
    // false.
    bool attr;          // the SHOW ATTR reader
    std::string reply;
    bool with_marker;
    int result;
    Calls calls;
    Calls entries;
};

// The heading line in front of the body yields no pair, so the expected calls hold just the
// settings themselves.
std::string show_reply(const std::string &body) {
    return "general parameters for the pop3 context:\r\n" + body + fake::ok(kPrompt);
}

// A quoted value arrives without its quotes and with flag 0, an unquoted one with flag 1, and
// "banner =" arrives as a null value with flag 0. The two readers differ on a blank before a
// marker: read_pairs turns "quota = 10 [inherited]" into "10", while read_attr_pairs turns "limit
// = 20 [inherited]" into "20 " with the blank kept.
TEST(ReadPairs, TokensBecomeHandlerCallsAndEntries) {
    const std::string refused = "-ERR: Permission denied\r\n" + std::string(kPrompt);
    const PairsCase cases[] = {
        {"quoted, unquoted and empty values", false,
         show_reply("  logType = \"file\"\r\n  logLevel = 7\r\n  banner =\r\n"), false, 0,
         {"pair logType=file/0", "pair logLevel=7/1", "pair banner=NULL/0"}, {}},
        {"markers go to their handler", false,
         show_reply("  quota = 10 [inherited]\r\n  limit = 3 [explicit]\r\n"), true, 0,
         {"pair quota=10/1", "marker 1", "pair limit=3/1", "marker 0"}, {}},
        {"marker without handler is out of place", false, show_reply("  quota = 10 [inherited]\r\n"), false, -1,
         {"pair quota=10/1"}, {"caller|Invalid response: "}},
        {"error status reaches the error handler first", false, refused, false, -1,
         {"error : Permission denied\r\n<domain#>"},
         {"caller|CLI command error: : Permission denied\r\n<domain#>"}},
        {"stray character", false, show_reply("  quota = [\r\n"), false, -1, {},
         {"caller|Invalid response: ["}},
        {"one attribute with its marker", true, "limit = 20 [inherited]\r\n" + fake::ok(kPrompt), true, 0,
         {"pair limit=20 /1", "marker 1"}, {}},
        {"quoted attribute", true, "logType = \"syslog\"\r\n" + fake::ok(kPrompt), false, 0,
         {"pair logType=syslog/0"}, {}},
        {"attribute marker without handler", true, "limit = 20 [inherited]\r\n" + fake::ok(kPrompt), false, -1,
         {"pair limit=20 /1"}, {"caller|Invalid response: "}},
        {"attribute error status", true, refused, false, -1, {"error : Permission denied\r\n<domain#>"},
         {"caller|CLI command error: : Permission denied\r\n<domain#>"}},
    };
    for (const PairsCase &c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        // The value may be null, so it is tested before it is joined to the text. The number
        // behind the slash is the unquoted flag.
        auto on_pair = [&](const char *key, const char *value, int unquoted) {
            calls.push_back(std::string("pair ") + key + "=" + (value ? value : "NULL") + "/" +
                            std::to_string(unquoted));
            return 0;
        };
        auto on_marker = [&](int inherited) {
            calls.push_back("marker " + std::to_string(inherited));
            return 0;
        };
        // This handler returns nothing and so cannot change the outcome: an error status gives -1
        // and an entry under the module in addition to this call.
        auto on_error = [&](const char *text) { calls.push_back(std::string("error ") + (text ? text : "NULL")); };
        const char *command = c.attr ? "SHOW ATTR limit\r\n" : "SHOW\r\n";
        int result = exchange(command, c.reply, [&](tcp_connection *conn) {
            // An empty MarkerHandler stands for no handler, and a marker then fails the read. The
            // pair in front of it has been delivered by that time, so a caller can hold settings
            // from a read that returned -1.
            MarkerHandler marker = c.with_marker ? MarkerHandler(on_marker) : MarkerHandler();
            return c.attr ? read_attr_pairs(conn, command, kModule, on_pair, marker, on_error)
                          : read_pairs(conn, command, kModule, on_pair, marker, on_error);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(entries(), c.entries);
    }
    errors_clear();
}

// What a handler answers decides the read: a failure ends it at once, a
// positive answer ends it as success, without a word from the reader.
TEST(ReadPairs, HandlerAnswerEndsTheRead) {
    // The answer is given at the second of three pairs, so key "c" shows whether the read really
    // stopped.
    const std::string reply = show_reply("  a = 1\r\n  b = 2\r\n  c = 3\r\n");
    for (int answer : {-1, 1}) {
        SCOPED_TRACE(answer);
        Calls keys;
        auto on_pair = [&](const char *key, const char *, int) {
            keys.push_back(key);
            return keys.size() == 2 ? answer : 0;
        };
        int result = exchange("SHOW\r\n", reply,
                              [&](tcp_connection *conn) { return read_pairs(conn, "SHOW\r\n", kModule, on_pair); });
        // A positive answer is not passed through: 1 from the handler comes back as 0, whereas -1
        // comes back as -1.
        EXPECT_EQ(result, answer < 0 ? -1 : 0);
        EXPECT_EQ(keys, (Calls{"a", "b"}));
        EXPECT_EQ(entries(), Calls{});
    }
    errors_clear();
}

// The flag has the same meaning as in the marker handlers, 1 for inherited and 0 for explicit. The
// result is -1 for both, and the module given becomes the entry's source.
TEST(RefuseMarker, RecordsTheMarkUnderTheModule) {
    errors_clear();
    EXPECT_EQ(refuse_marker("domain", 1), -1);
    EXPECT_EQ(refuse_marker("account", 0), -1);
    EXPECT_EQ(entries(), (Calls{"domain|Invalid response: [inherited]", "account|Invalid response: [explicit]"}));
    errors_clear();
}

} // namespace

TEST(ReadTable, RowsOfTheirCellCountAndErrorTexts) {
    // Title, column heads and the dashed line come before the first row, and none of them may turn
    // up as cells.
    const std::string title = "The list of allow rules for this service:\r\nipSet | enable | priority\r\n"
                              "-------------------------------\r\n";
    struct Case {
        const char *name;
        std::string reply;
        // Replaces the server's own words in the entry for an error status. With null, the entry
        // carries the text the server sent.
        const char *error_text;
        // Compared with the number of rows after the current one was added, so the row that is
        // refused still appears in the expected rows.
        int stop_at; // the handler answers -1 for this row (0: never)
        int result;
        Calls rows;
        Calls entries;
    } cases[] = {
        {"rows of five cells", list_reply(title + "1.2.3.4 - 1.2.3.9 | yes | 10\r\n10.0.0.0 / 8 | no | 5\r\n"),
         nullptr, 0, 0, {"1.2.3.4,-,1.2.3.9,yes,10", "10.0.0.0,/,8,no,5"}, {}},
        {"no rows", list_reply(title), nullptr, 0, 0, {}, {}},
        {"cells of an incomplete last row are dropped", list_reply(title + "1.2.3.4 - 1.2.3.9 | yes | 10\r\n1.1.1.1 - 2\r\n"),
         nullptr, 0, 0, {"1.2.3.4,-,1.2.3.9,yes,10"}, {}},
        {"the caller's text for an error status", "-ERR: no such listener\r\n" + std::string(kPrompt), "listener_error",
         0, -1, {}, {"caller|CLI command error: listener_error"}},
        {"the server's text without one", "-ERR: gone\r\n" + std::string(kPrompt), nullptr, 0, -1, {},
         {"caller|CLI command error: : gone\r\n<domain#>"}},
        {"a failing handler stops the read",
         list_reply(title + "1.2.3.4 - 1.2.3.9 | yes | 10\r\n10.0.0.0 / 8 | no | 5\r\n"), nullptr, 1, -1,
         {"1.2.3.4,-,1.2.3.9,yes,10"}, {}},
        {"a stray character", list_reply(title + "\"x\"\r\n"), nullptr, 0, -1, {}, {"caller|Invalid response: \""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Calls rows;
        // The cells are copied into a string during the call, so the later comparison does not
        // depend on how long the reader keeps them.
        auto on_row = [&](const char *const *cells, int count) {
            std::string row;
            for (int i = 0; i < count; i++)
                row += (i ? "," : "") + std::string(cells[i]);
            rows.push_back(row);
            return int(rows.size()) == c.stop_at ? -1 : 0;
        };
        // The 5 is the number of cells that make up a row here, with the sign between the two
        // address parts counted as a cell of its own.
        int result = exchange("LIST ALLOWRULES\r\n", c.reply, [&](tcp_connection *conn) {
            return read_table(conn, "LIST ALLOWRULES\r\n", 5, on_row, c.error_text, kModule);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(entries(), c.entries);
    }
    errors_clear();
}
