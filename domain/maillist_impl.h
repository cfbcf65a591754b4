// The mailing list record inside the library: its two child lists share one
// queue of pending commands.
#pragma once

#include "protocol/named_list.h"
#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/maillist.h"
#include "maillist_rec_impl.h" // struct maillist (needs list_impl.h first)

struct remove_header : tvx_named {};

struct list_user {
    char *email; // owned
    char *name;  // owned, NULL when the server showed none
    int renamed; // the name changed since it was last sent
    int adding;  // its ADD is queued: the ADD carries the name
    int removed; // taken out of the list: kept readable, never sent again
};

// Kinds of the list's pending commands: odd adds, even removes.
constexpr int kHeaderAdd = kNamedAdd; // the one-word name lists' own kinds
constexpr int kHeaderRemove = kNamedRemove;
constexpr int kUserAdd = 3;
constexpr int kUserRemove = 4;

inline bool is_user_command(int kind) { return kind == kUserAdd || kind == kUserRemove; }

// The list element destroy functions: a subscriber, a queued command (the
// entry a removal owns goes with it), an entry of either kind that the
// list keeps after its removal.
int list_user_destroy(void *user);
int maillist_command_destroy(void *command);
int maillist_removed_destroy(void *entry);

// The list's chain (lent), NULL for a missing list.
inline context_list *maillist_chain(maillist *l) { return l ? l->head.chain : nullptr; }
