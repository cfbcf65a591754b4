// The names of a name listing (the server's domains, a domain's accounts,
// mailing lists, ...): their texts one after the other in a few large
// pieces, each name ended by a NUL, handed out as views into them.  Such a
// list is never changed once read, so that a name needs no allocation and
// no node of its own, and the list costs about the bytes of its names.
#pragma once

#include <cstddef>

#include "protocol/list_impl.h"

namespace tvx {

// One piece of a name block: its names follow the head.  Pieces grow as a
// listing goes on, so that a long listing takes few of them and none is
// ever copied to grow.
struct name_piece {
    name_piece *next;
    size_t used; // bytes of names, their NULs included
    size_t room; // bytes behind the head
    char *names() { return reinterpret_cast<char *>(this + 1); }
    const char *names() const { return reinterpret_cast<const char *>(this + 1); }
};

struct name_block {
    name_piece *first; // owned; NULL while no name was read
    name_piece *tail;  // the piece names are added to
    const char *last;  // the last name
    int count;         // -1 while no name was read, as a list's count
};

inline name_block name_block_empty() { return name_block{nullptr, nullptr, nullptr, -1}; }

// Appends copies of `count` names that stand one right after the other,
// each ended by a NUL, `bytes` bytes in all: 0, or -1 after recording
// err_memory under `module` (the block is then only fit to be freed).
int name_block_add(name_block *names, const char *module, const char *texts, size_t bytes, int count);
// Gives back the room the last piece does not take (once the listing was
// read).
void name_block_fit(name_block *names);
// Frees the names; the block is empty again.
void name_block_free(name_block *names);

// The record behind every iterator family over a name block: the name it
// stands on (NULL past the last), its piece, and the last name of the block.
struct name_iterator {
    const char *current;
    const name_piece *piece;
    const char *last;
    owner_watch owner;
};

inline void name_iterator_start(name_iterator *it, const name_block *names, const void *owner) {
    bool any = names->count > 0;
    it->piece = any ? names->first : nullptr;
    it->current = any ? names->first->names() : nullptr;
    it->last = any ? names->last : nullptr;
    owner_watch_start(&it->owner, owner);
}

inline int name_iterator_has_value(const name_iterator *it) {
    return it && it->current && owner_watch_alive(&it->owner) ? 1 : 0;
}

// As iterator_next: 0 after moving on, -1 past the last name or once the
// owner is gone, -2 for an iterator that stands on nothing.
int name_iterator_next(name_iterator *it);

} // namespace tvx

// The iterator family <prefix>_iterator_begin(owner), _has_value, _value,
// _next, _destroy over the name block BLOCK_EXPR (an expression of `owner`),
// with the calls, results and entries of TVX_LIST_ITERATOR's families.
#define TVX_NAME_ITERATOR(prefix, owner_type, owner_name, block_expr)                                          \
    TVX_ITERATOR_FAMILY(prefix##_iterator, tvx::name_iterator, prefix##_iterator_begin,                        \
                        prefix##_iterator_has_value, prefix##_iterator_value, prefix##_iterator_next,           \
                        prefix##_iterator_destroy, owner_type, owner_name, const char,                         \
                        tvx::name_iterator_start(it, (block_expr), owner), true, "",                           \
                        tvx::name_iterator_has_value, it->current, tvx::name_iterator_next)
