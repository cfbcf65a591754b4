// The POP3 and IMAP proxies: entry points, starting and stopping them
// through the server record, their children, listeners and access control.
#define TVX_MODULE "proxy"
#include "listener_impl.h"
#include "proxy_children_impl.h"
#include "proxy_rec_impl.h"
#include "server_impl.h"

namespace {

// Opens the POP3 and IMAP proxies as records on chains of their own, switches the services on and
// off, and hands out a proxy's child objects. The four switching functions differ only in the
// callbacks they give server_switch_service: how to open the record, start or stop it, free it
// through destroy_proxy, and set the matching enable flag to 1 or 0. The children are opened from
// the proxy's own chain, so the proxy has to be loaded before they can be.
void destroy_proxy(proxy *record) { proxy_destroy(record); }

} // namespace

extern "C" {

proxy *server_config_pop3_proxy(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG POP3-Proxy\r\n", "COMMIT\r\n");
    return chain ? proxy_load(s, chain) : nullptr;
}

proxy *server_config_imap_proxy(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG IMAP-Proxy\r\n", "COMMIT\r\n");
    return chain ? proxy_load(s, chain) : nullptr;
}

int server_start_pop3_proxy_service(server *record, session *s) {
    return server_switch_service<proxy>(record, s, server_config_pop3_proxy, start_pop3_proxy_service, destroy_proxy,
                                        services_pop3_proxy_set_enable, 1);
}

int server_stop_pop3_proxy_service(server *record, session *s) {
    return server_switch_service<proxy>(record, s, server_config_pop3_proxy, stop_pop3_proxy_service, destroy_proxy,
                                        services_pop3_proxy_set_enable, 0);
}

int server_start_imap_proxy_service(server *record, session *s) {
    return server_switch_service<proxy>(record, s, server_config_imap_proxy, start_imap_proxy_service, destroy_proxy,
                                        services_imap_proxy_set_enable, 1);
}

int server_stop_imap_proxy_service(server *record, session *s) {
    return server_switch_service<proxy>(record, s, server_config_imap_proxy, stop_imap_proxy_service, destroy_proxy,
                                        services_imap_proxy_set_enable, 0);
}

// proxy_desc supplies the module and name for the error entries. A proxy still waiting in its ADD
// context is refused with a CLI error, because its child has no saved parent to sit below.
mapping_data *proxy_mapping_data_get(proxy *record, session *s) {
    return proxy_mapping_data_open(&proxy_desc, record, s);
}

connection_data *proxy_connection_data_get(proxy *record, session *s) {
    return proxy_connection_data_open(&proxy_desc, record, s);
}

// A null record is passed on with a null chain rather than dereferenced here, which leaves the
// handling of the missing argument to the helper.
access_control *pop3_proxy_get_access_control(proxy *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

access_control *imap_proxy_get_access_control(proxy *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

listeners *proxy_listeners_get(proxy *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "proxy");
}

} // extern "C"
