// Lists, string lists, pending commands and the iterator families over lists.
#pragma once

#include <cstdlib>
#include <vector>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/list.h"
#include "tavrix/string_list.h"

struct list {
    list *next; // NULL while the node is not linked
    list *prev;
    void *value;
};

struct list_header {
    list *first;
    int count; // -1 while not loaded
    list_element_destroy destroy;
    // Nodes the list's own removals took out of the ring (list_remove_value,
    // list_remove_destroy, pending_command_remove), chained through prev,
    // with next and value cleared.  A script's iterator may still stand on
    // one; they are freed with the list by list_header_destroy.
    list *retired;
    // Counts list_header_destroy calls: an iterator begun before the last
    // one would stand on freed nodes, so it ends instead.
    unsigned generation;
    // In a queue of pending commands: the commands the server accepted that
    // the queue still holds (pending_command_send_queue), newest first,
    // chained through prev with next cleared.  They are not in the ring and
    // not counted, and no save sends them while they hold.
    list *held;
    // The values born together as groups of live records (the rows of a
    // listing, tvx_records_born): they die with the list, before it frees
    // them.
    tvx_record_group *alive;
};

struct string_list {
    string_list *next; // the node itself while it is not linked
    string_list *prev;
    char *value;       // owned
    string_list_header *owner; // the list it is linked in, NULL when unlinked
};

struct string_list_header {
    string_list *first;
    int count; // -1 while not loaded
    void *user_data;
    const char *name;
    string_list_hook on_add;
    string_list_hook on_remove;
};

// A generation number no list header had before (list_header_init and
// list_header_destroy take one).
unsigned list_generation_next();

struct pending_command {
    void *item;
    int kind; // odd: addition, even: removal (the queue owns the item)
    // A removal whose item outlives it (pending_command_remove_kept): the
    // node, made with the command, that holds the item in its owner's list
    // of removed entries once the command leaves the queue.  NULL otherwise.
    list *kept;
    // 0 while the server has not accepted it.  Once accepted and held by
    // its queue: pending_acted for good, or the number of the entry into
    // the creation context that took it (session_context_creation).
    unsigned long long accepted;
};

inline bool pending_command_is_removal(int kind) { return kind % 2 == 0; }

// pending_command::accepted of a command that acted for good.
constexpr unsigned long long pending_acted = ~0ull;

// What becomes of the queued commands the server accepts in a save.
struct pending_rules {
    // The item of an accepted removal made by pending_command_remove_kept
    // joins this list (NULL: the owner keeps none).
    list_header *removed = nullptr;
    // The item of any other accepted removal stays with its command, held
    // by the queue, until a save of the owner succeeded
    // (pending_command_settle) or the queue is destroyed; without it the
    // item is freed at once.  A save that fails after the removal acted
    // leaves a handle to the item readable.
    bool hold_removals = false;
    // Nonzero: the commands go to an object still being created, in the
    // entry into its creation context of this number
    // (session_context_creation).  Every accepted command is held: it
    // counts as done only while that entry lasts, a save in another entry
    // sends it again (BACK dropped the object with it), and a save outside
    // any creation (the object was committed) lets it go as above.
    unsigned long long creation = 0;
};

// Sends the queue in order, as pending_command_drain does, under `rules`:
// first what the queue holds is looked at again (held commands of a
// creation left without its commit return to the head of the queue, in
// their order; those of a committed one act for good), then every waiting
// command is sent, the first failure stopping the save.  0 when no command
// waits any more (count -1), -1 at the first failure.
int pending_command_send_queue(list_header *queue, pending_command_send send, void *context,
                               const pending_rules &rules);
// After a save of the owner that succeeded: every command the queue holds
// goes, the item of a kept removal joining `removed`, any other item of a
// removal freed with its command.
void pending_command_settle(list_header *queue, list_header *removed);

// The values of a list, in order: a copy, so that a walk may change the
// list as it goes.
template <typename T> std::vector<T *> list_values(const list_header *header) {
    std::vector<T *> out;
    const list *first = header ? header->first : nullptr;
    for (const list *node = first; node; node = node->next == first ? nullptr : node->next)
        out.push_back(static_cast<T *>(node->value));
    return out;
}

// True when the list holds this very value.
inline bool list_holds(const list_header *header, const void *value) {
    const list *first = header ? header->first : nullptr;
    for (const list *node = first; node; node = node->next == first ? nullptr : node->next)
        if (node->value == value)
            return true;
    return false;
}

namespace tvx {

// The record that holds a list a walk goes over, and whether it is still
// the life it was when the walk began.  The table of live records is asked
// only when some record died since the owner was last found alive.
struct owner_watch {
    const void *owner;
    unsigned long long serial; // its life at begin time; 0: not tracked
    // The count of deaths (tvx_record_deaths) read before the owner was last
    // found alive: while it reads the same, the owner is still that life.
    mutable unsigned long long checked;
};

inline void owner_watch_start(owner_watch *w, const void *owner) {
    w->owner = owner;
    w->checked = tvx_record_deaths();
    w->serial = owner ? tvx_record_serial(owner) : 0;
}

inline bool owner_watch_alive(const owner_watch *w) {
    if (w->serial) {
        unsigned long long deaths = tvx_record_deaths();
        if (deaths != w->checked) {
            if (tvx_record_serial(w->owner) != w->serial)
                return false;
            w->checked = deaths;
        }
    }
    return true;
}

// The record behind every <x>_iterator family: the first node seen at begin
// time and the node it stands on.
struct list_iterator {
    list *first;
    list *current;
    int error;
    const list_header *header; // the list walked (lives as long as its owner)
    unsigned generation;       // the header's generation at begin time
    owner_watch owner;         // the record that holds the list
};

inline void iterator_start(list_iterator *it, const list_header *header, const void *owner = nullptr) {
    it->first = header ? header->first : nullptr;
    it->current = it->first;
    it->error = 0;
    it->header = header;
    it->generation = header ? header->generation : 0;
    owner_watch_start(&it->owner, owner);
}

// False once the owner was freed (the header went with it) or the list was
// destroyed (emptied or reloaded) under the walk.
inline bool iterator_list_alive(const list_iterator *it) {
    return owner_watch_alive(&it->owner) && (!it->header || it->header->generation == it->generation);
}

inline int iterator_has_value(const list_iterator *it) {
    return it && it->first && it->current && iterator_list_alive(it) ? 1 : 0;
}

// 0 after moving on, -1 past the last node (or from a node that was unlinked
// meanwhile), -2 for an iterator that stands on nothing (the caller records
// the entry under its own module name).
inline int iterator_next(list_iterator *it) {
    if (!it || !it->current)
        return -2;
    list *cur = it->current;
    // The list destroyed under the walk, the last node, a node unlinked under
    // the iterator, or a walk whose first node left the list: the walk ends.
    if (!iterator_list_alive(it) || !it->first || cur == it->first->prev || !cur->next || !it->first->next) {
        it->current = nullptr;
        return -1;
    }
    it->current = cur->next;
    return 0;
}

} // namespace tvx

// One line per child list gives the owner its iterator family
//   <prefix>_iterator_begin(owner), _has_value, _value, _next, _destroy
// over the list that HEADER_EXPR (an expression of `owner`) names.  Expand it
// at file scope in the owner's source, after its public header (which holds
// `typedef struct <prefix>_iterator <prefix>_iterator;` and the declarations);
// entries are recorded under the file's TVX_MODULE.  Each iterator is
// announced alive as "<prefix>_iterator" until its _destroy.  OWNER_NAME names a NULL
// owner in the "Invalid argument: %s" entry.
#define TVX_LIST_ITERATOR(prefix, owner_type, owner_name, value_type, header_expr)                          \
    TVX_LIST_ITERATOR_IF(prefix, owner_type, owner_name, value_type, header_expr, true, "")

// The same for a list loaded on demand: begin refuses (entry NOT_READY_TEXT,
// NULL) while READY_EXPR, an expression of `owner`, is false.
#define TVX_LIST_ITERATOR_IF(prefix, owner_type, owner_name, value_type, header_expr, ready_expr, not_ready_text) \
    TVX_LIST_ITERATOR_NAMED(prefix##_iterator, prefix##_iterator_begin, prefix##_iterator_has_value,             \
                            prefix##_iterator_value, prefix##_iterator_next, prefix##_iterator_destroy,          \
                            owner_type, owner_name, value_type, header_expr, ready_expr, not_ready_text)

// The family with a name of its own for the iterator type and for each
// function, for interfaces whose names do not follow <prefix>_iterator_*.
#define TVX_LIST_ITERATOR_NAMED(type, fn_begin, fn_has_value, fn_value, fn_next, fn_destroy, owner_type, owner_name, value_type, \
                                header_expr, ready_expr, not_ready_text)                                         \
    TVX_ITERATOR_FAMILY(type, tvx::list_iterator, fn_begin, fn_has_value, fn_value, fn_next, fn_destroy,         \
                        owner_type, owner_name, value_type, tvx::iterator_start(it, (header_expr), owner),       \
                        ready_expr, not_ready_text, tvx::iterator_has_value,                                     \
                        static_cast<value_type *>(it->current->value), tvx::iterator_next)

// What every iterator family shares, over the walk a base record keeps:
// START_STMT (of `it` and `owner`) begins it, HAS_FN(it) tells whether it
// stands on an entry, VALUE_EXPR (of `it`) is that entry, NEXT_FN(it) moves
// on (0, -1 past the last, -2 standing on nothing).
#define TVX_ITERATOR_FAMILY(type, base, fn_begin, fn_has_value, fn_value, fn_next, fn_destroy, owner_type,      \
                            owner_name, value_type, start_stmt, ready_expr, not_ready_text, has_fn, value_expr,  \
                            next_fn)                                                                             \
    struct type : base {};                                                                                   \
    extern "C" type *fn_begin(owner_type *owner) {                                                              \
        if (!owner) {                                                                                        \
            ERR_ARG(owner_name);                                                                             \
            return nullptr;                                                                                  \
        }                                                                                                    \
        if (!(ready_expr)) {                                                                                 \
            ERR_ARG(not_ready_text);                                                                         \
            return nullptr;                                                                                  \
        }                                                                                                    \
        auto *it = static_cast<type *>(calloc(1, sizeof(type)));                                             \
        if (!it) {                                                                                           \
            ERR_MEMORY(sizeof(type));                                                                        \
            return nullptr;                                                                                  \
        }                                                                                                    \
        start_stmt;                                                                                          \
        tvx_record_born(it, #type);                                                                          \
        return it;                                                                                           \
    }                                                                                                        \
    extern "C" int fn_has_value(type *it) { return has_fn(it); }                                                \
    extern "C" value_type *fn_value(type *it) {                                                                 \
        if (!has_fn(it)) {                                                                                   \
            ERR_ARG("iterator");                                                                             \
            return nullptr;                                                                                  \
        }                                                                                                    \
        return value_expr;                                                                                   \
    }                                                                                                        \
    extern "C" int fn_next(type *it) {                                                                          \
        int r = next_fn(it);                                                                                 \
        if (r == -2) {                                                                                       \
            ERR_ARG("iterator");                                                                             \
            return -1;                                                                                       \
        }                                                                                                    \
        return r;                                                                                            \
    }                                                                                                        \
    extern "C" int fn_destroy(type *it) {                                                                       \
        if (!it) {                                                                                           \
            ERR_ARG("iterator");                                                                             \
            return -1;                                                                                       \
        }                                                                                                    \
        tvx_record_dead(it);                                                                                 \
        free(it);                                                                                            \
        return 0;                                                                                            \
    }                                                                                                        \
    static_assert(true, "")
