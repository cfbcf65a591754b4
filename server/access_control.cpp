// The access control of a service: six connection limits in a context that
// is left together with the service's, and the service-wide allow and deny
// rules.
#define TVX_MODULE "access_control"
#include "access_control_rec_impl.h"

#include "listener_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"

access_control *access_control_for_service(const void *record, context_list *chain, session *s) {
    if (!record || !s || !chain)
        return nullptr;
    if (version_major(s) <= 4)
        return nullptr;
    context_list *copy =
        context_list_create_chain_format(chain, CONTEXT_ACCESS_CONTROL, "CONFIG AccessControl\r\n", "", "", "", "DONE\r\n");
    if (!copy)
        return nullptr;
    return access_control_load(s, copy);
}

extern "C" {

access_control *access_control_create(int major) {
    return static_cast<access_control *>(rec_new(&access_control_desc, major));
}

int access_control_destroy(void *record) {
    if (!record)
        return -1;
    if (!tvx_record_alive_as(record, "access_control")) {
        ERR_ARG("access_control");
        return -1;
    }
    rec_destroy(&access_control_desc, record);
    return 0;
}

rules *access_control_get_rules(access_control *record, session *s) {
    return record ? rules_of(record->head.chain, s) : nullptr;
}

} // extern "C"
