// The domain record inside the library, and the rules by which a domain (or
// any record) opens the records below it.  Modules that open accounts,
// mailing lists, forwarders, groups, folder recipients or settings records
// below a domain include this header.
#pragma once

#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/domain.h"
#include "tavrix/domain_list.h"
#include "domain_rec_impl.h" // struct domain (needs list_impl.h first)

#include "domain/name_block.h"
#include "protocol/named_list.h"

// The domain's chain (lent), NULL for a missing domain.
inline context_list *domain_chain(domain *d) { return d ? d->head.chain : nullptr; }

// Version gates of the opening functions and getters: the server's major
// version must be at least `since` (0: any) and below `until` (0: any).
struct tvx_gate {
    int since;
    int until;
};
inline constexpr tvx_gate TVX_NO_GATE{0, 0};
// 1 when the session's server passes the gate.
int tvx_gate_passes(session *s, tvx_gate gate);

// The chain of a record opened by a getter of its owner (a domain, an
// account, a mailing list, ...):
//   - a missing owner or session records "Invalid argument: <owner_name>"
//     and "Invalid argument: session" and gives NULL;
//   - a server that fails the gate gives NULL without an entry;
//   - with refuse_while_adding, an owner still in its ADD context gives NULL
//     with "CLI command error: Operation not supported on object waiting to
//     be added";
//   - otherwise a copy of the owner's chain plus one node of `kind` (none for
//     CONTEXT_NONE), or NULL when it cannot be built.
// The loader the caller hands the chain to takes it over.
context_list *tvx_child_getter_chain(const void *owner, context_list *owner_chain, session *s,
                                     const char *owner_name, tvx_gate gate, bool refuse_while_adding, context kind,
                                     const char *in_cmd, const char *out_cmd);

// One value of an opening command and its name in "Invalid argument: %s".
struct tvx_child_value {
    const char *value;
    const char *name;
};

// The chain of an account, mailing list, forwarder, group or folder
// recipient opened (or started) from its domain:
//   - a missing domain, session or value records "Invalid argument: %s" for
//     each ("domain", "session", then the values' names in order) and gives
//     NULL; a value that is not one word (a blank, tab, quote, CR or LF) is
//     refused the same way, since it travels unquoted;
//   - a server that fails the gate gives NULL without an entry;
//   - otherwise a copy of the domain's chain plus one node of `kind` whose
//     enter command is `format` (only %s, up to three) filled with the values
//     and whose leave command is "COMMIT\r\n"; a command longer than 255
//     characters records "Buffer too small %d and needing %d" and gives NULL.
// The caller hands the chain to the child's loader, which takes it over.
context_list *domain_child_chain(domain *d, session *s, tvx_gate gate, context kind, const char *format,
                                 const tvx_child_value *values, int count);

// The sibling for code that opens an object below the domain and needs the
// values checked only: the same entries and results as domain_child_chain's
// first two steps; 1 when the call may go on.
int domain_child_check(domain *d, session *s, tvx_gate gate, const tvx_child_value *values, int count);

// Reads a name list: sends `plain` when the filter is empty, otherwise
// `filtered` (one %s) with the filter, and appends a copy of every name of
// the reply to `names`, which is fitted to them.  0, or -1 with the names
// freed (the server's refusal and lines that are no names fail without an
// entry of their own).
int tvx_read_names(session *s, tvx::name_block *names, const char *plain, const char *filtered, const char *filter);
