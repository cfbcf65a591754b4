// Shared pieces of the listener, rules and access control tests: a scripted
// conversation and the texts of the replies.
#pragma once

#include <string>

#include "session_support.h"
#include "tavrix/listener.h"

namespace lsupport {

inline std::string show(const std::string &context, const std::string &lines, const std::string &prompt) {
    return "general parameters for the " + context + " context:\r\n" + lines + fake::ok(prompt);
}

inline std::string table(const std::string &title, const std::string &head, const std::string &rows,
                         const std::string &prompt) {
    return "The list of " + title + "\r\n" + head + "\r\n------------------\r\n" + rows + fake::ok(prompt);
}

struct Conversation {
    fake::Server server;
    support::Session s;
    explicit Conversation(const fake::Script &script, int timeout_ms = 1000) {
        server.play(script);
        s = support::open(server, timeout_ms);
    }
    // What the client sent after the login.
    std::string sent() {
        server.wait_done(2000);
        std::string all = server.received();
        return all.substr(std::min(all.size(), support::login_bytes.size()));
    }
};

// The POP3 service's chain: root, "CONFIG POP3".
inline context_list *pop3_chain() {
    return support::chain({{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"}}).release();
}

// A listener's chain below POP3.
inline context_list *listener_chain(const std::string &address) {
    return support::chain({{CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n"},
                           {CONTEXT_LISTENER, "UPDATE listener address " + address + "\r\n", "COMMIT\r\n"}})
        .release();
}

} // namespace lsupport
