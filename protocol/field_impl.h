// The typed setting, laid out so that records embed their fields by value.
#pragma once

#include <cstddef>

#include "tavrix/field.h"

// Flag word of a field.
enum : unsigned {
    FIELD_DIRTY = 0x1u,       // changed: to be sent by the next save
    FIELD_STRING = 0x2u,
    FIELD_INTEGER = 0x4u,
    FIELD_BOOL = 0x8u,        // held as an integer: 0 is "no", anything else "yes"
    FIELD_NULL = 0x10u,       // terminator of a record's field array
    FIELD_NO_SAVE = 0x20u,    // read but never sent
    FIELD_SERVICES = 0x40u,   // value is an owned services set
    FIELD_INHERITED = 0x80u,
    FIELD_LL = 0x100u,        // 64-bit integer
    FIELD_ESET = 0x200u,      // multi-line string, sent with ESET
    FIELD_RESETED = 0x400u,   // reset to the inherited value on the server
    FIELD_LIST = 0x800u,      // string sent without quotes
    FIELD_SERVICES_KEY = 0x1000u, // keyed "services": a string sent without quotes too
    FIELD_INITED = 0x80000000u,
};

struct field {
    union {
        char *str;          // owned copy, NULL when there is none
        int integer;        // integer and boolean kinds
        long long ll;       // 64-bit kind
        struct services *services; // owned set
    } value;
    const char *key;        // constant CLI name, never owned
    unsigned flags;         // 0: disabled for the connected server
    size_t length;          // of the string kind's text (0 when there is none)
};

// Whether a field is enabled (initialised), tested where the record engine
// reads and changes its flag word directly.
inline bool field_inited(const field *f) { return (f->flags & FIELD_INITED) != 0; }

// field_string_set (tavrix/field.h) of a text whose length is known (the
// setter's check measured it): a text equal to the one held changes
// nothing; another is copied and marks the field changed.
int field_string_put(field *f, const char *text, size_t length);

// The one reading of a decimal figure of the server: the leading decimal
// integer of the text, as strtol reads it (white space and a sign may come
// first, the digits end at the first other character, no digits or NULL
// give 0); values beyond the int range saturate at INT_MAX / INT_MIN.
int field_decimal_int(const char *text);

// field_save under another SET key (a setting whose SET key differs from the
// key SHOW gives it); with `always` an unchanged setting is sent as well.
int field_save_as(response_scanner *scanner, tcp_connection *conn, field *f, const char *key, bool always);

// The check of a string field's value where it is set: the length of
// `value` when the field's command carries it exactly -- its SET under
// `key` between double quotes (no double quote, CR or LF, no odd run of
// trailing backslashes) or unquoted (no CR, LF or quote), within its buffer, or
// its ESET body (cmd_body_fits) -- else -1 with the entry "Invalid
// argument: <name>" or the buffer entry, recorded under the caller's
// module and line.  NULL travels as the empty value (length 0).  No field,
// a field of another kind or no key: -1 without an entry.  The key is
// taken as one word (a description's SET keys are; the save refuses
// another).
long long field_string_length(const char *module, int line, const field *f, const char *key, const char *value,
                              const char *name);

// The same as 1 (it fits) or 0.
inline int field_string_fits_at(const char *module, int line, const field *f, const char *key, const char *value,
                                const char *name) {
    return field_string_length(module, line, f, key, value, name) >= 0 ? 1 : 0;
}
