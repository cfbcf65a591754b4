// A TCP listener of a service: loading its settings into a listener its set
// made, the destroy function a script calls, and reaching its allow and deny
// rules and its SSL control.  The save comes from its description
// (listener.rec).
#define TVX_MODULE "listener"
#include "listener_impl.h"
#include "member_set.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

int listener_free(void *record) {
    if (!record)
        return -1;
    rec_destroy(&listener_desc, record);
    return 0;
}

extern "C" {

listener *listener_create(void) { return static_cast<listener *>(rec_new(&listener_desc, 0)); }

int listener_destroy(void *record) {
    if (!record)
        return -1;
    // Only a listener of the caller's own: a listener lent by its set is
    // freed with the set or by listeners_remove.
    return rec_destroy_checked(&listener_desc, record);
}

int listener_load(listener *record, session *s) { return member_read(&listener_desc, record, s); }

rules *listener_get_rules(listener *record, session *s) { return record ? rules_of(record->head.chain, s) : nullptr; }

ssl_control *listener_get_ssl_control(listener *record, session *s) {
    if (!record || !s || !record->head.chain)
        return nullptr;
    context_list *chain = context_list_create_chain(record->head.chain, CONTEXT_SSL_CONTROL, "CONFIG SSLCONTROL\r\n",
                                                    "DONE\r\n");
    if (!chain)
        return nullptr;
    return ssl_control_load(s, chain);
}

} // extern "C"
