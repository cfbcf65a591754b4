// The account record inside the library, for the modules that open records
// below an account (limits, quotas, filters, public folders, ...).
#pragma once

#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/account.h"
#include "account_rec_impl.h" // struct account (needs list_impl.h first)

#include "protocol/named_list.h"

// The account's chain (lent), NULL for a missing account.
inline context_list *account_chain(account *a) { return a ? a->head.chain : nullptr; }
