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

extern "C" {

udplistener *udplistener_create(void) { return static_cast<udplistener *>(rec_new(&udplistener_desc, 0)); }

int udplistener_destroy(void *record) {
    // Only a listener of the caller's own: a collection's member is freed
    // with the collection or by udplisteners_remove.
    return rec_destroy_checked(&udplistener_desc, record);
}

int udplistener_load(udplistener *record, session *s) { return member_read(&udplistener_desc, record, s); }

} // extern "C"

TVX_MEMBER_SET_FUNCTIONS(udplisteners, udplistener, kUdpListeners)
