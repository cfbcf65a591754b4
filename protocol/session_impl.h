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

// Marks the context that `chain` reaches as holding SETs a failed save left
// staged there, when the CLI still stands in it (or below it).
void session_context_staged(session *s, const context_list *chain);
// session_context_ensure for an operation whose leave command must apply
// only its own changes: every context on the way to `target` in which a
// failed save left SETs staged is left with BACK first (the SETs are
// dropped; the records keep their change marks, so their next save sends
// them again), then the target is entered afresh.  With `own` set, the
// target's innermost context keeps what it staged: the retry of that
// record's own save goes on there.  0 or -1.
int session_context_ensure_unstaged(session *s, context_list *target, bool own);

// The creation that list commands sent now for `chain` act on: when the
// chain's innermost context creates its object (context_creates) and the
// CLI stands in it, the number of the CLI's entry into it; 0 otherwise,
// where an accepted list command acts for good.  A command the server
// accepted in a creation counts as done only while the same entry lasts:
// once the context was left without its commit (BACK drops the object,
// and what the command did with it), entering it again gives another
// number.
unsigned long long session_context_creation(session *s, const context_list *chain);

// Trace hook of the context moves; does nothing.
void session_context_debug_dump(const context_list *chain, const char *label);
