// The TCP listeners of a service: the address-keyed collection of
// member_set.h with listener members.
#define TVX_MODULE "listeners"
#include "listener_impl.h"
#include "member_set.h"

struct listeners {
    member_set set;
};

TVX_LIST_ITERATOR(listener, listeners, "listeners", listener, &owner->set.members);

namespace {

int load_member(void *member, session *s) { return listener_load(static_cast<listener *>(member), s); }

const member_kind kListeners = {"listeners",  "listeners", "listener", "listener_address", "listener_error",
                                &listener_desc, LISTENER_F_ADDRESS, load_member, listener_free, true};

} // namespace

extern "C" {

listeners *listeners_create(void) { return member_set_create<listeners>(kListeners, "listeners"); }

void listeners_destroy(listeners *set) { member_set_destroy(set); }

listeners *listeners_load(session *s, context_list *chain) {
    return member_set_load_new<listeners>(kListeners, "listeners", s, chain);
}

listener *listeners_add(listeners *set, session *s, const char *address) {
    return static_cast<listener *>(member_set_add(kListeners, set ? &set->set : nullptr, s, address));
}

int listeners_remove(listeners *set, session *s, listener *member) {
    return member_set_remove(kListeners, set ? &set->set : nullptr, s, member);
}

int listeners_remove_by_address(listeners *set, session *s, const char *address) {
    return member_set_remove_by_address(kListeners, set ? &set->set : nullptr, s, address);
}

listener *listeners_get_by_address(listeners *set, const char *address) {
    return static_cast<listener *>(member_set_get_by_address(kListeners, set ? &set->set : nullptr, address));
}

} // extern "C"

listeners *listeners_for_service(const void *record, context_list *chain, session *s, const char *name) {
    context_list *copy = member_set_service_chain(kListeners, record, chain, s, name);
    return copy ? listeners_load(s, copy) : nullptr;
}
