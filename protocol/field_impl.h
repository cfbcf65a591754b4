// The typed setting, laid out so that records embed their fields by value.
#pragma once

#include <cstring>

#include "command_impl.h"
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
    // The held text is one a record's setter checked for this field, under
    // its key and the way it travels: an equal value needs no check again.
    // Whatever changes the text, the key or the way it travels drops it.
    FIELD_CHECKED = 0x1000u,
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
    // The SET of a one-line string value under `key`, known once a value
    // was measured in it (field_string_fits_at): its length besides the
    // value, plus one (0: not known yet), and the quote around the value
    // (0: it travels unquoted).  Kept in what would be padding.
    mutable unsigned short set_rest;
    mutable char set_quote;
};

// Whether a field is enabled (initialised), tested where the record engine
// reads and changes its flag word directly.
inline bool field_inited(const field *f) { return (f->flags & FIELD_INITED) != 0; }

// Whether two texts are equal: the short ones that settings mostly hold
// are compared here, longer ones by strcmp from their 17th byte on.
TVX_SET_PATH bool field_same_text(const char *a, const char *b) {
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == '\0')
            return true;
    }
    return strcmp(a + 16, b + 16) == 0;
}

// The same without a call, for a setter's first step (the text a script
// sets again is mostly short).
TVX_SET_PATH bool field_equal_text(const char *a, const char *b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

// field_string_set (tavrix/field.h): a value equal to the one held changes
// nothing, which is found here; field_string_replace does the rest (the
// refusals, the copy and the changed mark).
int field_string_replace(field *f, const char *text);

TVX_SET_PATH int field_string_assign(field *f, const char *text) {
    if (f && (f->flags & (FIELD_INITED | FIELD_STRING)) == (FIELD_INITED | FIELD_STRING)) {
        const char *old = f->value.str;
        if (old == text || (old && text && field_same_text(old, text)))
            return 0;
    }
    return field_string_replace(f, text);
}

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
// backslashes), unquoted (no CR, LF or quote) or as an ESET body (cmd_body_fits),
// with the command (under `key`) within its buffer.  1, or 0 with the entry
// "Invalid argument: <name>" or the buffer entry, recorded under the
// caller's module and line.  It measures the whole command; under the
// field's own key the rest of the command is then known, and the inline
// form below checks and counts only the value, as the builder does.
int field_string_fits_measuring(const char *module, int line, const field *f, const char *key, const char *value,
                                const char *name);

TVX_SET_PATH int field_string_fits_at(const char *module, int line, const field *f, const char *key, const char *value,
                                const char *name) {
    if (f && key && key == f->key && f->set_rest && value && (*value || f->set_quote) &&
        (f->flags & (FIELD_STRING | FIELD_ESET)) == FIELD_STRING) {
        const cmd_value v = f->set_quote ? cmd_quoted(name, value) : cmd_list(name, value);
        return cmd_complete(module, line, v, f->set_quote, f->set_rest - 1u, CMD_COMMAND_SIZE) >= 0;
    }
    return field_string_fits_measuring(module, line, f, key, value, name);
}
