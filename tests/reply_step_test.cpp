// Replies read whole and in step: the tokens and records of a reply do not
// depend on where the network cut it, the end of a reply is where its
// scanner reads the status and the prompt, and a reply that a reader gives
// up on is never taken for the answer to the next command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/session_impl.h"
#include "scanner_ops.h"
#include "session_support.h"
#include "tavrix/domain_list.h"
#include "tavrix/pop3_rec.h"
#include "tavrix/session.h"

namespace {

using support::Session;

const std::string kLate = "Error: no reply within the time-out: the connection is out of step with the server";
const std::string kOutOfStep = "Error: connection is out of step with the server after an incomplete reply";
const std::string kIncomplete = "Invalid/incomplete response received from server";

// A POP3 SHOW whose stored texts hold what the old reading took for the
// end of a reply: "#> " inside a value, a status line and a prompt inside a
// multi-line value.
const std::string kPop3Show = "general parameters for the pop3 context:\r\n"
                              "  greetingsText = \"Hi #> maxErrors = 99\"\r\n"
                              "  logType = \"file\r\n+OK: done\r\n<x#> \r\nlogLevel = 7\"\r\n"
                              "  logLevel = 3\r\n"
                              "  maxErrors = 10\r\n"
                              "  secureConnAuthTypes = PLAIN LOGIN\r\n"
                              "+OK: Operation completed successfully\r\n"
                              "<pop3#> ";

std::string rows(int count) {
    std::string out = "The list of domains for the server:\r\nname\r\n------------------------------\r\n";
    for (int i = 0; i < count; i++)
        out += "d" + std::to_string(i) + ".example.com\r\n";
    return out;
}

struct Fixture {
    const char *name;
    std::string reply;
    std::string (*scan)(const std::vector<std::string> &, bool, int *, bool);
};

} // namespace

// Every reply kind, cut at every byte into two reads: the same tokens as
// the reply read whole, and the reply ends (its closing token is given and
// nothing is left unread) without anyone saying that no byte follows.  The
// server falling silent at the cut changes nothing either, unless the
// bytes before it are a whole reply on their own.
TEST(ReplyCuts, EveryCutGivesTheSameTokensAndEndsTheReply) {
    const std::vector<Fixture> fixtures = {
        {"SHOW", kPop3Show + "", scanops::scan<scanops::Pairs>},
        {"SHOW ATTR", "logType = \"a #> b\r\n<x#> \" [inherited]\r\n+OK: done\r\n<pop3#> ",
         scanops::scan<scanops::LoadField>},
        {"LIST", rows(3) + "+OK: listed\r\n<#> ", scanops::scan<scanops::List>},
        {"LIST with a prompt in its title", "The list of Mboxes for a<x#> b:\r\nname\r\n-----\r\nbox1\r\n+OK: x\r\n<#> ",
         scanops::scan<scanops::List>},
        {"LIST refused", "-ERR: No such context <a#> here\r\n<#> ", scanops::scan<scanops::List>},
        {"table",
         "The list of allow rules for this service:\r\nipSet | enable | priority\r\n-----\r\n"
         "10.0.0.1-10.0.0.9 | yes | 3\r\n+OK: done\r\n<pop3#> ",
         scanops::scan<scanops::IpRules>},
        {"address table",
         "The list of Listeners for this service:\r\naddress | enable\r\n--------\r\n"
         "1.2.3.4:110 | yes\r\n[::1]:995 | no\r\n+OK: done\r\n<pop3#> ",
         scanops::scan<scanops::AddressTable>},
        {"address table refused", "-ERR: Permission denied\r\n<pop3#> ", scanops::scan<scanops::AddressTable>},
        {"configuration text",
         "server.greeting = \"a <x#> \"\r\n+OK: inside <y#> \r\nlast = 1\r\n+OK: done\r\n<server#> ",
         scanops::scan<scanops::ShowConfig>},
        {"login", fake::banner() + fake::version_reply("7.4.1 build 1234") + "<password> " + fake::welcome(),
         scanops::scan<scanops::Login>},
        {"status", "user1\r\nswitching back to previous context.\r\n+OK: done\r\n<dom#> ",
         scanops::scan<scanops::Response>},
        {"continuation", "+OK: Enter value, end with <CRLF>.<CRLF>)\r\n", scanops::scan<scanops::Response>},
        {"registration block",
         "domain creation parameters:\r\n  name = a.example\r\n  Creation Date=\t\r\n"
         "  domainLocation = /var/q #> x\r\nmessage storage locations:\r\n /m1\r\n   \r\n/m 2\r\n"
         "+OK: done\r\n<create-domain#> ",
         scanops::scan<scanops::Registration>},
        {"registry information", "The registry information:\r\nCreation Date = 2020-01-01 10:00\r\n+OK: x\r\n<domain#> ",
         scanops::scan<scanops::Registration>},
        {"storage list",
         "The list of storages registered to QUOREL:\r\n0A1B-2C3D (file:///var/s t/?p=(1))\r\n+OK: done\r\n<domain#> ",
         scanops::scan<scanops::Storage>},
        {"storage information",
         "Storage Max. file size  Max. file count\tTotal Used Expandable\r\n/var/a-b.c/ 10 0 4294967296 1 yes\r\n"
         "C:\\x\\ 1 2 3 4 no\r\n+OK: done\r\n<domain#> ",
         scanops::scan<scanops::Storage>},
        {"registration refused", "-ERR: No such domain <x#> here\r\n<#> ", scanops::scan<scanops::Registration>},
        {"migration",
         "This operation might take some time. Please wait....\r\n12 to migrate\r\nMigrating INBOX <x#> \r\n"
         "+OK: started\r\nWARNING: all changes made and not committed are lost!\r\n+OK: done\r\n<migration#> ",
         scanops::scan<scanops::Migration>},
        {"migration refused", "Migrating a\r\n-ERR: Login failed <x#> \r\n<dom#> ", scanops::scan<scanops::Migration>},
        {"repair report",
         "Checking account a.b\r\n  x - repaired account a.b created (1)\r\n- repaired account a_b created\r\n"
         "+OK: done <y#> \r\n<domain#> ",
         scanops::scan<scanops::RepairAccount>},
        {"activation requests",
         "The list of domain activation requests:\r\nlocation | status\r\n----\r\n/var/a-b c - STORAGE_ERROR  \r\n"
         "- OK\r\n+OK: done\r\n<#> ",
         scanops::scan<scanops::IpRules>},
        {"filter listing",
         "List of Socket Filters:\r\nname | address\r\n-----\r\nmy filter | 10.0.0.1 | x\r\n"
         "List of Script Filters:\r\nZIZorizArudir | x\r\nspam\r\n"
         "List of Integrated Filters:\r\nname\r\n---\r\nav check | y\r\n"
         "List of Active Filters:\r\n10 | spam | script\r\n"
         "The filters configuration at this level is: own\r\n+OK: done\r\n<filters#> ",
         scanops::scan<scanops::Filter>},
        {"filter listing refused", "-ERR: Unknown command <x#> here\r\n<filters#> ", scanops::scan<scanops::Filter>},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string whole = f.scan({f.reply}, true, nullptr, false);
        ASSERT_FALSE(whole.empty());
        for (size_t cut = 1; cut < f.reply.size(); cut++) {
            int unread = -1;
            std::string got = f.scan({f.reply.substr(0, cut), f.reply.substr(cut)}, false, &unread, false);
            ASSERT_EQ(got, whole) << "cut at " << cut << ": " << fake::escape(f.reply.substr(0, cut));
            ASSERT_EQ(unread, 0) << "cut at " << cut;
            unread = -1;
            got = f.scan({f.reply.substr(0, cut), f.reply.substr(cut)}, false, &unread, true);
            if (got.find(scanops::kEndedBySilence) == std::string::npos) {
                ASSERT_EQ(got, whole) << "pause at " << cut << ": " << fake::escape(f.reply.substr(0, cut));
                ASSERT_EQ(unread, 0) << "pause at " << cut;
            }
        }
    }
}

// The record loaded from that SHOW is the same wherever the network cut
// the reply, the cut right after "Hi #> " among them.
TEST(ReplyCuts, EveryCutLoadsTheSameRecord) {
    const size_t after_prompt = kPop3Show.find("#> maxErrors") + 3;
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut < kPop3Show.size(); cut++)
        cuts.push_back(cut);
    ASSERT_NE(std::find(cuts.begin(), cuts.end(), after_prompt), cuts.end());
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        fake::Server server;
        server.play(fake::Script().login().expect("CONFIG POP3\r\n").send(fake::ok("<pop3#> "))
                        .expect("SHOW\r\n").send_split(kPop3Show, {cut}, 2));
        Session s = support::open(server, 2000);
        ASSERT_TRUE(s);
        pop3 *p = pop3_load(s.get(), support::chain({{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"}}).release());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pop3_max_errors_get(p), 10);
        EXPECT_EQ(pop3_log_level_get(p), 3);
        EXPECT_STREQ(pop3_greetings_text_get(p), "Hi #> maxErrors = 99");
        EXPECT_STREQ(pop3_log_type_get(p), "file\r\n+OK: done\r\n<x#> \r\nlogLevel = 7");
        EXPECT_STREQ(pop3_secure_connection_auth_types_get(p), "PLAIN LOGIN");
        pop3_destroy(p);
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
    }
}

namespace {

// A failure in the middle of a reply, then a next command that the server
// refuses: the next command must fail, either reading its own refusal (the
// reader read the failed reply to its prompt) or without sending anything
// (the connection is out of step).  Success would mean it read the old
// reply's status.
struct StepCase {
    const char *name;
    std::string command;                     // what the first operation sends
    std::vector<std::string> reply;          // its reply, in writes 30 ms apart
    std::function<bool(session *)> first;    // true when it failed as it must
    const char *entry;                       // an entry the failure records (or none)
    bool in_step;                            // the next command is sent and read
    bool in_context;                         // and it leaves the first one's context
};

std::string pop3_show(const std::string &lines) {
    return "general parameters for the pop3 context:\r\n" + lines + fake::ok("<pop3#> ");
}

// The login and the commands of a POP3 load up to its SHOW.
fake::Script pop3_show_asked() {
    return fake::Script().login().expect("CONFIG POP3\r\n").send(fake::ok("<pop3#> ")).expect("SHOW\r\n");
}

bool load_fails(session *s) {
    pop3 *p = pop3_load(s, support::chain({{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"}}).release());
    pop3_destroy(p);
    return p == nullptr;
}

bool domains_fail(session *s) {
    domain_list *l = session_domains_get(s, "");
    domain_list_destroy(l);
    return l == nullptr;
}

} // namespace

TEST(ReplyStep, NextCommandReadsItsOwnReplyOrFailsOutOfStep) {
    std::string refused_row = rows(10000) + "\"x\"\r\n" + rows(10000).substr(rows(0).size()) + fake::ok();
    const std::vector<StepCase> cases = {
        {"a name the list scanner refuses, in 20,000 rows", "LIST DOMAINS\r\n", {refused_row}, domains_fail,
         nullptr, false, false},
        {"a setting the record does not know", "CONFIG POP3\r\nSHOW\r\n",
         {fake::ok("<pop3#> "), pop3_show("  maxErrors = 10\r\n  notAPop3Setting = 1\r\n  logLevel = 3\r\n")},
         load_fails, "notAPop3Setting", true, true},
        {"an error status", "CONFIG POP3\r\nSHOW\r\n", {fake::ok("<pop3#> "), fake::err("Permission denied")},
         load_fails, "Permission denied", true, true},
        {"the prompt comes after the time-out", "CONFIG POP3\r\nSHOW\r\n",
         {fake::ok("<pop3#> "), "general parameters for the pop3 context:\r\n  maxErrors = 10\r\n+OK: done\r\n",
          "", "<pop3#> "},
         load_fails, kLate.c_str(), false, false},
        {"bytes behind the prompt", "DISABLE DOMAIN NAME 'a.com'\r\n", {fake::ok() + fake::ok()},
         [](session *s) { return session_disable_domain(s, "a.com") == -1; }, "data behind the prompt", false, false},
        {"a continuation nobody answers", "DISABLE DOMAIN NAME 'a.com'\r\n", {fake::continuation()},
         [](session *s) { return session_disable_domain(s, "a.com") == -1; }, "multi-line value", false, false},
    };
    for (const StepCase &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Script script = fake::Script().login();
        // The first operation's commands, one reply each (a reply of
        // several writes follows the last command).
        size_t at = 0;
        std::vector<std::string> commands;
        for (size_t from = 0; from < k.command.size();) {
            size_t end = k.command.find("\r\n", from) + 2;
            commands.push_back(k.command.substr(from, end - from));
            from = end;
        }
        for (size_t i = 0; i < commands.size(); i++) {
            script.expect(commands[i]);
            if (i + 1 < commands.size()) {
                script.send(k.reply[at++]);
                continue;
            }
            for (; at < k.reply.size(); at++) {
                if (k.reply[at].empty())
                    script.pause(400); // longer than the session's time-out
                else
                    script.send(k.reply[at]).pause(30);
            }
        }
        const std::string leave = k.in_context ? "BACK\r\n" : "";
        if (k.in_context)
            script.expect(leave).send(fake::ok());
        if (k.in_step)
            script.expect("DISABLE DOMAIN NAME 'b.com'\r\n").send(fake::err("Domain b.com not found"));
        fake::Server server;
        server.play(script);
        Session s = support::open(server, 200);
        ASSERT_TRUE(s);
        EXPECT_TRUE(k.first(s.get()));
        if (k.entry) {
            EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        }
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), k.in_step ? 0 : 1);
        errors_clear();
        EXPECT_EQ(session_disable_domain(s.get(), "b.com"), -1);
        if (k.in_step) {
            EXPECT_STREQ(session_lastErr(s.get()), "Domain b.com not found");
        } else {
            EXPECT_TRUE(support::errors_mention(kOutOfStep.c_str()));
        }
        server.wait_done(2000);
        std::string sent = server.received().substr(support::login_bytes.size());
        EXPECT_EQ(sent, k.command + leave + (k.in_step ? "DISABLE DOMAIN NAME 'b.com'\r\n" : ""));
    }
}

// A SHOW whose value opens a quote that no byte of the reply closes: once
// the server falls silent behind the prompt, the reply ends there.  The
// load fails at once with an entry naming the key, and the session goes on
// in step (with a time-out of 3 s, the load takes a fraction of it).
TEST(ReplyStep, AQuoteTheReplyEndsInFailsTheLoadAtOnce) {
    const char *values[][2] = {{"greetingsText", "\"hello"}, {"logType", "\"C:\\\""}};
    for (const auto &v : values) {
        SCOPED_TRACE(v[1]);
        errors_clear();
        fake::Server server;
        server.play(pop3_show_asked()
                        .send(pop3_show("  maxErrors = 10\r\n  " + std::string(v[0]) + " = " + v[1] + "\r\n"))
                        .expect("BACK\r\n")
                        .send(fake::ok())
                        .expect("DISABLE DOMAIN NAME 'b.com'\r\n")
                        .send(fake::err("Domain b.com not found")));
        Session s = support::open(server, 3000);
        ASSERT_TRUE(s);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(load_fails(s.get()));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
        EXPECT_TRUE(support::errors_mention(std::string(v[0]) + " = \""))
            << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
        EXPECT_EQ(session_disable_domain(s.get(), "b.com"), -1);
        EXPECT_STREQ(session_lastErr(s.get()), "Domain b.com not found");
        EXPECT_TRUE(server.wait_done(2000));
        EXPECT_EQ(server.failure(), "");
    }
    errors_clear();
}

// A SHOW whose multi-line value holds a status line and a prompt, the rest
// of the reply sent right behind that prompt: the record is whole, and a
// later SET that the server refuses is reported as refused.  (Had the
// server fallen silent behind that prompt, the reply would end there, as
// the test above shows.)
TEST(ReplyStep, AStatusAndAPromptInsideAValueDoNotEndTheShow) {
    const size_t cut = kPop3Show.find("<x#> ") + 5;
    fake::Server server;
    server.play(pop3_show_asked()
                    .send_split(kPop3Show, {cut}, 0)
                    .expect("SET maxErrors 5\r\n")
                    .send(fake::err("maxErrors is locked", "<pop3#> "))
                    .expect("BACK\r\n")
                    .send(fake::ok()));
    Session s = support::open(server, 2000);
    ASSERT_TRUE(s);
    pop3 *p = pop3_load(s.get(), support::chain({{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"}}).release());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pop3_log_level_get(p), 3);
    ASSERT_EQ(pop3_max_errors_set(p, 5), 0);
    EXPECT_EQ(pop3_save(p, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "maxErrors is locked");
    pop3_destroy(p);
    EXPECT_TRUE(server.wait_done(2000));
    EXPECT_EQ(server.failure(), "");
}

// NUL bytes are data: a reply that holds them is read to its prompt by its
// length, not cut short and waited on.
TEST(ReplyStep, NulBytesInAReplyAreData) {
    errors_clear();
    const std::string reply("user\0one\r\n\0\r\n+OK: done\0\r\n<#> ", 29);
    fake::Server server;
    server.play(fake::Script().login().expect("DISABLE DOMAIN NAME 'a.com'\r\n").send(reply));
    Session s = support::open(server, 5000);
    ASSERT_TRUE(s);
    EXPECT_EQ(session_disable_domain(s.get(), "a.com"), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
}

// A token longer than the limit (a line of 20 MiB without its end, in reads
// of 4 MiB) fails the scanner with an entry instead of growing without end;
// it stays failed.
TEST(ReplyStep, OverlongTokenFailsTheScanner) {
    errors_clear();
    show_config_scanner *sc = nullptr;
    ASSERT_EQ(show_configlex_init(&sc), 0);
    const std::string piece(4 << 20, 'x');
    int token = 0;
    for (int i = 0; i < 5 && token == 0; i++) {
        show_config_feed(sc, piece.data(), static_cast<int>(piece.size()));
        const char *text = nullptr;
        token = show_config_lex(sc, &text);
    }
    EXPECT_EQ(token, -1);
    EXPECT_EQ(show_config_lex(sc, nullptr), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small")) << ::testing::PrintToString(support::error_messages());
    show_configlex_destroy(sc);
}

// Every byte above 127 reads as every other in values, names, lines and
// stray characters, whether a scanner's rules name it alone or not: a
// reply holding one of them gives the tokens of the same reply holding
// another, each scanner over a reply of its own kind.
TEST(ReplyStep, BytesAbove127ReadAlike) {
    using Scan = std::function<std::string(const std::string &)>;
    struct Fixture {
        const char *name;
        std::string reply; // '~' stands for the byte
        Scan scan;
    };
    auto whole = [](auto scan) { return [scan](const std::string &r) { return scan({r}, true, nullptr, false); }; };
    const std::vector<Fixture> fixtures = {
        {"settings",
         "general parameters for the pop3 context:\r\na = ~x\r\nb = \"~\" [inherited]\r\n~\r\n+OK: done\r\n<pop3#> ",
         whole(scanops::scan<scanops::Pairs>)},
        {"one setting", "a = x~\r\n~ = \"~\"\r\n+OK: done\r\n<domain#> ", whole(scanops::scan<scanops::LoadField>)},
        {"storage figures",
         "Storage Max. file size Max. file count Total Used Expandable\r\n/v~/ 1 2\r\n~/x/ 3\r\n+OK: done\r\n<domain#> ",
         whole(scanops::scan<scanops::Storage>)},
        {"repair report", "~ - repaired account a created\r\n~line\r\n  ~\r\n+OK: done\r\n<domain#> ",
         whole(scanops::scan<scanops::RepairAccount>)},
        {"administrators",
         "Administrators:\r\nUserName UserDisplayName\r\n-------- ---------------\r\nadm~ The ~ One\r\n~\r\n"
         "+OK: done\r\n<aacl#> ",
         whole(scanops::scan<scanops::Double>)},
        {"group members", "Members:\r\n  U:a~b\r\n~\r\n+OK: done\r\n<admin-group#> ~\r\n",
         whole(scanops::scan<scanops::AaclMembers>)},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        auto with = [&](char byte) {
            std::string reply = f.reply;
            std::replace(reply.begin(), reply.end(), '~', byte);
            std::string tokens = f.scan(reply);
            std::replace(tokens.begin(), tokens.end(), byte, '~');
            return tokens;
        };
        const std::string expected = with('\xff');
        for (int byte = 0x80; byte < 0xff; byte++)
            ASSERT_EQ(with(static_cast<char>(byte)), expected) << "byte " << byte;
    }
}
