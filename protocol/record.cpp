// The settings-record engine.
#define TVX_MODULE "record"
#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

#include "context_impl.h"
#include "named_list.h"
#include "reply_readers.h"
#include "scanners.h"
#include "session_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/services.h"

namespace {

// Where a record lives: the kinds of its chain's contexts and the kind of
// its owner's node, one bit each.
struct rec_place {
    unsigned long long kinds;
    unsigned long long owner;
};

rec_place place_of(const context_list *chain) {
    context owner = context_owner_kind(chain);
    return rec_place{context_chain_kinds(chain), owner > 0 && owner < 64 ? 1ull << owner : 0};
}

bool setting_enabled(const rec_setting &s, int major, rec_place at) {
    if (s.since && major < s.since)
        return false;
    if (s.until && major >= s.until)
        return false;
    if (s.in_kinds && !(at.kinds & s.in_kinds))
        return false;
    if (at.kinds & s.not_in_kinds)
        return false;
    if (s.owner_kinds && !(at.owner & s.owner_kinds))
        return false;
    if ((at.owner & s.not_owner_kinds) && major >= s.not_owner_since)
        return false;
    return true;
}

int init_field(field *f, const rec_setting &s) {
    switch (s.kind) {
    case REC_STRING: return (s.flags & REC_WORD) ? field_init_str_list(f, s.key) : field_init_str(f, s.key);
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

// Stores a services value read from the server.  A set the record already
// holds is updated in place: a script may hold it (lent by the record's
// getter), and its handle stays valid.  The record's narrowing (switches a
// context never uses) applies to what was read.
int store_services(const rec_desc *d, field *f, const char *value) {
    services *set = init_services_value(value);
    if (!set)
        return -1;
    if (d->services_narrow)
        d->services_narrow(set);
    services *held = f->value.services;
    if (!held) {
        f->value.services = set;
        return 0;
    }
    for (int i = 0; i < SERVICE_COUNT; i++) {
        held->sw[i].f.value.integer = set->sw[i].f.value.integer;
        held->sw[i].not_applicable = set->sw[i].not_applicable;
        field_reset_is_dirty(&held->sw[i].f);
    }
    services_free(set);
    return 0;
}

// The field a SHOW key names, or -1 (with the load's verdict recorded): a
// key outside the table fails the read unless the record ignores those.
int shown_field(const rec_desc *d, void *record, const char *key, bool *skip) {
    *skip = false;
    int i = find_key(d, record, key);
    if (i >= 0)
        return i;
    if (d->ignore_unknown_keys) {
        *skip = true;
        return -1;
    }
    err_cli_response(d->module, __LINE__, key);
    return -1;
}

list_header *list_names(const rec_desc *d, void *record, int n) {
    return reinterpret_cast<list_header *>(static_cast<char *>(record) + d->lists[n].names_offset);
}
list_header *list_queue(const rec_desc *d, void *record, int n) {
    return reinterpret_cast<list_header *>(static_cast<char *>(record) + d->lists[n].queue_offset);
}
// Where the list keeps its removed entries, or NULL where it frees them.
list_header *list_removed(const rec_desc *d, void *record, int n) {
    size_t at = d->lists[n].removed_offset;
    return at ? reinterpret_cast<list_header *>(static_cast<char *>(record) + at) : nullptr;
}
tvx_named_list named_list_of(const rec_desc *d, int n) {
    const rec_list &l = d->lists[n];
    return tvx_named_list{d->module, l.entry_type, l.add_format, l.remove_format, l.entry_arg, l.removed_offset != 0};
}

// Reads one list of the record with its LIST command into `names`.
int read_list(const rec_desc *d, int n, tcp_connection *conn, list_header *names) {
    const rec_list &l = d->lists[n];
    tvx_named_list named = named_list_of(d, n);
    auto on_name = [&](const char *text) { return tvx_named_append(named, names, text, sizeof(tvx_named)); };
    auto on_marker = [](int) { return 0; }; // a title announcing inherited entries: nothing to keep
    return l.inherited_title ? read_name_list(conn, l.list_command, d->module, on_name, on_marker)
                             : read_name_list(conn, l.list_command, d->module, on_name);
}

// Reads every list of the record with its LIST command.
int read_lists(const rec_desc *d, void *record, session *s) {
    tcp_connection *conn = session_connection_get(s);
    for (int n = 0; n < d->list_count; n++)
        if (read_list(d, n, conn, list_names(d, record, n)) < 0)
            return -1;
    return 0;
}

// Reads lists first..last-1 of the record again, each into a new list: only
// when every reading succeeded do they take the place of the old ones, the
// queues dropped (the server's lists hold from now on).  Entries that leave
// go where the list puts removed entries: kept until the record's destroy,
// or freed.  A failed reading leaves lists and queues as they were.
int reread_lists(const rec_desc *d, void *record, session *s, int first, int last) {
    tcp_connection *conn = session_connection_get(s);
    std::vector<list_header> fresh;
    int result = 0;
    for (int n = first; n < last && result == 0; n++) {
        fresh.push_back(list_header_init(tvx_named_destroy));
        result = read_list(d, n, conn, &fresh.back());
    }
    if (result < 0) {
        for (list_header &h : fresh)
            list_header_destroy(&h);
        return -1;
    }
    for (int n = first; n < last; n++) {
        list_header *names = list_names(d, record, n), *removed = list_removed(d, record, n);
        pending_command_clear(list_queue(d, record, n), removed);
        // What leaves the list with the reset is no entry of it any more.
        for (tvx_named *e : list_values<tvx_named>(names))
            e->removing = true;
        if (removed)
            list_splice(removed, names);
        list_header_destroy(names); // what is left, and the nodes it retired
        *names = fresh[n - first];
    }
    return 0;
}

// Sends the queued commands of every list; each accepted one leaves its
// queue (they act on the server at once; in a creation, as long as it
// stays open).
int replay_lists(const rec_desc *d, void *record, unsigned long long creation, response_scanner *scanner,
                 tcp_connection *conn) {
    for (int n = 0; n < d->list_count; n++)
        if (tvx_named_replay(named_list_of(d, n), list_queue(d, record, n), list_removed(d, record, n), creation,
                             scanner, conn) != 0)
            return -1;
    return 0;
}

// After a save that succeeded: what the queues held for it goes (the
// entries of accepted removals are freed, or kept where the list keeps
// them).
void settle_lists(const rec_desc *d, void *record) {
    for (int n = 0; n < d->list_count; n++)
        pending_command_settle(list_queue(d, record, n), list_removed(d, record, n));
}

void destroy_lists(const rec_desc *d, void *record) {
    for (int n = 0; n < d->list_count; n++) {
        list_header_destroy(list_queue(d, record, n)); // frees the entries that removals own
        list_header_destroy(list_names(d, record, n));
        if (list_header *removed = list_removed(d, record, n))
            list_header_destroy(removed);
    }
}

bool live_session(session *s) { return s && session_connection_get(s) && session_current_context_get(s); }

// Swaps the contents of two records of one description, heads included,
// except what ties a record to its handle: the liveness entry (by address)
// and the lent mark.
void swap_records(const rec_desc *d, void *a, void *b) {
    int lent_a = rec_head_of(a)->lent, lent_b = rec_head_of(b)->lent;
    char *x = static_cast<char *>(a), *y = static_cast<char *>(b);
    for (size_t i = 0; i < d->size; i++) {
        char t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
    rec_head_of(a)->lent = lent_a;
    rec_head_of(b)->lent = lent_b;
    // An iterator begun on the old lists ends instead of walking the nodes
    // that leave with the other record: every list header, the hooks' own
    // included, has a generation of its own (list_generation_next), so the
    // headers the record now holds carry numbers its old ones never had.
    // A services set lent by the old record stays the one the record holds.
    field *fa = rec_fields(d, a), *fb = rec_fields(d, b);
    for (int i = 0; i < d->count; i++) {
        if (!field_is_services(&fa[i]) || !fa[i].value.services || !fb[i].value.services)
            continue;
        services *fresh = fa[i].value.services, *held = fb[i].value.services;
        int lent = held->lent;
        *held = *fresh;
        held->lent = lent;
        fa[i].value.services = held;
        fb[i].value.services = fresh;
    }
}

int reset_fresh(const rec_desc *d, void *record, session *s) {
    context_list *copy = context_list_create_chain(rec_head_of(record)->chain, CONTEXT_NONE, nullptr, nullptr);
    if (!copy)
        return -1;
    void *fresh = rec_load(d, s, copy);
    if (!fresh)
        return -1;
    swap_records(d, record, fresh);
    rec_destroy(d, fresh);
    return 0;
}

// "RESET <key>" in the record's context: 0, or -1 (refused, or not sent).
int reset_key(const rec_desc *d, void *record, session *s, const char *key) {
    if (!s || !live_session(s)) {
        err_arg(d->module, __LINE__, "session");
        return -1;
    }
    if (session_context_ensure(s, rec_head_of(record)->chain) < 0)
        return -1;
    response_scanner *rs = nullptr;
    if (responselex_init(&rs) != 0)
        return -1;
    int r = do_command_with_scanner(rs, session_connection_get(s), "RESET %s\r\n", key);
    responselex_destroy(rs);
    return r < 0 ? -1 : 0;
}

} // namespace

void *rec_new_in(const rec_desc *d, int major, context_list *chain) {
    void *record = calloc(1, d->size);
    if (!record) {
        err_memory(d->module, __LINE__, (int)d->size);
        context_list_destroy(chain);
        return nullptr;
    }
    rec_head_of(record)->chain = chain; // the set-up sees where the record lives
    const rec_place at = place_of(chain);
    for (int n = 0; n < d->list_count; n++) {
        *list_names(d, record, n) = list_header_init(tvx_named_destroy);
        *list_queue(d, record, n) = list_header_init(tvx_named_command_destroy);
        if (list_header *removed = list_removed(d, record, n))
            *removed = list_header_init(tvx_named_destroy);
    }
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        const rec_setting &s = d->settings[i];
        if (setting_enabled(s, major, at)) {
            init_field(&f[i], s);
            if (s.flags & REC_ESET)
                field_set_eset(&f[i]);
        } else if (!(s.flags & REC_NO_KEY)) {
            // A disabled setting keeps its key: the SHOW of an older server
            // that has it fails as a disabled setting does.  One that keeps
            // no key leaves its key to another setting of the table.
            field_name_set(&f[i], s.key);
        }
    }
    field_init_null(&f[d->count]);
    if (d->inherit_owner_kinds) {
        int on = (at.owner & d->inherit_owner_kinds) && major >= d->inherit_since;
        rec_head_of(record)->apply_inherit = rec_head_of(record)->show_inherit = on;
    }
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
    destroy_lists(d, record);
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        // A services setting holds the set the SHOW gave it even where the
        // object does not have the setting.
        if (d->settings[i].kind == REC_SERVICES) {
            services_free(f[i].value.services);
            f[i].value.services = nullptr;
        } else if (field_is_string(&f[i]))
            field_string_set(&f[i], nullptr);
    }
    context_list_destroy(rec_head_of(record)->chain);
    free(record);
}

int rec_destroy_checked(const rec_desc *d, void *record) {
    if (!record)
        return -1;
    if (!tvx_record_alive_as(record, d->type) || rec_head_of(record)->lent) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    rec_destroy(d, record);
    return 0;
}

void rec_clear_marks(const rec_desc *d, void *record) {
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++)
        field_reset_is_dirty(&f[i]);
}

list_header *rec_list_names(const rec_desc *d, void *record, int which) {
    return record && which >= 0 && which < d->list_count ? list_names(d, record, which) : nullptr;
}

namespace {
// The arguments of a list change: each missing one records its entry.
bool list_args(const rec_desc *d, void *record, int which, const void *item, const char *item_name) {
    if (!record)
        err_arg(d->module, __LINE__, d->name);
    if (!item)
        err_arg(d->module, __LINE__, item_name);
    return record && item && which >= 0 && which < d->list_count;
}
} // namespace

int rec_list_add(const rec_desc *d, void *record, int which, const char *name) {
    const char *arg = which >= 0 && which < d->list_count ? d->lists[which].add_arg : "name";
    if (!list_args(d, record, which, name, arg))
        return -1;
    return tvx_named_add(named_list_of(d, which), list_names(d, record, which), list_queue(d, record, which), name,
                         sizeof(tvx_named), arg);
}

int rec_list_remove(const rec_desc *d, void *record, int which, void *entry) {
    if (!list_args(d, record, which, entry, which >= 0 && which < d->list_count ? d->lists[which].entry_arg : "entry"))
        return -1;
    return tvx_named_remove(named_list_of(d, which), list_names(d, record, which), list_queue(d, record, which),
                            static_cast<tvx_named *>(entry));
}

int rec_list_reset(const rec_desc *d, void *record, int which, session *s, const char *key) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    if (which < 0 || which >= d->list_count || !key)
        return -1;
    if (reset_key(d, record, s, key) < 0)
        return -1; // refused: the list and its queue stay as they were
    // The server's list is the level above's again, whatever was queued.
    return reread_lists(d, record, s, which, which + 1);
}

int rec_list_remove_by_name(const rec_desc *d, void *record, int which, const char *name) {
    if (!list_args(d, record, which, name, "name"))
        return -1;
    tvx_named *entry = tvx_named_find(list_names(d, record, which), name);
    return entry ? rec_list_remove(d, record, which, entry) : -1;
}

int rec_list_entry_rename(const rec_desc *d, int which, void *entry, const char *name, const char *entry_name) {
    if (!entry)
        err_arg(d->module, __LINE__, entry_name);
    if (!name)
        err_arg(d->module, __LINE__, "name");
    if (!entry || !name || which < 0 || which >= d->list_count)
        return -1;
    return tvx_named_rename(named_list_of(d, which), static_cast<tvx_named *>(entry), name, "name");
}

int rec_read_show(const rec_desc *d, void *record, session *s) { return rec_read_show_as(d, record, s, "SHOW\r\n"); }

int rec_read_show_as(const rec_desc *d, void *record, session *s, const char *command) {
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, rec_head_of(record)->chain) != 0)
        return -1;
    field *f = rec_fields(d, record);
    int current = -1; // the setting a following marker belongs to
    auto on_pair = [&](const char *key, const char *value, int unquoted) {
        bool skip;
        int i = shown_field(d, record, key, &skip);
        current = i;
        if (i < 0)
            return skip ? 0 : -1;
        if (is_services_key(key))
            return store_services(d, &f[i], value);
        // In some records a switch, or an integer, shown without a value
        // is off, or 0.
        const bool to_zero = field_is_bool(&f[i]) ? d->empty_switch_off : d->empty_number_zero && field_is_integer(&f[i]);
        int r = !value && to_zero && !field_is_uninited(&f[i]) ? field_integer_set(&f[i], 0) : field_set(&f[i], value);
        if (r == 0 && unquoted && d->unquoted_inherited)
            field_set_inherited(&f[i]);
        return r;
    };
    auto on_marker = [&](int inherited) {
        if (d->refuse_marks)
            return refuse_marker(d->module, inherited);
        if (inherited) {
            if (current >= 0)
                field_set_inherited(&f[current]);
            else if (d->unquoted_inherited)
                err_arg(d->module, __LINE__, "field");
        }
        return 0;
    };
    auto on_error = [&](const char *text) {
        if (d->keep_when_denied && text && strstr(text, "Permission"))
            rec_head_of(record)->permission_denied = 1;
    };
    return read_pairs(conn, command, d->module, on_pair, on_marker, on_error);
}

void *rec_load(const rec_desc *d, session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    if (!live_session(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    void *record = rec_new_in(d, version_major(s), chain);
    if (!record)
        return nullptr;
    int status = d->child_load_first ? d->child_load_first(record, s) : 0;
    if (status >= 0)
        status = rec_read_show(d, record, s);
    if (status >= 0)
        status = read_lists(d, record, s);
    for (int i = 0; i < 3 && status >= 0; i++) {
        if (d->child_load[i])
            status = d->child_load[i](record, s);
    }
    // A SHOW refused for lack of permission gives the record as far as it
    // was read, without its lists and children.
    if (status < 0 && !rec_head_of(record)->permission_denied) {
        rec_destroy(d, record);
        return nullptr;
    }
    rec_clear_marks(d, record);
    return record;
}

int rec_save_steps(const rec_desc *d, void *record, session *s, response_scanner *scanner) {
    if (!record || !s || !scanner)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    field *f = rec_fields(d, record);
    const bool adding = is_add_context(rec_head_of(record)->chain) != 0;
    int result = 0;
    for (int i = 0; i < d->count && result == 0; i++) {
        const rec_setting &st = d->settings[i];
        if (adding && (st.flags & REC_NOT_WHILE_ADDING))
            continue;
        // A one-word value the server showed may be no word: it could never
        // be sent as one.
        if ((st.flags & REC_WORD) && field_is_string(&f[i]) && f[i].value.str &&
            (d->save_all || field_is_dirty(&f[i])) && !value_fits_word(f[i].value.str)) {
            err_arg(d->module, __LINE__, st.key);
            result = -1;
            break;
        }
        // A services set the server never showed has no switch to send.
        if (field_is_services(&f[i]) && !f[i].value.services)
            continue;
        if (st.save_until && version_major(s) >= st.save_until)
            continue;
        result = field_save_as(scanner, conn, &f[i], st.set_key ? st.set_key : st.key, d->save_all);
    }
    if (result == 0)
        result = replay_lists(d, record, session_context_creation(s, rec_head_of(record)->chain), scanner, conn);
    for (int i = 0; i < 2 && result == 0; i++) {
        if (d->child_save[i])
            result = d->child_save[i](record, s, scanner);
    }
    if (result != 0) {
        // What was accepted before the failure stays staged where the CLI
        // still stands in the record's context.
        session_context_staged(s, rec_head_of(record)->chain);
        return -1;
    }
    return 0;
}

int rec_save(const rec_desc *d, void *record, session *s) {
    if (!record)
        err_arg(d->module, __LINE__, d->save_errname ? d->save_errname : d->name);
    if (!s)
        err_arg(d->module, __LINE__, "session");
    if (!record || !s)
        return -1;
    if (!live_session(s)) {
        err_arg(d->module, __LINE__, "session");
        return -1;
    }
    context_list *chain = rec_head_of(record)->chain;
    const bool adding = is_add_context(chain) != 0;
    // A leave command that commits the parent too must not apply what a
    // failed save of another record left staged there.
    const context_list *last = context_list_last(chain);
    int entered = last && last->parent_commit ? session_context_ensure_unstaged(s, chain, true)
                                              : session_context_ensure(s, chain);
    if (entered < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = d->save_check ? d->save_check(record, s) : 0;
    if (result == 0)
        result = rec_save_steps(d, record, s, scanner);
    responselex_destroy(scanner);
    // A record that stays after a refused SET keeps the CLI (and its staged
    // SETs) in its context; the next save goes on from there.
    if (result < 0 && d->stay_on_refusal)
        return -1;
    // The leave command applies the SETs: only once it was accepted are the
    // changes the server's, and the marks go.
    int final_result = session_context_finalize(s, chain, result);
    if (final_result < 0)
        return final_result;
    if (result < 0)
        return result;
    // The committed values of key settings name the object from now on.
    field *f = rec_fields(d, record);
    for (int i = 0; i < d->count; i++) {
        const rec_setting &st = d->settings[i];
        if (st.rekey < 0 || !field_is_dirty(&f[i]) || field_is_uninited(&f[i]))
            continue;
        if (adding && (st.flags & REC_NOT_WHILE_ADDING))
            continue;
        char digits[24];
        const char *value = digits;
        if (field_is_string(&f[i]))
            value = f[i].value.str;
        else if (field_is_ll(&f[i]))
            snprintf(digits, sizeof digits, "%lld", f[i].value.ll);
        else
            snprintf(digits, sizeof digits, "%d", f[i].value.integer);
        if (!value || context_list_rekey(chain, st.rekey, value) < 0) {
            rec_clear_marks(d, record);
            return -1;
        }
    }
    rec_clear_marks(d, record);
    settle_lists(d, record);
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
    if (d->reset == REC_RESET_FRESH)
        return reset_fresh(d, record, s);
    field *f = rec_fields(d, record);
    auto on_pair = [&](const char *key, const char *value, int) {
        bool skip;
        int i = shown_field(d, record, key, &skip);
        if (i < 0)
            return skip ? 0 : -1;
        field *fi = &f[i];
        if (field_is_uninited(fi))
            return 0; // disabled settings are not read back
        if (field_is_services(fi))
            return value ? store_services(d, fi, value) : 0;
        if (field_is_string(fi))
            return field_string_set(fi, value);
        if (field_is_bool(fi)) {
            if (value)
                field_bool_set(fi, value);
        } else if (field_is_integer(fi)) {
            field_integer_set(fi, field_decimal_int(value));
        } else if (field_is_ll(fi)) {
            if (value)
                field_ll_set(fi, value);
        }
        return 0;
    };
    if (read_pairs(conn, "SHOW\r\n", d->module, on_pair) < 0)
        return -1;
    if (d->reset == REC_RESET_LISTS && reread_lists(d, record, s, 0, d->list_count) < 0)
        return -1;
    rec_clear_marks(d, record);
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
        bool skip;
        int i = shown_field(d, record, key, &skip);
        if (i < 0)
            return skip ? 0 : -1;
        current = i;
        int r = is_services_key(key) ? store_services(d, &f[i], value) : field_set(&f[i], value);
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

// What a setter does after the setting took the value (r: its result).
int after_set(const rec_desc *d, void *record, int index, int r) {
    if (r < 0)
        return -1;
    if (rec_head_of(record)->show_inherit && !(d->settings[index].flags & REC_KEEP_INHERITED)) {
        field *f = &rec_fields(d, record)[index];
        // The value is the record's own from now on, also when it equals
        // the inherited one: the save has to tell the server so, or the
        // server keeps inheriting while the record says otherwise.
        if (field_inited(f)) {
            if (f->flags & FIELD_INHERITED)
                f->flags |= FIELD_DIRTY;
            f->flags &= ~(FIELD_INHERITED | FIELD_RESETED);
        }
    }
    return 0;
}

// The check of a string setting's value where it is set: its length, or
// -1 with an entry.  A value its command could never carry is refused when
// it is set, not by every later save, and named by the setting's key only
// (it may be a secret): a key enters the record's context as one non-empty
// word, a one-word setting travels as one word, and every sent setting's
// SET (or ESET body) must carry it exactly and fit its buffer (a record
// whose values travel in a command of its own checks that command itself).
// A disabled setting is left to the setter, which refuses it as such.
long long setting_value_length(const rec_desc *d, int index, const field *f, const char *value) {
    const rec_setting &st = d->settings[index];
    if (field_inited(f) && (st.rekey >= 0 || (st.flags & REC_WORD))) {
        if ((st.rekey >= 0 && !*value) || !value_fits_word(value)) {
            err_arg(d->module, __LINE__, st.key);
            return -1;
        }
    }
    if (!field_inited(f) || (f->flags & FIELD_NO_SAVE) || d->no_set)
        return static_cast<long long>(strlen(value)); // never sent in a SET
    return field_string_length(d->module, __LINE__, f, st.set_key ? st.set_key : st.key, value, st.key);
}

} // namespace

int rec_str_set(const rec_desc *d, void *record, int index, const char *value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    if ((d->settings[index].flags & REC_REQUIRED) && !value) {
        err_arg(d->module, __LINE__, d->settings[index].key);
        return -1;
    }
    field *f = &rec_fields(d, record)[index];
    long long length = value ? setting_value_length(d, index, f, value) : 0;
    if (length < 0)
        return -1;
    return after_set(d, record, index, field_string_put(f, value, static_cast<size_t>(length)));
}

int rec_int_set(const rec_desc *d, void *record, int index, int value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return after_set(d, record, index, field_integer_set(&rec_fields(d, record)[index], value));
}

int rec_ll_set(const rec_desc *d, void *record, int index, long long value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    return after_set(d, record, index, field_ll_set_number(&rec_fields(d, record)[index], value));
}

double rec_ll_double_get(const rec_desc *d, void *record, int index) {
    return static_cast<double>(rec_ll_get(d, record, index));
}

int rec_ll_double_set(const rec_desc *d, void *record, int index, double value) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return -1;
    }
    // -2^63 is a double exactly; 2^63 is the first double past the range.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        err_arg(d->module, __LINE__, "value");
        return -1;
    }
    return rec_ll_set(d, record, index, static_cast<long long>(value));
}

services *rec_services_get(const rec_desc *d, void *record, int index) {
    if (!record) {
        err_arg(d->module, __LINE__, d->name);
        return nullptr;
    }
    return services_lend(rec_fields(d, record)[index].value.services);
}

int rec_is_inherited(const rec_desc *d, void *record, int index) {
    if (!record)
        err_arg(d->module, __LINE__, d->name);
    if (!record || !rec_head_of(record)->show_inherit)
        return -1;
    // A setting this object does not have answers -1 (with its entry).
    return field_is_inherited(&rec_fields(d, record)[index]);
}

int rec_inherit(const rec_desc *d, void *record, session *s, int index) {
    if (!record || !rec_head_of(record)->apply_inherit)
        return -1;
    field *f = &rec_fields(d, record)[index];
    // A setting this object does not have is not reset on the server.
    if (field_is_uninited(f)) {
        err_field_no_init(d->module, __LINE__, d->settings[index].key);
        return -1;
    }
    context_list *chain = rec_head_of(record)->chain;
    // Its leave command must apply the reset alone, not what a failed save
    // left staged in the context.
    if (live_session(s) && session_context_ensure_unstaged(s, chain, false) < 0)
        return -1;
    int r = reset_key(d, record, s, d->settings[index].key);
    if (r == 0)
        r = rec_read_setting(d, record, s, index);
    if (r == 0)
        r = session_context_finalize(s, chain, 0);
    if (r < 0)
        return -1;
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
