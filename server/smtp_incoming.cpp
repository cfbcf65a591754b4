// The SMTP incoming service: its mapping data child, the reset that reads
// a fresh child, the entry points, listeners and access control.
#define TVX_MODULE "smtp_incoming"
#include "listener_impl.h"
#include "mapping_data_rec_impl.h"
#include "server_impl.h"
#include "smtp_in_rec_impl.h"
#include "tavrix/mail.h"

namespace {

// Loads the service's mapping data in its own context below the service's,
// lent by the record; NULL when it cannot be read.
mapping_data *load_mapping(smtp_in *record, session *s) {
    context_list *chain =
        context_list_create_chain(record->head.chain, CONTEXT_SERVICE, "CONFIG mappingData\r\n", "DONE\r\n");
    if (!chain)
        return nullptr;
    return static_cast<mapping_data *>(rec_lend(mapping_data_load(s, chain)));
}

void free_mapping(mapping_data *child) { rec_destroy(&mapping_data_desc, child); }

} // namespace

int smtp_in_load_mapping(void *record, session *s) {
    auto *r = static_cast<smtp_in *>(record);
    r->mapping = load_mapping(r, s);
    return r->mapping ? 0 : -1;
}

int smtp_in_save_mapping(void *record, session *s, response_scanner *) {
    return mapping_data_save(static_cast<smtp_in *>(record)->mapping, s);
}

void smtp_in_destroy_mapping(void *record) {
    auto *r = static_cast<smtp_in *>(record);
    free_mapping(r->mapping);
    r->mapping = nullptr;
}

extern "C" {

int smtp_in_reset(smtp_in *record, session *s) {
    if (!record || !s)
        return -1;
    if (rec_reset(&smtp_in_desc, record, s) < 0)
        return -1;
    // The mapping settings are not reset, only read again: the old child
    // goes only once the new one was read, and a handle to it is refused
    // from then on.
    mapping_data *fresh = load_mapping(record, s);
    if (!fresh)
        return -1;
    free_mapping(record->mapping);
    record->mapping = fresh;
    return 0;
}

mapping_data *smtp_in_get_mapping_data(smtp_in *record) { return record ? record->mapping : nullptr; }

smtp_in *server_config_smtp_in(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG SMTP-INCOMING\r\n", "COMMIT\r\n");
    return chain ? smtp_in_load(s, chain) : nullptr;
}

int server_start_smtp_in_service(server *record, session *s) {
    return server_switch_service<smtp_in>(record, s, server_config_smtp_in, start_smtp_incoming_service,
                                          smtp_in_destroy, services_smtp_incoming_set_enable, 1);
}

int server_stop_smtp_in_service(server *record, session *s) {
    return server_switch_service<smtp_in>(record, s, server_config_smtp_in, stop_smtp_incoming_service,
                                          smtp_in_destroy, services_smtp_incoming_set_enable, 0);
}

access_control *smtp_incoming_get_access_control(smtp_in *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

listeners *smtp_in_listeners_get(smtp_in *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "smtp_in");
}

} // extern "C"
