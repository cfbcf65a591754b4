// Child lists of one-word names; see named_list.h.
#define TVX_MODULE "record"
#include "named_list.h"

#include <strings.h>

int tvx_command_fits(const char *format, const char *value) {
    constexpr size_t kCommandSize = 256;
    // The format holds one %s and no other conversion.
    size_t needed = strlen(format) - 2 + strlen(value);
    if (needed >= kCommandSize) {
        ERR_BUFFER(needed, kCommandSize);
        return 0;
    }
    return 1;
}

int tvx_named_destroy(void *entry) {
    auto *e = static_cast<tvx_named *>(entry);
    if (!e)
        return -1;
    tvx_record_dead(e);
    free(e->name);
    free(e);
    return 0;
}

int tvx_named_command_destroy(void *command) {
    return pending_command_free(static_cast<pending_command *>(command), tvx_named_destroy);
}

tvx_named *tvx_named_create(const tvx_named_list &d, const char *name, size_t size) {
    auto *e = static_cast<tvx_named *>(calloc(1, size));
    if (!e) {
        err_memory(d.module, __LINE__, (int)size);
        return nullptr;
    }
    e->name = strdup(name);
    if (!e->name) {
        err_memory(d.module, __LINE__, (int)(strlen(name) + 1));
        free(e);
        return nullptr;
    }
    if (tvx_record_born(e, d.type) != 0) {
        tvx_named_destroy(e);
        return nullptr;
    }
    return e;
}

tvx_named *tvx_named_find(const list_header *names, const char *name) {
    const list *first = names->first;
    for (const list *node = first; node; node = node->next) {
        auto *e = static_cast<tvx_named *>(node->value);
        if (e && e->name && strcasecmp(e->name, name) == 0)
            return e;
        if (node->next == first)
            break;
    }
    return nullptr;
}

namespace {

// A name in a command of this format: between double quotes when the format
// puts it there, otherwise one unquoted word.
cmd_value name_value(const char *format, const char *arg, const char *name) {
    return strstr(format, "\"%s\"") ? cmd_quoted(arg, name) : cmd_word(arg, name);
}

// Whether a name can travel in a command of this format.
bool fits_format(const char *format, const char *name) {
    if (!name)
        return false;
    return strstr(format, "\"%s\"") ? value_fits_quoted(name, '"') != 0 : value_fits_word(name) != 0;
}

// Whether a name can travel in the command of this format, within its
// buffer: 1, or 0 with the entry naming `arg` or the buffer entry.
bool name_fits(const tvx_named_list &d, const char *format, const char *name, const char *arg) {
    const cmd_value v = name_value(format, arg, name);
    return cmd_check_at(d.module, __LINE__, format, &v, 1) != 0;
}

struct Replay {
    const tvx_named_list *d;
    response_scanner *scanner;
    tcp_connection *conn;
};

int send_command(void *context, pending_command *command) {
    auto *r = static_cast<Replay *>(context);
    auto *e = static_cast<tvx_named *>(command->item);
    const char *format = pending_command_is_removal(command->kind) ? r->d->remove_format : r->d->add_format;
    if (!e || !fits_format(format, e->name)) {
        err_arg(r->d->module, __LINE__, r->d->entry_arg);
        return -1;
    }
    if (do_command_with_scanner(r->scanner, r->conn, format, e->name) != 0)
        return -1;
    // An accepted ADD: the server knows the entry by its name from now on.
    if (!pending_command_is_removal(command->kind))
        e->adding = false;
    return 0;
}

} // namespace

bool tvx_named_fits(const tvx_named_list &d, const char *name, const char *arg) {
    return name_fits(d, d.add_format, name, arg) && name_fits(d, d.remove_format, name, arg);
}

int tvx_named_rename(const tvx_named_list &d, tvx_named *entry, const char *name, const char *name_arg) {
    if (entry->name && strcmp(entry->name, name) == 0)
        return 0;
    if (!entry->adding || entry->removing) {
        err_arg(d.module, __LINE__, name_arg);
        return -1;
    }
    if (!tvx_named_fits(d, name, name_arg))
        return -1;
    char *copy = strdup(name);
    if (!copy) {
        err_memory(d.module, __LINE__, (int)(strlen(name) + 1));
        return -1;
    }
    free(entry->name);
    entry->name = copy;
    return 0;
}

int tvx_named_add(const tvx_named_list &d, list_header *names, list_header *queue, const char *name, size_t size,
                  const char *name_arg) {
    // The name travels in the ADD and, once the entry is removed, in its
    // REMOVE: both must carry it.
    if (!tvx_named_fits(d, name, name_arg))
        return -1;
    tvx_named *e = tvx_named_create(d, name, size);
    if (!e)
        return -1;
    if (pending_command_add(names, queue, e, kNamedAdd) != 0) {
        tvx_named_destroy(e);
        return -1;
    }
    e->adding = true;
    return 0;
}

int tvx_named_remove(const tvx_named_list &d, list_header *names, list_header *queue, tvx_named *entry) {
    if (!list_holds(names, entry))
        return -1; // not one of this owner's entries: nothing changes
    // A listed name that its REMOVE cannot carry (one word, or one quoted
    // value where the command quotes it) could never be sent and would stop
    // every later save.
    if (!entry->name || !name_fits(d, d.remove_format, entry->name, d.entry_arg))
        return -1;
    int r = d.keep_removed ? pending_command_remove_kept(names, queue, entry, kNamedRemove)
                           : pending_command_remove(names, queue, entry, kNamedRemove);
    if (r != 0)
        return -1;
    entry->removing = true;
    return 0;
}

int tvx_named_replay(const tvx_named_list &d, list_header *queue, list_header *removed, unsigned long long creation,
                     response_scanner *scanner, tcp_connection *conn) {
    Replay replay{&d, scanner, conn};
    pending_rules rules;
    rules.removed = d.keep_removed ? removed : nullptr;
    rules.hold_removals = !d.keep_removed;
    rules.creation = creation;
    return pending_command_send_queue(queue, send_command, &replay, rules) == 0 ? 0 : -1;
}

int tvx_named_append(const tvx_named_list &d, list_header *names, const char *name, size_t size) {
    tvx_named *e = name ? tvx_named_create(d, name, size) : nullptr;
    if (!e || list_append(names, e) != 0) {
        tvx_named_destroy(e);
        return -1;
    }
    return 0;
}
