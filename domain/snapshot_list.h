// The read-only lists made from the rows of a listing (a domain's storages,
// the domain activation requests): entries laid out by their record
// description and owned by the list, which is announced alive under its
// type until its destroy function.
#pragma once

#include <cstdlib>

#include "protocol/list_impl.h"
#include "protocol/record.h"
#include "tavrix/alive.h"

// An empty list of type `List` (a struct whose `entries` holds the rows)
// whose entries `destroy_entry` frees; NULL without an entry when memory
// runs out.
template <typename List> List *snapshot_create(const char *type, int (*destroy_entry)(void *)) {
    auto *made = static_cast<List *>(calloc(1, sizeof(List)));
    if (!made)
        return nullptr;
    made->entries = list_header_init(destroy_entry);
    made->entries.count = 0;
    tvx_record_born(made, type);
    return made;
}

// Frees the list and its entries: 0, or -1 for NULL or a list that is not
// alive as `type`.
template <typename List> int snapshot_destroy(List *gone, const char *type) {
    if (!gone || !tvx_record_alive_as(gone, type))
        return -1;
    tvx_record_dead(gone);
    list_header_destroy(&gone->entries);
    free(gone);
    return 0;
}

// An entry with its settings laid out and empty (NULL when memory runs
// out), and its destroy function (-1 for NULL).
inline void *snapshot_entry_create(const rec_desc *d) { return rec_new(d, 5); }
inline int snapshot_entry_destroy(const rec_desc *d, void *entry) {
    if (!entry)
        return -1;
    rec_destroy(d, entry);
    return 0;
}
