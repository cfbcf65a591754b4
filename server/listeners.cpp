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

TVX_MEMBER_SET_FUNCTIONS(listeners, listener, kListeners)
