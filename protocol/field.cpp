// Typed settings: values, marks, conversion of SHOW text and the SET command.
#define TVX_MODULE "field"
#include "field_impl.h"
#include "command_impl.h"
#include "services_impl.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "tavrix/services.h"

bool decimal_ll(const char *text, long long *out) {
    if (!(*text >= '0' && *text <= '9'))
        return false;
    long long v = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        if (v > (LLONG_MAX - d) / 10)
            v = LLONG_MAX;
        else
            v = v * 10 + d;
    }
    *out = v;
    return true;
}

namespace {


bool is_int_kind(const field *f) { return (f->flags & (FIELD_INTEGER | FIELD_BOOL)) != 0; }

// The operations that change an initialised field's marks: -1 with an entry
// for a NULL field, -1 without one for a disabled field.
int change_mark(field *f, unsigned mask, bool set) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f))
        return -1;
    if (set)
        f->flags |= mask;
    else
        f->flags &= ~mask;
    return 0;
}

// Whether a one-line string value travels unquoted in its SET.
bool sent_unquoted(const field *f) { return (f->flags & (FIELD_LIST | FIELD_SERVICES_KEY)) != 0; }

// How a one-line string value travels in its SET: between double quotes,
// or unquoted as a list (the rest of the line, words separated by blanks,
// no quote: a quote would start a quoted word of the list).
struct StringSet {
    const char *format;
    char quote;
    cmd_value value(const char *name, const char *text) const {
        return quote ? cmd_quoted(name, text) : cmd_list(name, text);
    }
    // The characters of the command besides its value: "SET <key> ", the
    // quotes and CR LF.
    size_t rest(size_t key_length) const { return strlen("SET  \r\n") + key_length + (quote ? 2 : 0); }
};
constexpr StringSet quoted_set = {"SET %s \"%s\"\r\n", '"'};
constexpr StringSet unquoted_set = {"SET %s %s\r\n", '\0'};

// Whether a one-line string value travels as "" in its SET: no value, or
// an empty unquoted one (which would leave the command without its value).
bool sent_as_empty(bool unquoted, const char *value) { return !value || (!*value && unquoted); }

// The SET command of a one-line string value (value[1], named `name` in a
// refusal) as the field sends it (unquoted: sent_unquoted, sent_as_empty).
// The number of values.
size_t string_set_command(bool unquoted, const char *key, const char *value, const char *name, const char *&format,
                          cmd_value (&values)[2]) {
    values[0] = cmd_word("key", key);
    if (sent_as_empty(unquoted, value)) {
        format = "SET %s \"\"\r\n";
        return 1;
    }
    const StringSet &set = unquoted ? unquoted_set : quoted_set;
    format = set.format;
    values[1] = set.value(name, value);
    return 2;
}

// The checks of a string field's value by the way it travels, each in one
// reading of the value: its length, or -1 with "Invalid argument: <name>"
// or the buffer entry.

// A multi-line value, sent as an ESET body.
long long body_length(const char *module, int line, const char *value, const char *name) {
    if (cmd_body_fits(value))
        return static_cast<long long>(strlen(value));
    err_arg(module, line, name);
    return -1;
}

// A one-line value in its SET under `key`, within the command's buffer.
long long set_value_length(const char *module, int line, const StringSet &set, const char *key, const char *value,
                           const char *name) {
    const size_t rest = set.rest(strlen(key));
    long long length = cmd_complete(module, line, set.value(name, value), set.quote, rest, CMD_COMMAND_SIZE);
    return length < 0 ? -1 : length - static_cast<long long>(rest);
}

} // namespace

long long field_string_length(const char *module, int line, const field *f, const char *key, const char *value,
                              const char *name) {
    if (!f || !(f->flags & FIELD_STRING) || !key)
        return -1;
    if (f->flags & FIELD_ESET)
        return value ? body_length(module, line, value, name) : 0;
    const bool unquoted = sent_unquoted(f);
    if (sent_as_empty(unquoted, value))
        return set_value_length(module, line, quoted_set, key, "", name) < 0 ? -1 : 0;
    return set_value_length(module, line, unquoted ? unquoted_set : quoted_set, key, value, name);
}

// Leading decimal integer of a SHOW value, as strtol reads it: white space
// and a sign may come first, the digits end at the first other character,
// no digits give 0.  Values beyond the int range saturate at INT_MAX/INT_MIN.
int field_decimal_int(const char *text) {
    if (!text)
        return 0;
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > limit)
            v = limit; // stays below 10 * limit, so the next step cannot overflow
    }
    return static_cast<int>(negative ? -v : v);
}

namespace {

// The one place a field takes its key, and with it the mark of the key
// "services" (any case), whose string value travels unquoted.
void key_set(field *f, const char *key) {
    f->key = key;
    if (key && strcasecmp(key, "services") == 0)
        f->flags |= FIELD_SERVICES_KEY;
    else
        f->flags &= ~FIELD_SERVICES_KEY;
}

} // namespace

extern "C" {

int field_init_kind(field *f, const char *key, unsigned kind) {
    if (!f || f->flags != 0) {
        ERR_ARG("field");
        return -1;
    }
    if (!key) {
        ERR_ARG("name");
        return -1;
    }
    f->flags = kind | FIELD_INITED;
    key_set(f, key);
    return 0;
}

int field_init_str(field *f, const char *key) { return field_init_kind(f, key, FIELD_STRING); }
int field_init_str_no_save(field *f, const char *key) { return field_init_kind(f, key, FIELD_STRING | FIELD_NO_SAVE); }
int field_init_str_list(field *f, const char *key) { return field_init_kind(f, key, FIELD_STRING | FIELD_LIST); }
int field_init_int(field *f, const char *key) { return field_init_kind(f, key, FIELD_INTEGER); }
int field_init_int_no_save(field *f, const char *key) { return field_init_kind(f, key, FIELD_INTEGER | FIELD_NO_SAVE); }
int field_init_bool(field *f, const char *key) { return field_init_kind(f, key, FIELD_BOOL); }
int field_init_bool_no_save(field *f, const char *key) { return field_init_kind(f, key, FIELD_BOOL | FIELD_NO_SAVE); }
int field_init_ll(field *f, const char *key) { return field_init_kind(f, key, FIELD_LL); }
int field_init_services(field *f, const char *key) { return field_init_kind(f, key, FIELD_SERVICES); }
int field_init_null(field *f) { return field_init_kind(f, "null_field", FIELD_NULL); }

int field_name_set(field *f, const char *key) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    key_set(f, key);
    return 0;
}

const char *field_name_get(field *f) {
    if (!f || !f->key) {
        ERR_ARG("field");
        return nullptr;
    }
    return f->key;
}

int field_is_string(const field *f) { return f ? static_cast<int>(f->flags & FIELD_STRING) : 0; }
int field_is_bool(const field *f) { return f ? static_cast<int>(f->flags & FIELD_BOOL) : 0; }
int field_is_list(const field *f) { return f ? static_cast<int>(f->flags & FIELD_LIST) : 0; }
int field_is_no_save(const field *f) { return f ? static_cast<int>(f->flags & FIELD_NO_SAVE) : 0; }
int field_is_dirty(const field *f) { return f ? static_cast<int>(f->flags & FIELD_DIRTY) : 0; }
int field_is_integer(const field *f) { return f ? static_cast<int>(f->flags & (FIELD_INTEGER | FIELD_BOOL)) : 0; }
int field_is_ll(const field *f) { return f ? static_cast<int>(f->flags & FIELD_LL) : 0; }
int field_is_services(const field *f) { return f ? static_cast<int>(f->flags & FIELD_SERVICES) : 0; }
int field_is_uninited(const field *f) { return !f || !field_inited(f) ? 1 : 0; }
int field_is_reseted(const field *f) { return f && (f->flags & FIELD_RESETED) ? 1 : 0; }

int field_is_inherited(const field *f) {
    if (!f || !field_inited(f)) {
        ERR_ARG("field");
        return -1;
    }
    return (f->flags & FIELD_INHERITED) ? 1 : 0;
}

int field_is_eset(const field *f) {
    if (!f || !field_inited(f)) {
        ERR_ARG("field");
        return -1;
    }
    return (f->flags & FIELD_ESET) ? 1 : 0;
}

int fields_are_dirty(const field *first, const field *end) {
    if (!first || !end)
        return 0;
    for (const field *f = first; f < end; f++)
        if (f->flags & FIELD_DIRTY)
            return 1;
    return 0;
}

// The changed mark: never fails; a disabled field stays all zero.
int field_set_is_dirty(field *f) {
    if (f && field_inited(f))
        f->flags |= FIELD_DIRTY;
    return 0;
}

int field_reset_is_dirty(field *f) {
    if (!f)
        return 0;
    f->flags &= ~FIELD_DIRTY;
    // A service switch set keeps one mark per switch.
    if ((f->flags & FIELD_SERVICES) && f->value.services)
        for (service_switch &sw : f->value.services->sw)
            sw.f.flags &= ~FIELD_DIRTY;
    return 0;
}

int field_set_inherited(field *f) { return change_mark(f, FIELD_INHERITED, true); }
int field_reset_inherited(field *f) { return change_mark(f, FIELD_INHERITED, false); }
int field_perform_reset(field *f) { return change_mark(f, FIELD_RESETED, true); }
int field_reset_performed_reset(field *f) { return change_mark(f, FIELD_RESETED, false); }
int field_set_eset(field *f) { return change_mark(f, FIELD_ESET, true); }
int field_reset_eset(field *f) { return change_mark(f, FIELD_ESET, false); }

const char *field_string_get(field *f) {
    if (!f || !(f->flags & FIELD_STRING)) {
        ERR_ARG("field");
        return nullptr;
    }
    return f->value.str;
}

int field_string_set(field *f, const char *text) { return field_string_put(f, text, text ? strlen(text) : 0); }

} // extern "C"

int field_string_put(field *f, const char *text, size_t length) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        if (text) {
            ERR_FIELD_NO_INIT(f->key);
            return -1;
        }
        return 0; // nothing is held
    }
    if (!(f->flags & FIELD_STRING)) {
        // The value slot holds a number or a set here, not a string.
        if (text) {
            ERR_ARG("field");
            return -1;
        }
        return 0;
    }
    char *old = f->value.str;
    if (text ? old && length == f->length && memcmp(old, text, length) == 0 : !old)
        return 0; // the value held already
    char *copy = nullptr;
    if (text) {
        // Copied before the old text goes: the new one may be part of it.
        copy = static_cast<char *>(malloc(length + 1));
        if (!copy) {
            ERR_MEMORY(length + 1);
            free(old);
            f->value.str = nullptr;
            f->length = 0;
            return -1;
        }
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    free(old);
    f->value.str = copy;
    f->length = length;
    f->flags |= FIELD_DIRTY;
    return 0;
}

extern "C" {

int field_integer_get(field *f) {
    if (!f || !field_inited(f) || !is_int_kind(f)) {
        ERR_ARG("field");
        return 0;
    }
    return f->value.integer;
}

int field_integer_set(field *f, int value) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        ERR_FIELD_NO_INIT(f->key);
        return -1;
    }
    if (!is_int_kind(f)) {
        ERR_ARG("field");
        return -1;
    }
    if (f->value.integer != value) {
        f->value.integer = value;
        f->flags |= FIELD_DIRTY;
    }
    return 0;
}

const char *field_bool_get(field *f) {
    if (!f || !field_inited(f) || !(f->flags & FIELD_BOOL)) {
        ERR_ARG("field");
        return nullptr;
    }
    return f->value.integer ? "yes" : "no";
}

int field_bool_set(field *f, const char *text) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        ERR_FIELD_NO_INIT(f->key);
        return -1;
    }
    if (!(f->flags & FIELD_BOOL))
        return -1;
    if (!text) {
        ERR_ARG("value");
        return -1;
    }
    return field_integer_set(f, strcasecmp(text, "yes") == 0 ? 1 : 0);
}

long long field_ll_get(field *f) {
    if (!f || !field_inited(f) || !(f->flags & FIELD_LL)) {
        ERR_ARG("field");
        return 0;
    }
    return f->value.ll;
}

int field_ll_set_number(field *f, long long value) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        ERR_FIELD_NO_INIT(f->key);
        return -1;
    }
    if (!(f->flags & FIELD_LL)) {
        ERR_ARG("field");
        return -1;
    }
    if (f->value.ll != value) {
        f->value.ll = value;
        f->flags |= FIELD_DIRTY;
    }
    return 0;
}

int field_ll_set(field *f, const char *text) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        ERR_FIELD_NO_INIT(f->key);
        return -1;
    }
    if (!text) {
        ERR_ARG("value");
        return -1;
    }
    long long v;
    if (!decimal_ll(text, &v))
        return -1;
    return field_ll_set_number(f, v);
}

int field_set(field *f, const char *text) {
    if (!f) {
        ERR_ARG("field");
        return -1;
    }
    if (!field_inited(f)) {
        ERR_FIELD_NO_INIT(f->key);
        return -1;
    }
    if (f->flags & FIELD_STRING)
        return field_string_set(f, text);
    if (!(f->flags & (FIELD_BOOL | FIELD_INTEGER | FIELD_LL)))
        return -1; // services sets and the terminator are not set from text
    if (!text) {
        ERR_ARG("value");
        return -1;
    }
    if (f->flags & FIELD_BOOL)
        return field_bool_set(f, text);
    if (f->flags & FIELD_INTEGER)
        return field_integer_set(f, field_decimal_int(text));
    return field_ll_set(f, text);
}

void field_destroy_services(field *f) {
    if (!f || !(f->flags & FIELD_SERVICES))
        return;
    services_free(f->value.services);
    f->value.services = nullptr;
}

int field_save(response_scanner *scanner, tcp_connection *conn, field *f) {
    return field_save_as(scanner, conn, f, f ? f->key : nullptr, false);
}

} // extern "C"

int field_save_as(response_scanner *scanner, tcp_connection *conn, field *f, const char *key, bool always) {
    if (!scanner)
        ERR_ARG("scanner");
    if (!conn)
        ERR_ARG("connection");
    if (!f)
        ERR_ARG("field");
    if (!scanner || !conn || !f)
        return -1;
    if (!field_inited(f))
        return 0;
    if (f->flags & FIELD_SERVICES) {
        if (!f->value.services)
            return -1;
        return services_save(f->value.services, conn, key);
    }
    if ((!always && !(f->flags & FIELD_DIRTY)) || (f->flags & FIELD_NO_SAVE))
        return 0;
    if (!key || !value_fits_word(key)) {
        ERR_ARG("key");
        return -1;
    }

    // The key is one word of the command; the value travels by its kind.
    const char *format;
    cmd_value values[2] = {cmd_word("key", key), cmd_value{}};
    if (f->flags & FIELD_STRING) {
        if (f->flags & FIELD_ESET) {
            // A setting cleared to no value is sent as the empty value.
            // The mark stays: the record's save clears it once everything succeeded.
            return do_command_eset(scanner, conn, key, f->value.str ? f->value.str : "");
        }
        string_set_command(sent_unquoted(f), key, f->value.str, "value", format, values);
    } else if (f->flags & FIELD_BOOL) {
        format = "SET %s %s\r\n";
        values[1] = cmd_word("value", f->value.integer ? "yes" : "no");
    } else if (f->flags & FIELD_INTEGER) {
        format = "SET %s %d\r\n";
        values[1] = cmd_int("value", f->value.integer);
    } else if (f->flags & FIELD_LL) {
        format = "SET %s %lld\r\n";
        values[1] = cmd_int("value", f->value.ll);
    } else {
        return -1;
    }
    char command[CMD_COMMAND_SIZE];
    if (cmd_build(command, sizeof command, format, values, values[1].kind ? 2 : 1) < 0)
        return -1;
    // The mark stays: the server applies the SET only with the context's
    // leave command, and the record's save clears it once that was accepted.
    return do_command_with_buffer(scanner, conn, command) == 0 ? 0 : -1;
}

