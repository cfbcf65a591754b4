// The context node and the table of context kinds.
#pragma once

#include "tavrix/context.h"

struct context_list {
    context kind;
    int parent_commit;      // leaving this context also leaves its parent
    char *in_cmd;           // enters the context, with its "\r\n"; empty for the root
    char *out_cmd;          // leaves it after a save; empty for the root
    struct context_list *next;
    int update_count;       // rewrites of in_cmd by update_key / trans_update
};

// One way to enter a kind of context and the command that leaves it again.
struct context_command {
    const char *enter; // printf-style: %s, or %d (first) then %s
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

// Formats an enter command from a format that holds only %s (and, when
// `number` is not NULL, one %d before them) and %%, into `buffer` of `size`
// bytes.  Returns the length the whole text needs (it is complete when that
// is below size), or -1 for a bad format or a missing text.
int context_format(char *buffer, int size, const char *format, const int *number, const char *a, const char *b,
                   const char *c);

// Size of the buffer enter commands are formatted into.
constexpr int CONTEXT_COMMAND_SIZE = 256;
