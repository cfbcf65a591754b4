// The entry points of the processing, remote POP, SMTP outgoing and
// mobility records, starting and stopping their services through the
// server record, and the SMTP outgoing service's access control.
#define TVX_MODULE "server"
#include "listener_impl.h"
#include "mobility_rec_impl.h"
#include "processing_rec_impl.h"
#include "rpop_rec_impl.h"
#include "server_impl.h"
#include "smtp_out_rec_impl.h"
#include "tavrix/mail.h"

extern "C" {

// Builds the chain that enters with CONFIG PROCESSING and hands it to the load. A null chain ends
// the call before anything is loaded, so a null result can mean either step failed. The other
// service getters below follow the same two steps.
processing *server_config_processing(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG PROCESSING\r\n", "COMMIT\r\n");
    return chain ? processing_load(s, chain) : nullptr;
}

rpop *server_config_rpop(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG RPOP\r\n", "COMMIT\r\n");
    return chain ? rpop_load(s, chain) : nullptr;
}

smtp_out *server_config_smtp_outgoing(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG SMTP-OUTGOING\r\n", "COMMIT\r\n");
    return chain ? smtp_out_load(s, chain) : nullptr;
}

// Mobility is entered under its own context kind, CONTEXT_MOBILITY, where the three getters above
// use CONTEXT_SERVICE.
mobility *server_config_mobility(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_MOBILITY, "CONFIG MOBILITY\r\n", "COMMIT\r\n");
    return chain ? mobility_load(s, chain) : nullptr;
}

// The getter, start command, destroy function and enable setter must all belong to the record type
// in the template argument. The last argument goes with the command: 1 with start, 0 with stop.
int server_start_processing_service(server *record, session *s) {
    return server_switch_service<processing>(record, s, server_config_processing, start_processing_service,
                                             processing_destroy, services_processing_set_enable, 1);
}

int server_stop_processing_service(server *record, session *s) {
    return server_switch_service<processing>(record, s, server_config_processing, stop_processing_service,
                                             processing_destroy, services_processing_set_enable, 0);
}

int server_start_rpop_service(server *record, session *s) {
    return server_switch_service<rpop>(record, s, server_config_rpop, start_rpop_service, rpop_destroy,
                                       services_rpop_set_enable, 1);
}

// Differs from the start call only in the stop command and the final 0. The two must change
// together.
int server_stop_rpop_service(server *record, session *s) {
    return server_switch_service<rpop>(record, s, server_config_rpop, stop_rpop_service, rpop_destroy,
                                       services_rpop_set_enable, 0);
}

int server_start_smtp_outgoing_service(server *record, session *s) {
    return server_switch_service<smtp_out>(record, s, server_config_smtp_outgoing, start_smtp_outgoing_service,
                                           smtp_out_destroy, services_smtp_outgoing_set_enable, 1);
}

// Reaches the service through the same getter as the start, so both work on a record loaded from
// the same context.
int server_stop_smtp_outgoing_service(server *record, session *s) {
    return server_switch_service<smtp_out>(record, s, server_config_smtp_outgoing, stop_smtp_outgoing_service,
                                           smtp_out_destroy, services_smtp_outgoing_set_enable, 0);
}

// The conditional keeps a null record from being dereferenced. The callee still receives the null
// record itself, together with a null chain.
access_control *smtp_outgoing_get_access_control(smtp_out *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

} // extern "C"
