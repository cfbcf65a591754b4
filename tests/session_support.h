// Shared pieces of the session, context-move and top-level command tests:
// opening a session against the fake server, building chains, reading the
// error chain.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/session_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/session.h"

namespace support {

// What the client sends for the standard login of fake::Script::login().
inline const std::string login_bytes = "GET VERSION\r\nUSER admin\r\nsecret\r\n";

// session_close leaves the closed record to its owner: the tests free it,
// and say so to the table of live records, so that a record made later at
// the same address is not taken for the session.
struct SessionCloser {
    void operator()(session *s) const {
        session_close(s);
        tvx_record_dead(s);
        free(s);
    }
};
using Session = std::unique_ptr<session, SessionCloser>;

struct ChainDeleter {
    void operator()(context_list *c) const { context_list_destroy(c); }
};
using Chain = std::unique_ptr<context_list, ChainDeleter>;

inline Session open(const fake::Server &server, int timeout_ms = 2000, const char *user = "admin",
                    const char *password = "secret", int ssl = 0) {
    return Session(session_open_timeout(ssl, "127.0.0.1", server.port(), user, password, timeout_ms));
}

// One node below the root: kind and commands.
struct Node {
    context kind;
    std::string in, out;
};

// The root node followed by the given nodes.
inline Chain chain(const std::vector<Node> &nodes) {
    Chain c(context_list_create(CONTEXT_ROOT, "", ""));
    for (const Node &n : nodes)
        context_list_append(c.get(), n.kind, n.in.c_str(), n.out.c_str());
    return c;
}

// "kind:enter" of every node, the root included, for comparisons.
inline std::vector<std::string> describe(const context_list *c) {
    std::vector<std::string> out;
    for (; c; c = c->next)
        out.push_back(std::to_string(int(c->kind)) + ":" + (c->in_cmd ? c->in_cmd : "<null>"));
    return out;
}

inline std::vector<std::string> describe(const std::vector<Node> &nodes) {
    Chain c = chain(nodes);
    return describe(c.get());
}

// Makes the session's current chain stand for the given contexts, as if the
// CLI had entered them.
inline void place(session *s, const std::vector<Node> &nodes) {
    context_list_destroy(s->current_context);
    s->current_context = chain(nodes).release();
}

inline std::vector<std::string> error_messages() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(e->message ? e->message : "");
    return out;
}

inline bool errors_mention(const std::string &text) {
    for (const std::string &m : error_messages())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

// A test that starts with no error entries and leaves none to the next.
struct EntriesCleared : ::testing::Test {
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

// The usual contexts.
namespace ctx {
inline const Node server{CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n"};
inline const Node pop3{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"};
inline const Node imap{CONTEXT_IMAP, "CONFIG IMAP\r\n", "COMMIT\r\n"};
inline const Node access_control{CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "DONE\r\n"};
inline const Node domain{CONTEXT_DOMAIN, "UPDATE DOMAIN NAME 'example.com'\r\n", "COMMIT\r\n"};
inline const Node account{CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME jdoe\r\n", "COMMIT\r\n"};
inline const Node spe{CONTEXT_SPE, "CONFIG SPE\r\n", "DONE\r\n"};
inline const Node usermap{CONTEXT_USERMAP, "UPDATE Usermap NAME m\r\n", "DONE\r\n"};
} // namespace ctx

// A scripted conversation: the fake server plays the script to a session
// that logs in; the session's mirror is then placed in the given contexts,
// as if the CLI stood there.
struct Conversation {
    fake::Server server;
    Session s;
    explicit Conversation(const fake::Script &script, const std::vector<Node> &placed = {}, int timeout_ms = 1000) {
        server.play(script);
        s = open(server, timeout_ms);
        if (s && !placed.empty())
            place(s.get(), placed);
    }
    // What the client sent after the login, once the script was played.
    std::string sent_after_login(int wait_ms = 2000);
};

// What a client sent to the server after the standard login, once the
// script was played (waiting up to wait_ms for it).
inline std::string sent_after_login(fake::Server &server, int wait_ms = 2000) {
    EXPECT_TRUE(server.wait_done(wait_ms));
    std::string all = server.received();
    return all.substr(std::min(all.size(), login_bytes.size()));
}

inline std::string Conversation::sent_after_login(int wait_ms) { return support::sent_after_login(server, wait_ms); }

// The SHOW reply of a context: its title, the lines and the status.
inline std::string show(const std::string &context, const std::string &lines, const std::string &prompt) {
    return "general parameters for the " + context + " context:\r\n" + lines + fake::ok(prompt);
}

// Server answers with the prompt of the context they leave the CLI in.
inline std::string ok(const char *prompt = "<#> ") { return fake::ok(prompt); }
inline std::string refused(const char *text = "Not allowed", const char *prompt = "<#> ") {
    return fake::err(text, prompt);
}

// Walks an iterator family (begin, has_value, value, next, destroy) over
// `owner` and gives what `each` makes of every value, in order.
template <typename Owner, typename Begin, typename Has, typename Value, typename Next, typename Destroy,
          typename Each>
std::vector<std::string> walk(Owner *owner, Begin begin, Has has, Value value, Next next, Destroy destroy,
                              Each each) {
    std::vector<std::string> out;
    auto *it = begin(owner);
    for (; has(it); next(it))
        out.push_back(each(value(it)));
    destroy(it);
    return out;
}

// Walks a command iterator family and gives "+name" for every queued
// addition and "-name" for every queued removal; `name` names the item.
template <typename Owner, typename Begin, typename Has, typename Value, typename Next, typename Destroy,
          typename Name>
std::vector<std::string> queued_marks(Owner *owner, Begin begin, Has has, Value value, Next next, Destroy destroy,
                                      Name name) {
    return walk(owner, begin, has, value, next, destroy,
                [&](auto *c) { return (c->kind == 1 ? "+" : "-") + std::string(name(c->item)); });
}

} // namespace support
