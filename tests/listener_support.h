// Shared pieces of the listener, rules and access control tests: a scripted
// conversation and the texts of the replies.
#pragma once

#include <string>

#include "session_support.h"
#include "tavrix/listener.h"

namespace lsupport {

using support::show;

inline std::string table(const std::string &title, const std::string &head, const std::string &rows,
                         const std::string &prompt) {
    return "The list of " + title + "\r\n" + head + "\r\n------------------\r\n" + rows + fake::ok(prompt);
}

using Conversation = support::Conversation;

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
