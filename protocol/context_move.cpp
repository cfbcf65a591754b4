// Moving the CLI between contexts: the session's current chain mirrors where
// the CLI stands; ensure walks it to a record's chain, finalize leaves the
// innermost context after a save.
//
// Both refuse to send anything on a connection that has lost step with the
// server (qor_tcp_broken_get): after a time-out or a reply that stopped
// half-way, a late answer would be read as the answer to the next command.
// Every operation that moves the CLI or sends a command goes through one of
// these two first, the top-level commands included.
#define TVX_MODULE "context"
#include "session_impl.h"
#include "context_impl.h"
#include "reply_readers.h"

#include <atomic>
#include <cstring>

#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// Numbers the entries into contexts (context_list::opened) of every session.
std::atomic<unsigned long long> g_entries{0};

// Two nodes stand for the same place when their kinds are equal and their
// enter commands agree in the first 256 characters.
bool nodes_agree(const context_list *a, const context_list *b) {
    if (a->kind != b->kind)
        return false;
    const char *x = a->in_cmd ? a->in_cmd : "";
    const char *y = b->in_cmd ? b->in_cmd : "";
    return strncmp(x, y, CONTEXT_COMMAND_SIZE) == 0;
}

bool usable(session *s) {
    if (!session_is_open(s))
        return false;
    if (qor_tcp_broken_get(s->connection)) {
        ERR_CUSTOM("connection is out of step with the server after an incomplete reply");
        return false;
    }
    return true;
}

int session_context_leave_back(session *s, response_scanner *scanner) {
    return do_command_with_scanner(scanner, s->connection, "BACK\r\n", "");
}

// Leaves every node behind `keep` with BACK, innermost first; each node is
// dropped from the chain as soon as its BACK succeeded.
int session_context_pop_chain(session *s, response_scanner *scanner, context_list *keep) {
    while (keep->next) {
        context_list *parent = keep;
        while (parent->next->next)
            parent = parent->next;
        if (session_context_leave_back(s, scanner) < 0)
            return -1;
        context_list_destroy(parent->next);
        parent->next = nullptr;
    }
    return 0;
}

int session_context_pop_callback(session *s, context_list *common) {
    return with_response_scanner(
        [&](response_scanner *scanner) { return session_context_pop_chain(s, scanner, common); });
}

// Appends copies of `missing` behind `common` and enters them in order; the
// node whose enter command fails goes, with every copy behind it.
int session_context_push_callback(session *s, context_list *common, context_list *missing) {
    return with_response_scanner([&](response_scanner *scanner) {
        context_list *copies = context_list_create_chain(missing, CONTEXT_NONE, nullptr, nullptr);
        if (!copies)
            return -1;
        common->next = copies;
        context_list *parent = common;
        for (context_list *node = copies; node; parent = node, node = node->next) {
            node->opened = ++g_entries;
            if (do_command_with_scanner(scanner, s->connection, "%s", node->in_cmd) < 0) {
                parent->next = nullptr;
                context_list_destroy(node);
                return -1;
            }
        }
        return 0;
    });
}

} // namespace

void session_context_debug_dump(const context_list *, const char *) {}

extern "C" {

context_list *session_context_get(session *s) {
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return nullptr;
    }
    return s->root_context;
}

context_list *session_current_context_get(session *s) {
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return nullptr;
    }
    return s->current_context;
}

int session_context_ensure(session *s, context_list *target) {
    if (!usable(s) || !target)
        return -1;
    session_context_debug_dump(s->current_context, "CONTEXTS BEFORE ENSURE");

    context_list *common = nullptr;
    context_list *common_target = nullptr;
    for (context_list *c = s->current_context, *t = target; c && t && nodes_agree(c, t); c = c->next, t = t->next) {
        common = c;
        common_target = t;
    }
    // A chain that does not start at the session's root: nothing to do with
    // it, and the root stays where it is.
    if (!common)
        return -1;

    if (common->next) {
        session_context_debug_dump(s->current_context, "CONTEXTS WILL POP");
        if (session_context_pop_callback(s, common) < 0)
            return -1;
    }
    if (common_target->next) {
        session_context_debug_dump(s->current_context, "CONTEXTS WILL PUSH");
        if (session_context_push_callback(s, common, common_target->next) < 0)
            return -1;
    }
    session_context_debug_dump(s->current_context, "CONTEXTS AFTER ENSURE");
    return 0;
}

int session_context_finalize(session *s, context_list *, int result) {
    if (!usable(s))
        return -1;
    session_context_debug_dump(s->current_context, "CONTEXTS BEFORE FINALIZE");

    context_list *grandparent = nullptr;
    context_list *parent = nullptr;
    context_list *last = s->current_context;
    while (last->next) {
        grandparent = parent;
        parent = last;
        last = last->next;
    }
    // The root alone: there is nothing to leave, and its empty leave command
    // is never sent.
    if (!parent)
        return -1;
    if (last->parent_commit && !grandparent) {
        err_internal_commit_parent(TVX_MODULE, __LINE__, last->kind, parent->kind);
        return -1;
    }

    // Leaves `node` (whose parent in the chain is `above`) with BACK or its
    // own leave command.  The node goes from the chain only when the server
    // accepted; a refusal leaves the CLI inside, where the chain keeps it.
    // Without a usable answer nobody knows where the CLI stands: the
    // connection is marked out of step.
    auto leave = [&](context_list *above, context_list *node, bool back) {
        const char *command = back ? "BACK\r\n" : node->out_cmd;
        if (!command || !*command)
            return -1; // a node without a leave command: nothing is sent
        return with_response_scanner([&](response_scanner *scanner) {
            int verdict = do_command_verdict(scanner, s->connection, command);
            if (verdict == COMMAND_FAILED) {
                qor_tcp_broken_set(s->connection);
                return -1;
            }
            if (verdict == COMMAND_REFUSED) {
                node->staged = 1; // the CLI stays inside with what it staged
                return -1;
            }
            above->next = nullptr;
            context_list_destroy(node);
            return 0;
        });
    };

    const bool back = result == -1;
    const bool with_parent = last->parent_commit != 0;
    int left = leave(parent, last, back);
    // A parent that needs to commit with its child commits once the child
    // was left, whether it was saved or abandoned.
    if (left == 0 && with_parent)
        left = leave(grandparent, parent, false);
    session_context_debug_dump(s->current_context, "CONTEXTS AFTER FINALIZE");
    return back ? -1 : left;
}

} // extern "C"

namespace {

// The node of the session's current chain that stands for `chain`'s
// innermost context, or NULL when the CLI does not stand there (or below).
context_list *current_node_of(session *s, const context_list *chain) {
    context_list *c = s->current_context;
    const context_list *t = chain;
    for (; c && t && nodes_agree(c, t); c = c->next, t = t->next)
        if (!t->next)
            return c;
    return nullptr;
}

} // namespace

void session_context_staged(session *s, const context_list *chain) {
    if (!session_is_open(s) || !chain)
        return;
    if (context_list *node = current_node_of(s, chain))
        node->staged = 1;
}

unsigned long long session_context_creation(session *s, const context_list *chain) {
    if (!session_is_open(s) || !context_creates(chain))
        return 0;
    const context_list *node = current_node_of(s, chain);
    return node ? node->opened : 0;
}

int session_context_ensure_unstaged(session *s, context_list *target, bool own) {
    if (!usable(s) || !target)
        return -1;
    // The outermost context on the shared way that holds staged SETs: the
    // CLI backs out of it, and of everything inside it.
    context_list *above = nullptr;
    const context_list *t = target;
    for (context_list *prev = nullptr, *c = s->current_context; c && t && nodes_agree(c, t);
         prev = c, c = c->next, t = t->next) {
        if (c->staged && prev && !(own && !t->next)) {
            above = prev;
            break;
        }
    }
    if (above && session_context_pop_callback(s, above) < 0)
        return -1;
    return session_context_ensure(s, target);
}

int command_in(session *s, context_list *chain, const char *format, const char *value) {
    if (session_context_ensure(s, chain) < 0)
        return -1;
    return do_command(session_connection_get(s), format, value, "", "") == 0 ? 0 : -1;
}
