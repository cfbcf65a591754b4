// The forwarder record inside the library, for the modules that open records
// below a forwarder (its filters).
#pragma once

#include "protocol/named_list.h"
#include "protocol/list_impl.h"
#include "tavrix/forwarder.h"

struct forwarder {
    context_list *chain;     // owned; last node: kind 17, ADD or UPDATE FORWARDER
    char *name;              // owned, NULL when unset
    int enabled;             // stored as given; sent as yes for non-zero
    list_header addresses;   // forwarder_address*, listed then added
    list_header queue;       // pending_command*: 1 add, 2 remove
};

struct forwarder_address : tvx_named {};

// The forwarder's chain (lent), NULL for a missing forwarder.
inline context_list *forwarder_chain(forwarder *f) { return f ? f->chain : nullptr; }
