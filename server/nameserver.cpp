// One name server of the resolver: keyed by its priority, loaded and saved
// in its own context, which DONE leaves.
#define TVX_MODULE "nameserver"
#include "directory_impl.h"

#include <cstdio>

#include "protocol/context_impl.h"
#include "tavrix/error.h"
#include "tavrix/field.h"

namespace {

void clear_marks(nameserver *record) {
    for (int i = 0; i < NAMESERVER_F_COUNT; i++)
        field_reset_is_dirty(&record->fields[i]);
}

// After a committed new priority the name server is entered under it.
int rekey(context_list *chain, int priority) {
    char command[CONTEXT_COMMAND_SIZE];
    snprintf(command, sizeof command, "UPDATE Nameserver priority %d\r\n", priority);
    return context_list_in_cmd_set(context_list_last(chain), command);
}

} // namespace

int nameserver_free(void *record) {
    if (!record)
        return -1;
    rec_destroy(&nameserver_desc, record);
    return 0;
}

extern "C" {

nameserver *create_nameserver(void) { return static_cast<nameserver *>(rec_new(&nameserver_desc, 0)); }

int nameserver_load(nameserver *record, session *s) {
    if (!record || !s || !record->head.chain)
        return -1;
    // The priority is the key the name server was listed or added under,
    // whatever its SHOW says.
    field *priority = &record->fields[NAMESERVER_F_PRIORITY];
    const int key = field_integer_get(priority);
    int r = rec_read_show(&nameserver_desc, record, s);
    field_integer_set(priority, key);
    if (r < 0)
        return -1;
    clear_marks(record);
    return 0;
}

int nameserver_save(nameserver *record, session *s) {
    if (!record || !s || !record->head.chain)
        return -1;
    field *priority = &record->fields[NAMESERVER_F_PRIORITY];
    const bool moved = field_is_dirty(priority);
    // The priority goes first: it is the first setting of the record.  The
    // save turns a committed addition into its UPDATE form.
    if (rec_save(&nameserver_desc, record, s) < 0)
        return -1;
    return moved ? rekey(record->head.chain, field_integer_get(priority)) : 0;
}

} // extern "C"
