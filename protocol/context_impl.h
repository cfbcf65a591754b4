// The context node and the table of context kinds.
#pragma once

#include <stddef.h>

#include <string>

#include "tavrix/context.h"
#include "tavrix/session.h"

struct context_list {
    context kind;
    int parent_commit;      // leaving this context also leaves its parent
    char *in_cmd;           // enters the context, with its "\r\n"; empty for the root
    char *out_cmd;          // leaves it after a save; empty for the root
    struct context_list *next;
    int update_count;       // rewrites of in_cmd by update_key / trans_update
    // In the session's current chain only: the CLI stands in this context
    // with SETs a failed save left staged there (a refused leave command,
    // or a save that stopped inside).  Its leave command would apply them;
    // only BACK drops them.  Copies of a chain start without it.
    int staged;
    // In the session's current chain only: the number of this entry into
    // the context, one no other entry had (so a context left and entered
    // again is told apart from one the CLI never left); 0 elsewhere.
    unsigned long long opened;
};

// One way to enter a kind of context and the command that leaves it again.
struct context_command {
    const char *enter; // printf-style: %s, or %d (first) then %s
    const char *args;  // how each value of enter travels: w, q, l or i per conversion
    const char *leave;
};

// A kind of context: whether it needs its parent's commit and every way the
// library enters and leaves it.  CONTEXT_NONE and the unused kinds have no
// commands.
struct context_kind_info {
    context kind;
    int parent_commit;
    const context_command *commands;
    int count;
};

// The row of a kind, or NULL outside 0..57.
const context_kind_info *context_kind_get(int kind);
// The command pair number `n` of a kind (NULL when there is none).
const context_command *context_kind_command(context kind, int n);

// Builds an enter command from a format that holds only %s (and, when
// `number` is not NULL, one %d before them) and %%, into `buffer` of `size`
// bytes, with the command builder: each value travels as the format's row
// of the table says (a format not in the table: as cmd_format_kinds reads
// it).  Returns the command's length, or -1: a value that does not fit or a
// command of `size` characters or more (entry recorded), a bad format or a
// missing text (no entry).
long long context_format(char *buffer, size_t size, const char *format, const int *number, const char *a,
                         const char *b, const char *c);

// Whether the chain's innermost context creates its object (an ADD or
// CREATE context): the object exists only once that context is committed,
// and BACK drops it with everything its list commands did to it.
bool context_creates(const context_list *chain);

// The kinds of a chain's contexts, one bit each (1ull << kind).
unsigned long long context_chain_kinds(const context_list *chain);

// The level a record below an owner lives at, decided from the kinds of the
// chain's nodes (never from the text of their commands, which carries
// names): the kind of the node before the last, the owner's context
// (CONTEXT_ACCOUNT for an account's limits, CONTEXT_DOMAIN for a domain's
// defaults for new accounts, CONTEXT_DOMAIN_OBJECT for a mailing list's,
// ...); CONTEXT_NONE for a chain of fewer than two nodes.
context context_owner_kind(const context_list *chain);

// Size of the buffer enter commands are formatted into.
constexpr size_t CONTEXT_COMMAND_SIZE = 256;

// The word at `position` (0 for the first) of the innermost enter command
// of a chain: the key under which the server knows the object the chain
// reaches.  Empty when the chain or the word is missing.
std::string chain_key(const context_list *chain, int position);

// Sends one command at once in the context the chain reaches (format with
// one %s filled with value); 0 or -1.
int command_in(session *s, context_list *chain, const char *format, const char *value);
