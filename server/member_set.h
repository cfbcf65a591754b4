// A collection of a service's child objects keyed by their address (the TCP
// listeners, the UDP listeners): listed in the service's context, each
// member loaded in its own context below it; additions and removals reach
// the server at once.  What sets one kind of collection apart is its
// member_kind; the collection types of the interface each hold a
// member_set.
#pragma once

#include "protocol/list_impl.h"
#include "protocol/record.h"
#include "tavrix/context.h"
#include "tavrix/session.h"

struct member_kind {
    const char *module;      // module of the error entries ("listeners")
    const char *set_arg;     // argument name of a missing collection ("listeners")
    const char *member_arg;  // argument name of a missing or refused member ("listener")
    const char *address_arg; // argument name of a missing or refused address to add ("listener_address")
    const char *list_error;  // text of the listing's error entries ("listener_error")
    const rec_desc *desc;    // the members' records
    int address_field;       // index of the address setting
    // Reads one member's settings in its own context: 0 or -1.
    int (*load)(void *member, session *s);
    // Frees a member whatever its owner (the list's element destroy function).
    list_element_destroy free_member;
    // A member whose address was changed and not saved yet cannot be
    // removed (otherwise it is removed under the address of its chain).
    bool refuse_unsaved_address;
};

struct member_set {
    context_list *chain; // owned: the service's chain, no node added
    list_header members; // owned members (lent to callers), listing order
};

// An empty collection's state, its list loaded and empty.
void member_set_init(const member_kind &k, member_set *set);
// Frees the members and the chain.
void member_set_clear(member_set *set);
// Takes the chain over, lists the members and loads each: 0, or -1 (what
// was made stays in the set for its owner to free).
int member_set_load(const member_kind &k, member_set *set, session *s, context_list *chain);
// Creates a member on the server at once and returns it (lent), or NULL
// with the set unchanged.
void *member_set_add(const member_kind &k, member_set *set, session *s, const char *address);
// Removes a member of this set on the server at once, under the address
// the server knows it by, and frees it: 0 or -1.
int member_set_remove(const member_kind &k, member_set *set, session *s, void *member);
int member_set_remove_by_address(const member_kind &k, member_set *set, session *s, const char *address);
// The first member whose address equals the text without regard to case
// (lent), or NULL.
void *member_set_get_by_address(const member_kind &k, member_set *set, const char *address);

// Reads a member's settings in its own context and clears its marks: 0, or
// -1 (also for a missing member, session or chain).
int member_read(const rec_desc *d, void *member, session *s);

// The chain of a service's collection: a missing record records
// err_arg(name), a missing session err_arg("session"); a record waiting in
// its ADD context records the CLI error; otherwise a copy of the record's
// chain without a node of its own (NULL when it cannot be made).
context_list *member_set_service_chain(const member_kind &k, const void *record, context_list *chain, session *s,
                                       const char *name);

// The collection types: a struct holding `member_set set` as its first
// member, made and freed by these (the liveness type is the type's name).
template <typename S> S *member_set_create(const member_kind &k, const char *type) {
    auto *owner = static_cast<S *>(calloc(1, sizeof(S)));
    if (!owner) {
        err_memory(k.module, __LINE__, (int)sizeof(S));
        return nullptr;
    }
    member_set_init(k, &owner->set);
    tvx_record_born(owner, type);
    return owner;
}
template <typename S> void member_set_destroy(S *owner) {
    if (!owner)
        return;
    tvx_record_dead(owner);
    member_set_clear(&owner->set);
    free(owner);
}
// Takes the chain over; NULL on failure (the chain freed).
template <typename S> S *member_set_load_new(const member_kind &k, const char *type, session *s, context_list *chain) {
    if (!s || !chain) {
        context_list_destroy(chain);
        return nullptr;
    }
    S *owner = member_set_create<S>(k, type);
    if (!owner) {
        context_list_destroy(chain);
        return nullptr;
    }
    if (member_set_load(k, &owner->set, s, chain) < 0) {
        member_set_destroy(owner);
        return nullptr;
    }
    return owner;
}

// The entry points of the collection type S with members of type M and the
// kind K: S_create, S_destroy, S_load, S_add, S_remove, S_remove_by_address
// and S_get_by_address of its interface, and S_for_service, the collection
// of a service record (see member_set_service_chain).
#define TVX_MEMBER_SET_FUNCTIONS(S, M, K)                                                                        \
    extern "C" {                                                                                                 \
    S *S##_create(void) { return member_set_create<S>(K, #S); }                                                 \
    void S##_destroy(S *set) { member_set_destroy(set); }                                                        \
    S *S##_load(session *s, context_list *chain) { return member_set_load_new<S>(K, #S, s, chain); }            \
    M *S##_add(S *set, session *s, const char *address) {                                                        \
        return static_cast<M *>(member_set_add(K, set ? &set->set : nullptr, s, address));                       \
    }                                                                                                            \
    int S##_remove(S *set, session *s, M *member) {                                                              \
        return member_set_remove(K, set ? &set->set : nullptr, s, member);                                      \
    }                                                                                                            \
    int S##_remove_by_address(S *set, session *s, const char *address) {                                         \
        return member_set_remove_by_address(K, set ? &set->set : nullptr, s, address);                          \
    }                                                                                                            \
    M *S##_get_by_address(S *set, const char *address) {                                                         \
        return static_cast<M *>(member_set_get_by_address(K, set ? &set->set : nullptr, address));               \
    }                                                                                                            \
    }                                                                                                            \
    S *S##_for_service(const void *record, context_list *chain, session *s, const char *name) {                  \
        context_list *copy = member_set_service_chain(K, record, chain, s, name);                                \
        return copy ? S##_load(s, copy) : nullptr;                                                               \
    }
