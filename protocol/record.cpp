// The settings-record engine.
#define TVX_MODULE "record"
#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "reply_readers.h"
#include "scanners.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/services.h"

namespace {

bool setting_enabled(const rec_setting &s, int major) {
    if (s.since && major < s.since)
        return false;
    if (s.until && major >= s.until)
        return false;
    return true;
}

int init_field(field *f, const rec_setting &s) {
    switch (s.kind) {
    case REC_STRING: return field_init_str(f, s.key);
    case REC_STRING_NO_SAVE: return field_init_str_no_save(f, s.key);
    case REC_LIST: return field_init_str_list(f, s.key);
    case REC_INT: return field_init_int(f, s.key);
    case REC_INT_NO_SAVE: return field_init_int_no_save(f, s.key);
    case REC_BOOL: return field_init_bool(f, s.key);
    case REC_BOOL_NO_SAVE: return field_init_bool_no_save(f, s.key);
    case REC_LL: return field_init_ll(f, s.key);
    case REC_SERVICES: return field_init_services(f, s.key);
    }
    return -1;
}

// The field of a SHOW key, compared without regard to case, disabled fields
// included (they carry their key); -1 when no setting has it.
int find_key(const rec_desc *d, void *record, const char *key) {
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        const char *k = f[i].key;
        if (k && strcasecmp(k, key) == 0)
            return i;
    }
    return -1;
}

bool is_services_key(const char *key) {
    return strcasecmp(key, "services") == 0 || strcasecmp(key, "availableServices") == 0;
}

int store_services(field *f, const char *value) {
    services *set = init_services_value(value);
    if (!set)
        return -1;
    field_destroy_services(f);
    f->value.services = set;
    return 0;
}

void clear_marks(const rec_desc *d, void *record) {
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++)
        field_reset_is_dirty(&f[i]);
}

// Decimal value of SHOW text: optional blanks and sign, then digits; stops at
// the first other character and saturates instead of overflowing.
int decimal_value(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL) {
            v = 2147483648LL;
            break;
        }
    }
    if (negative)
        return (int)-v;
    return v > 2147483647LL ? 2147483647 : (int)v;
}

bool live_session(session *s) { return s && session_connection_get(s) && session_current_context_get(s); }

} // namespace

void *rec_new(const rec_desc *d, int major) {
    void *record = calloc(1, d->size);
    if (!record) {
        err_memory(d->module, __LINE__, (int)d->size);
        return nullptr;
    }
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        const rec_setting &s = d->settings[i];
        if (setting_enabled(s, major)) {
            init_field(&f[i], s);
            if (s.flags & REC_ESET)
                field_set_eset(&f[i]);
        } else {
            field_name_set(&f[i], s.key);
        }
    }
    field_init_null(&f[d->count]);
    if (d->init && d->init(record, major) < 0) {
        rec_destroy(d, record);
        return nullptr;
    }
    tvx_record_born(record, d->type);
    return record;
}

void rec_destroy(const rec_desc *d, void *record) {
    if (!record)
        return;
    tvx_record_dead(record);
    if (d->destroy_extra)
        d->destroy_extra(record);
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        if (field_is_services(&f[i]))
            field_destroy_services(&f[i]);
        else if (field_is_string(&f[i]))
            field_string_set(&f[i], nullptr);
    }
    context_list_destroy(rec_head_of(record)->chain);
    free(record);
}

int rec_read_show(const rec_desc *d, void *record, session *s) {
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, rec_head_of(record)->chain) != 0)
        return -1;
    field *f = rec_fields(d, record);
    int current = -1; // the setting a following marker belongs to
    auto on_pair = [&](const char *key, const char *value, int unquoted) {
        int i = find_key(d, record, key);
        current = i;
        if (i < 0) {
            if (d->ignore_unknown_keys)
                return 0;
            err_cli_response(d->module, __LINE__, key);
            return -1;
        }
        if (is_services_key(key))
            return store_services(&f[i], value);
        int r = field_set(&f[i], value);
        if (r == 0 && unquoted && d->unquoted_inherited)
            field_set_inherited(&f[i]);
        return r;
    };
    auto on_marker = [&](int inherited) {
        if (inherited) {
            if (current >= 0)
                field_set_inherited(&f[current]);
            else if (d->unquoted_inherited)
                err_arg(d->module, __LINE__, "field");
        }
        return 0;
    };
    return read_pairs(conn, "SHOW\r\n", d->module, on_pair, on_marker);
}

void *rec_load(const rec_desc *d, session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    if (!live_session(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    void *record = rec_new(d, version_major(s));
    if (!record) {
        context_list_destroy(chain);
        return nullptr;
    }
    rec_head_of(record)->chain = chain;
    int status = rec_read_show(d, record, s);
    for (int i = 0; i < 3 && status >= 0; i++) {
        if (d->child_load[i])
            status = d->child_load[i](record, s);
    }
    if (status < 0) {
        rec_destroy(d, record);
        return nullptr;
    }
    clear_marks(d, record);
    return record;
}

int rec_save(const rec_desc *d, void *record, session *s) {
    if (!record)
        err_arg(d->module, __LINE__, "##type");
    if (!s)
        err_arg(d->module, __LINE__, "session");
    if (!record || !s)
        return -1;
    if (!live_session(s)) {
        err_arg(d->module, __LINE__, "session");
        return -1;
    }
    context_list *chain = rec_head_of(record)->chain;
    if (session_context_ensure(s, chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    field *f = rec_fields(d, record);
    int result = 0;
    for (int i = 0; i < d->count && result == 0; i++)
        result = field_save(scanner, conn, &f[i]);
    for (int i = 0; i < 2 && result == 0; i++) {
        if (d->child_save[i])
            result = d->child_save[i](record, s, scanner);
    }
    responselex_destroy(scanner);
    // The leave command applies the SETs: only once it was accepted are the
    // changes the server's, and the marks go.
    int final_result = session_context_finalize(s, chain, result);
    if (final_result < 0)
        return final_result;
    if (result < 0)
        return result;
    clear_marks(d, record);
    return context_list_trans_update(chain);
}

int rec_reset(const rec_desc *d, void *record, session *s) {
    if (!record || !s || !live_session(s))
        return -1;
    rec_head *head = rec_head_of(record);
    if (session_context_ensure(s, head->chain) < 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    {
        response_scanner *rs = nullptr;
        if (responselex_init(&rs) != 0)
            return -1;
        int r = do_command_with_scanner(rs, conn, "RESET\r\n", "");
        responselex_destroy(rs);
        if (r < 0)
            return -1;
    }
    if (session_context_ensure(s, head->chain) != 0)
        return -1;
    field *f = rec_fields(d, record);
    auto on_pair = [&](const char *key, const char *value, int) {
        int i = find_key(d, record, key);
        if (i < 0) {
            if (d->ignore_unknown_keys)
                return 0;
            err_cli_response(d->module, __LINE__, key);
            return -1;
        }
        field *fi = &f[i];
        if (field_is_services(fi) || field_is_uninited(fi))
            return 0; // services sets and disabled settings are not read back
        if (field_is_string(fi))
            return field_string_set(fi, value);
        if (field_is_bool(fi)) {
            if (value)
                field_bool_set(fi, value);
        } else if (field_is_integer(fi)) {
            field_integer_set(fi, value ? decimal_value(value) : 0);
        } else if (field_is_ll(fi)) {
            if (value)
                field_ll_set(fi, value);
        }
        return 0;
    };
    if (read_pairs(conn, "SHOW\r\n", d->module, on_pair) < 0)
        return -1;
    clear_marks(d, record);
    return 0;
}

int rec_read_setting(const rec_desc *d, void *record, session *s, int index) {
    if (!s || !record || index < 0 || index >= d->count)
        return -1;
    field *f = rec_fields(d, record);
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, rec_head_of(record)->chain) != 0)
        return -1;
    char command[256];
    int n = snprintf(command, sizeof command, "SHOW ATTR %s\r\n", d->settings[index].key);
    if (n < 0 || n >= (int)sizeof command) {
        err_buffer(d->module, __LINE__, n, (int)sizeof command);
        return -1;
    }
    int current = -1;
    auto on_pair = [&](const char *key, const char *value, int) {
        int i = find_key(d, record, key);
        if (i < 0) {
            if (d->ignore_unknown_keys)
                return 0;
            err_cli_response(d->module, __LINE__, key);
            return -1;
        }
        current = i;
        int r = strcasecmp(key, "services") == 0 ? store_services(&f[i], value) : field_set(&f[i], value);
        field_reset_is_dirty(&f[i]);
        return r;
    };
    auto on_marker = [&](int inherited) {
        if (inherited && current >= 0)
            field_set_inherited(&f[current]);
        return 0;
    };
    return read_attr_pairs(conn, command, d->module, on_pair, on_marker);
}

int rec_int_get(const rec_desc *d, void *record, int index) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return field_integer_get(&rec_fields(d, record)[index]);
}

const char *rec_str_get(const rec_desc *d, void *record, int index) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return nullptr;
    }
    return field_string_get(&rec_fields(d, record)[index]);
}

long long rec_ll_get(const rec_desc *d, void *record, int index) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return field_ll_get(&rec_fields(d, record)[index]);
}

const char *rec_bool_str_get(const rec_desc *d, void *record, int index) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return nullptr;
    }
    return field_bool_get(&rec_fields(d, record)[index]);
}

namespace {
int after_set(const rec_desc *d, void *record, int index, int r) {
    if (r < 0)
        return -1;
    if (rec_head_of(record)->show_inherit) {
        field *f = &rec_fields(d, record)[index];
        field_reset_inherited(f);
        field_reset_performed_reset(f);
    }
    return 0;
}
} // namespace

int rec_int_set(const rec_desc *d, void *record, int index, int value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return after_set(d, record, index, field_integer_set(&rec_fields(d, record)[index], value));
}

int rec_str_set(const rec_desc *d, void *record, int index, const char *value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return after_set(d, record, index, field_string_set(&rec_fields(d, record)[index], value));
}

int rec_ll_set(const rec_desc *d, void *record, int index, long long value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return after_set(d, record, index, field_ll_set_number(&rec_fields(d, record)[index], value));
}

int rec_is_inherited(const rec_desc *d, void *record, int index) {
    if (!record || !rec_head_of(record)->show_inherit)
        return -1;
    return field_is_inherited(&rec_fields(d, record)[index]) ? 1 : 0;
}

int rec_inherit(const rec_desc *d, void *record, session *s, int index) {
    if (!record || !rec_head_of(record)->apply_inherit)
        return -1;
    if (!s || !live_session(s)) {
        err_arg(d->module, __LINE__, "session");
        return -1;
    }
    context_list *chain = rec_head_of(record)->chain;
    if (session_context_ensure(s, chain) < 0)
        return -1;
    response_scanner *rs = nullptr;
    if (responselex_init(&rs) != 0)
        return -1;
    int r = do_command_with_scanner(rs, session_connection_get(s), "RESET %s\r\n", d->settings[index].key);
    responselex_destroy(rs);
    if (r == 0)
        r = rec_read_setting(d, record, s, index);
    if (r == 0)
        r = session_context_finalize(s, chain, 0);
    if (r < 0)
        return -1;
    field *f = &rec_fields(d, record)[index];
    field_set_inherited(f);
    field_perform_reset(f);
    return 0;
}

int rec_service_command(void *record, session *s, const char *command) {
    if (!record || !s || !live_session(s))
        return -1;
    if (session_context_ensure(s, rec_head_of(record)->chain) < 0)
        return -1;
    return do_command(session_connection_get(s), command, "", "", "");
}
