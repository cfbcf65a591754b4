// Inside the account classes module: what the class, its list and the
// settings records below accounts and classes share.
#pragma once

#include "account_class_rec_impl.h"
#include "domain_impl.h"
#include "tavrix/account_class.h"

// Frees a class whatever its owner (the element destroy function of the
// list); 0, or -1 for NULL.
int account_class_free(void *record);
