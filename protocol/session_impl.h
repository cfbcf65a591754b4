// The session record.
#pragma once

#include "tavrix/session.h"
#include "context_impl.h"

constexpr int SESSION_VERSION_SIZE = 100;

struct session {
    char *username;                // set only once the login succeeded
    tcp_connection *connection;    // owned
    context_list *root_context;    // owned: one node of kind 1, empty commands
    context_list *current_context; // owned: the contexts the CLI stands in now
    char version[SESSION_VERSION_SIZE];
    int major;
};

// An open session: not missing, not closed.
inline bool session_is_open(const session *s) {
    return s && s->connection && s->root_context && s->current_context;
}

// Trace hook of the context moves; does nothing.
void session_context_debug_dump(const context_list *chain, const char *label);
