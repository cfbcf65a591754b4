// Inside the filters module: the four kinds of filter behind one table, so
// that loading, removing and saving treat every kind alike.
#pragma once

#include <string>

#include "active_filter_rec_impl.h"
#include "filters_rec_impl.h"
#include "integrated_filter_rec_impl.h"
#include "script_filter_rec_impl.h"
#include "socket_filter_rec_impl.h"
#include "tavrix/filters.h"

enum filter_kind { FILTER_SCRIPT, FILTER_SOCKET, FILTER_ACTIVE, FILTER_INTEGRATED, FILTER_KINDS };

enum filter_state { FILTER_LOADED = 0, FILTER_ADDED = 1, FILTER_REMOVED = 2 };

struct filter_kind_info {
    const rec_desc *desc;
    int token;                 // its rows in the listing
    context update_kind;       // its context once it exists on the server
    const char *update_format; // enter command, the key filling %s
    const char *remove_word;   // REMOVE with the key as one word
    const char *remove_quoted; // REMOVE with the key in double quotes (NULL: keys are numbers)
    size_t state_offset;       // where its state and the key the server knows live
    size_t known_offset;
};

const filter_kind_info &filter_kind_of(int kind);

inline int &filter_state_of(int kind, void *filter) {
    return *reinterpret_cast<int *>(static_cast<char *>(filter) + filter_kind_of(kind).state_offset);
}
inline char *&filter_known_of(int kind, void *filter) {
    return *reinterpret_cast<char **>(static_cast<char *>(filter) + filter_kind_of(kind).known_offset);
}

// The filter's key as its enter and REMOVE commands carry it: the name, or
// the priority's digits.
std::string filter_key(int kind, void *filter);

// The filter's chain once it exists on the server under `key`: a copy of
// the record's chain and the kind's UPDATE node.  NULL with an entry when
// the key cannot be carried.
context_list *filter_update_chain(filters *record, int kind, const char *key);

// Frees a filter of the kind (the element destroy of its lists).
int filter_free(int kind, void *filter);

// Takes a filter out of the current list of its kind (the count back to -1
// after the last one) and hands it to `to` (removed or detached).
int filter_move(list_header *from, list_header *to, void *filter);
