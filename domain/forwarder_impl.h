// The forwarder record inside the library, for the modules that open records
// below a forwarder (its filters).
#pragma once

#include "protocol/named_list.h"
#include "protocol/list_impl.h"
#include "tavrix/forwarder.h"
#include "forwarder_rec_impl.h"

// The forwarder's chain (lent), NULL for a missing forwarder.
inline context_list *forwarder_chain(forwarder *f) { return f ? f->head.chain : nullptr; }
