// Helpers shared by the records whose name is a word of their context's
// enter command (mailing lists, groups, folder recipients).
#pragma once

#include "protocol/record.h"

// Stores `value` in the string setting `index` when it is one non-empty
// word (else "Invalid argument: <arg>") and `format` (one %s) filled with
// it fits a command (else the buffer entry).  A NULL record or value is
// named as the accessors name it.  0 or -1.
int tvx_word_set(const rec_desc *d, void *record, int index, const char *value, const char *arg,
                 const char *format);

// The arguments of a lookup in an owner's child list: a missing owner is
// named "##type", a missing text "data", under `module`.  True when both
// are there.
bool tvx_lookup_args(const char *module, const void *owner, const char *text);
