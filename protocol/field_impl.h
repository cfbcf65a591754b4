// The typed setting, laid out so that records embed their fields by value.
#pragma once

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
};

// The one reading of a decimal figure of the server: the leading decimal
// integer of the text, as strtol reads it (white space and a sign may come
// first, the digits end at the first other character, no digits or NULL
// give 0); values beyond the int range saturate at INT_MAX / INT_MIN.
int field_decimal_int(const char *text);

// field_save under another SET key (a setting whose SET key differs from the
// key SHOW gives it); with `always` an unchanged setting is sent as well.
int field_save_as(response_scanner *scanner, tcp_connection *conn, field *f, const char *key, bool always);

// Whether a string field's SET command carries `value` exactly: between
// double quotes (no double quote, CR or LF, no odd run of trailing
// backslashes), unquoted (no CR or LF) or as an ESET body (cmd_body_fits),
// with the command (under `key`) within its buffer.  1, or 0 with the entry
// "Invalid argument: <name>" or the buffer entry, recorded under the
// caller's module and line.
int field_string_fits_at(const char *module, int line, const field *f, const char *key, const char *value,
                         const char *name);
