// Changing the filters of a level: additions opened on the server at once,
// removals kept until the save, the save (removals, then each changed
// filter in its own context, then the log settings and the level's leave
// command), the reset and the upload of a script filter's text.
#define TVX_MODULE "filters"
#include "filters_impl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/session_impl.h"
#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"
#include "tavrix/wmfilter.h"

namespace {

// The text arguments of an addition, each missing or unfit one recorded
// in turn: how each travels (tavrix/command.h: a word, the rest of the
// line, or in double quotes for the script filter's type, which its SET
// carries).
struct add_arg {
    const char *text;
    const char *name;
    cmd_kind kind;
};
bool args_fit(std::initializer_list<add_arg> args) {
    bool ok = true;
    for (const add_arg &a : args) {
        if (!a.text || !cmd_fits(a.kind, '"', a.text)) {
            ERR_ARG(a.name);
            ok = false;
        }
    }
    return ok;
}

// An addition: its ADD context entered at once (the server proposes the
// settings the SHOW reads), the filter lent by the record until the save
// completes it.
void *add_filter(filters *record, session *s, int kind, context_list *chain) {
    if (!chain)
        return nullptr;
    void *filter = rec_load(filter_kind_of(kind).desc, s, chain);
    if (!filter)
        return nullptr;
    filter_state_of(kind, filter) = FILTER_ADDED;
    if (list_append(&record->current[kind], filter) < 0) {
        filter_free(kind, filter);
        return nullptr;
    }
    return filter;
}

bool add_start(filters *record, session *s) {
    if (!record)
        ERR_ARG("filters");
    if (!session_is_open(s))
        ERR_ARG("session");
    return record && session_is_open(s);
}

// A removal: an addition never saved is dropped (nothing reaches the
// server), any other filter waits in the removed list for the save.
int remove_filter(filters *record, int kind, void *filter) {
    if (!record)
        ERR_ARG("filters");
    if (!filter)
        ERR_ARG("filter");
    if (!record || !filter || !list_holds(&record->current[kind], filter))
        return -1;
    int &state = filter_state_of(kind, filter);
    if (state == FILTER_ADDED)
        return filter_move(&record->current[kind], &record->detached[kind], filter);
    state = FILTER_REMOVED;
    return filter_move(&record->current[kind], &record->removed[kind], filter);
}

int remove_by_name(filters *record, int kind, const char *name) {
    if (!record)
        ERR_ARG("filters");
    if (!name)
        ERR_ARG("name");
    if (!record || !name)
        return -1;
    for (void *filter : list_values<void>(&record->current[kind])) {
        const char *n = field_string_get(&rec_fields(filter_kind_of(kind).desc, filter)[0]);
        if (n && strcasecmp(n, name) == 0)
            return remove_filter(record, kind, filter);
    }
    return -1;
}

// The REMOVE of a filter, under the key the server knows it by.
int send_removal(filters *record, session *s, int kind, void *filter) {
    const filter_kind_info &k = filter_kind_of(kind);
    const char *key = filter_known_of(kind, filter);
    if (!key)
        return -1;
    // A name with blanks goes in double quotes, as the filter's enter
    // command carries it.
    const char *format = value_fits_word(key) ? k.remove_word : k.remove_quoted;
    if (!format) {
        ERR_ARG("name");
        return -1;
    }
    return command_in(s, record->head.chain, format, key);
}

bool changed(const rec_desc *d, void *filter) {
    field *f = rec_fields(d, filter);
    for (int i = 0; i < d->count; i++)
        if (field_is_dirty(&f[i]))
            return true;
    return false;
}

// One filter: its context (its ADD context while added), its changed
// settings (the key first), DONE.  Only once DONE was accepted does the
// server know the filter under its new key, or at all: then its chain
// becomes the UPDATE form with the key in it.  A refused SET leaves the
// CLI in the filter's context with what it staged; the next change of
// context drops it.
int save_filter(filters *record, session *s, int kind, void *filter) {
    const rec_desc *d = filter_kind_of(kind).desc;
    int &state = filter_state_of(kind, filter);
    if (state != FILTER_ADDED && !changed(d, filter))
        return 0;
    rec_head *head = rec_head_of(filter);
    if (session_context_ensure(s, head->chain) < 0)
        return -1;
    if (with_response_scanner([&](response_scanner *sc) { return rec_save_steps(d, filter, s, sc); }) < 0)
        return -1;
    if (session_context_finalize(s, head->chain, 0) < 0)
        return -1;
    const bool rekey = state == FILTER_ADDED || field_is_dirty(&rec_fields(d, filter)[0]);
    rec_clear_marks(d, filter);
    state = FILTER_LOADED;
    if (!rekey)
        return 0;
    std::string key = filter_key(kind, filter);
    context_list *chain = filter_update_chain(record, kind, key.c_str());
    char *known = strdup(key.c_str());
    if (!chain || !known) {
        if (!known)
            ERR_MEMORY(key.size() + 1);
        context_list_destroy(chain);
        free(known);
        return -1;
    }
    context_list_destroy(head->chain);
    head->chain = chain;
    char *&held = filter_known_of(kind, filter);
    free(held);
    held = known;
    return 0;
}

int save_kind(filters *record, session *s, int kind) {
    for (void *filter : list_values<void>(&record->removed[kind])) {
        if (send_removal(record, s, kind, filter) < 0)
            return -1;
        if (filter_move(&record->removed[kind], &record->detached[kind], filter) < 0)
            return -1;
    }
    for (void *filter : list_values<void>(&record->current[kind]))
        if (save_filter(record, s, kind, filter) < 0)
            return -1;
    return 0;
}

// After a reset: the record's filters give way to those read again, the
// old ones (pending removals among them) detached, never sent.
int take_over(filters *record, filters *fresh) {
    for (int k = 0; k < FILTER_KINDS; k++) {
        for (list_header *from : {&record->current[k], &record->removed[k]})
            for (void *filter : list_values<void>(from))
                if (filter_move(from, &record->detached[k], filter) < 0)
                    return -1;
        for (void *filter : list_values<void>(&fresh->current[k]))
            if (filter_move(&fresh->current[k], &record->current[k], filter) < 0)
                return -1;
    }
    field *mine = rec_fields(&filters_desc, record);
    field *theirs = rec_fields(&filters_desc, fresh);
    for (int i = 0; i < filters_desc.count; i++)
        std::swap(mine[i], theirs[i]);
    record->inheritance_supported = fresh->inheritance_supported;
    record->inherited = fresh->inherited;
    return 0;
}

} // namespace

extern "C" {

script_filter *filters_add_script_filter(filters *record, session *s, const char *name, const char *type,
                                         const char *file) {
    bool ok = add_start(record, s);
    if (!args_fit({{name, "name", CMD_WORD}, {file, "file", CMD_WORD}, {type, "type", CMD_QUOTED}}) || !ok)
        return nullptr;
    auto *filter = static_cast<script_filter *>(
        add_filter(record, s, FILTER_SCRIPT,
                   context_list_create_chain_format(record->head.chain, CONTEXT_ADD_FILTER,
                                                    "ADD ScriptFilter NAME %s FILE %s\r\n", name, file, "",
                                                    "DONE\r\n")));
    // The ADD command carries no type: the save sends it.
    if (filter && rec_str_set(&script_filter_desc, filter, SCRIPT_FILTER_F_TYPE, type) < 0) {
        remove_filter(record, FILTER_SCRIPT, filter);
        return nullptr;
    }
    return filter;
}

socket_filter *filters_add_socket_filter(filters *record, session *s, const char *name, const char *address,
                                         const char *protocol_file) {
    bool ok = add_start(record, s);
    if (!args_fit({{name, "name", CMD_WORD}, {address, "address", CMD_WORD}, {protocol_file, "protocol_file", CMD_WORD}}) || !ok)
        return nullptr;
    return static_cast<socket_filter *>(add_filter(
        record, s, FILTER_SOCKET,
        context_list_create_chain_format(record->head.chain, CONTEXT_ADD_SOCKET_FILTER,
                                         "ADD SocketFilter NAME %s ADDRESS %s PROTOCOLFILE %s\r\n", name, address,
                                         protocol_file, "DONE\r\n")));
}

active_filter *filters_add_active_filter(filters *record, session *s, int priority, const char *filter_name,
                                         const char *filter_type) {
    bool ok = add_start(record, s);
    if (!args_fit({{filter_name, "name", CMD_WORD}, {filter_type, "type", CMD_WORD}}) || !ok)
        return nullptr;
    return static_cast<active_filter *>(add_filter(
        record, s, FILTER_ACTIVE,
        context_list_create_chain_format2(record->head.chain, CONTEXT_ADD_ACTIVE_FILTER,
                                          "ADD ActiveFilter PRIORITY %d FILTERNAME %s FILTERTYPE %s\r\n", priority,
                                          filter_name, filter_type, "DONE\r\n")));
}

integrated_filter *filters_add_integrated_filter(filters *record, session *s, const char *name, const char *type,
                                                 const char *command) {
    bool ok = add_start(record, s);
    if (!args_fit({{name, "name", CMD_WORD}, {command, "command", CMD_LINE}, {type, "type", CMD_WORD}}) || !ok)
        return nullptr;
    // Integrated filters live at the server level only.
    if (!record->server_level) {
        ERR_ARG("filters");
        return nullptr;
    }
    return static_cast<integrated_filter *>(add_filter(
        record, s, FILTER_INTEGRATED,
        context_list_create_chain_format(record->head.chain, CONTEXT_ADD_FILTER,
                                         "ADD INTEGRATEDFILTER NAME %s TYPE %s COMMAND %s\r\n", name, type, command,
                                         "DONE\r\n")));
}

int filters_remove_script_filter(filters *record, script_filter *filter) {
    return remove_filter(record, FILTER_SCRIPT, filter);
}
int filters_remove_socket_filter(filters *record, socket_filter *filter) {
    return remove_filter(record, FILTER_SOCKET, filter);
}
int filters_remove_active_filter(filters *record, active_filter *filter) {
    return remove_filter(record, FILTER_ACTIVE, filter);
}
int filters_remove_integrated_filter(filters *record, integrated_filter *filter) {
    return remove_filter(record, FILTER_INTEGRATED, filter);
}

int filters_remove_script_filter_by_name(filters *record, const char *name) {
    return remove_by_name(record, FILTER_SCRIPT, name);
}
int filters_remove_socket_filter_by_name(filters *record, const char *name) {
    return remove_by_name(record, FILTER_SOCKET, name);
}
int filters_remove_integrated_filter_by_name(filters *record, const char *name) {
    return remove_by_name(record, FILTER_INTEGRATED, name);
}
int filters_remove_active_filter_by_priority(filters *record, int priority) {
    if (!record) {
        ERR_ARG("filters");
        return -1;
    }
    active_filter *filter = filters_active_filter_get_by_priority(record, priority);
    return filter ? remove_filter(record, FILTER_ACTIVE, filter) : -1;
}

int filters_save(filters *record, session *s) {
    if (!record)
        ERR_ARG("filter");
    if (!session_is_open(s))
        ERR_ARG("session");
    if (!record || !session_is_open(s))
        return -1;
    for (int kind = 0; kind < FILTER_KINDS; kind++)
        if (save_kind(record, s, kind) < 0)
            return -1;
    // The level's leave command commits its owner too: not with what a
    // failed save of the owner left staged there.
    if (session_context_ensure_unstaged(s, record->head.chain, true) < 0)
        return -1;
    int result =
        with_response_scanner([&](response_scanner *sc) { return rec_save_steps(&filters_desc, record, s, sc); });
    // The level's leave command (and its owner's) applies the log settings.
    if (session_context_finalize(s, record->head.chain, result) < 0 || result < 0)
        return -1;
    rec_clear_marks(&filters_desc, record);
    return 0;
}

int filters_reset(filters *record, session *s) {
    if (!record) {
        ERR_ARG("filter");
        return -1;
    }
    if (!context_list_last_but_one(record->head.chain) || !session_is_open(s))
        return -1;
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    if (with_response_scanner([&](response_scanner *sc) {
            return do_command_with_scanner(sc, session_connection_get(s), "RESET\r\n", "");
        }) < 0)
        return -1;
    context_list *copy = context_list_create_chain(record->head.chain, CONTEXT_NONE, nullptr, nullptr);
    filters *fresh = copy ? filters_load(s, copy) : nullptr;
    if (!fresh)
        return -1;
    int r = take_over(record, fresh);
    filters_destroy(fresh);
    return r;
}

int filters_upload_script_filter(script_filter *filter, session *s, const char *data) {
    if (!filter)
        ERR_ARG("filter");
    if (!session_is_open(s))
        ERR_ARG("session");
    if (!data)
        ERR_ARG("data");
    if (!filter || !session_is_open(s) || !data)
        return -1;
    if (!cmd_body_fits(data)) {
        ERR_ARG("data");
        return -1;
    }
    if (session_context_ensure(s, filter->head.chain) < 0)
        return -1;
    return upload_body(s, "UPLOAD FILTER\r\n", data, "data");
}

} // extern "C"
