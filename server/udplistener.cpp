// A UDP listener of the logging or reporting service, and the collection
// of a service's UDP listeners (the address-keyed collection of
// member_set.h).
#define TVX_MODULE "udplisteners"
#include "member_set.h"
#include "udplistener_rec_impl.h"
#include "udplistener_impl.h"

#include "tavrix/error.h"

struct udplisteners {
    member_set set;
};

TVX_LIST_ITERATOR(udplistener, udplisteners, "udplisteners", udplistener, &owner->set.members);

namespace {

int free_member(void *member) {
    if (!member)
        return -1;
    rec_destroy(&udplistener_desc, member);
    return 0;
}

int load_member(void *member, session *s) { return udplistener_load(static_cast<udplistener *>(member), s); }

const member_kind kUdpListeners = {"udplisteners", "udplisteners", "udplistener", "udplistener_address",
                                   "udplistener_error", &udplistener_desc, UDPLISTENER_F_ADDRESS, load_member,
                                   free_member, false};

} // namespace

udplisteners *udplisteners_for_service(const void *record, context_list *chain, session *s, const char *name) {
    context_list *copy = member_set_service_chain(kUdpListeners, record, chain, s, name);
    return copy ? udplisteners_load(s, copy) : nullptr;
}

extern "C" {

udplistener *udplistener_create(void) { return static_cast<udplistener *>(rec_new(&udplistener_desc, 0)); }

int udplistener_destroy(void *record) {
    // Only a listener of the caller's own: a collection's member is freed
    // with the collection or by udplisteners_remove.
    return rec_destroy_checked(&udplistener_desc, record);
}

int udplistener_load(udplistener *record, session *s) {
    if (!record || !s || !record->head.chain)
        return -1;
    if (rec_read_show(&udplistener_desc, record, s) < 0)
        return -1;
    rec_clear_marks(&udplistener_desc, record);
    return 0;
}

udplisteners *udplisteners_create(void) { return member_set_create<udplisteners>(kUdpListeners, "udplisteners"); }

void udplisteners_destroy(udplisteners *set) { member_set_destroy(set); }

udplisteners *udplisteners_load(session *s, context_list *chain) {
    return member_set_load_new<udplisteners>(kUdpListeners, "udplisteners", s, chain);
}

udplistener *udplisteners_add(udplisteners *set, session *s, const char *address) {
    return static_cast<udplistener *>(member_set_add(kUdpListeners, set ? &set->set : nullptr, s, address));
}

int udplisteners_remove(udplisteners *set, session *s, udplistener *member) {
    return member_set_remove(kUdpListeners, set ? &set->set : nullptr, s, member);
}

int udplisteners_remove_by_address(udplisteners *set, session *s, const char *address) {
    return member_set_remove_by_address(kUdpListeners, set ? &set->set : nullptr, s, address);
}

udplistener *udplisteners_get_by_address(udplisteners *set, const char *address) {
    return static_cast<udplistener *>(member_set_get_by_address(kUdpListeners, set ? &set->set : nullptr, address));
}

} // extern "C"
