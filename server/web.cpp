// The web services' entry points below the server, their start and stop
// through the server's services set, and the records opened from them.
#define TVX_MODULE "web"
#include "listener_impl.h"
#include "proxy_children_impl.h"
#include "server_impl.h"
#include "tavrix/services.h"
#include "tavrix/web.h"
#include "webadmin_rec_impl.h"
#include "webmail_proxy_rec_impl.h"
#include "webmail_rec_impl.h"

namespace {

// The three CONFIG functions below enter their contexts through here, so they share the
// CONTEXT_SERVICE kind and the COMMIT line and differ only in the command text.
context_list *service_chain(server *record, session *s, const char *command) {
    return server_child_chain(record, s, CONTEXT_SERVICE, command, "COMMIT\r\n");
}

// Arguments are evaluated before the call, so a null record must be caught here: the getters below
// then pass on a null chain beside the null record instead of dereferencing it.
template <typename R> context_list *chain_of(R *record) { return record ? record->head.chain : nullptr; }

// What starting or stopping a service through the server needs.
template <typename R> struct service_switch {
    // The tables below fill these members by position. Start and stop have the same type, so the
    // compiler would accept them swapped; keep the order open, start, stop, destroy, set_enable.
    R *(*open)(server *, session *);
    int (*start)(R *, session *);
    int (*stop)(R *, session *);
    void (*destroy)(R *);
    int (*set_enable)(services *, int);
};

// The flag does two things: it picks the function and travels on as the value for set_enable. With
// kWebmail and 0, stop_webmail_service is passed together with 0; any nonzero value selects start.
template <typename R> int switch_service(const service_switch<R> &w, server *sv, session *s, int on) {
    return server_switch_service<R>(sv, s, w.open, on ? w.start : w.stop, w.destroy, w.set_enable, on);
}

// The proxy's destroy function answers; the switch needs a void one.
void proxy_free(webmail_proxy *record) { webmail_proxy_destroy(record); }

// The three services (their entry points are below).
const service_switch<webmail> kWebmail = {server_config_webmail, start_webmail_service, stop_webmail_service,
                                          webmail_destroy, services_webmail_set_enable};
const service_switch<webadmin> kWebadmin = {server_config_webadmin, start_webadmin_service, stop_webadmin_service,
                                            webadmin_destroy, services_webadmin_set_enable};
// proxy_free stands in for webmail_proxy_destroy because a function pointer with another return
// type does not convert to the destroy member; the answer of the destroy function is dropped.
const service_switch<webmail_proxy> kProxy = {server_config_webmail_proxy, start_webmail_proxy_service,
                                              stop_webmail_proxy_service, proxy_free,
                                              services_webmail_proxy_set_enable};
} // namespace

extern "C" {

// A null chain means the context could not be had: the load is skipped and the caller gets null.
// The two functions after this one follow the same rule.
webmail *server_config_webmail(server *record, session *s) {
    context_list *chain = service_chain(record, s, "CONFIG WEBMAIL\r\n");
    return chain ? webmail_load(s, chain) : nullptr;
}

webadmin *server_config_webadmin(server *record, session *s) {
    context_list *chain = service_chain(record, s, "CONFIG WEBADMIN\r\n");
    return chain ? webadmin_load(s, chain) : nullptr;
}

webmail_proxy *server_config_webmail_proxy(server *record, session *s) {
    context_list *chain = service_chain(record, s, "CONFIG WEBMAIL-Proxy\r\n");
    return chain ? webmail_proxy_load(s, chain) : nullptr;
}

// Each pair shares one table and differs only in the last argument, so a change to how a service
// is opened, freed or marked enabled belongs in its table.
int server_start_webmail_service(server *record, session *s) { return switch_service(kWebmail, record, s, 1); }
int server_stop_webmail_service(server *record, session *s) { return switch_service(kWebmail, record, s, 0); }
int server_start_webadmin_service(server *record, session *s) { return switch_service(kWebadmin, record, s, 1); }
int server_stop_webadmin_service(server *record, session *s) { return switch_service(kWebadmin, record, s, 0); }
int server_start_webmail_proxy_service(server *record, session *s) { return switch_service(kProxy, record, s, 1); }
int server_stop_webmail_proxy_service(server *record, session *s) { return switch_service(kProxy, record, s, 0); }

access_control *webmail_get_access_control(webmail *record, session *s) {
    return access_control_for_service(record, chain_of(record), s);
}
access_control *webadmin_get_access_control(webadmin *record, session *s) {
    return access_control_for_service(record, chain_of(record), s);
}
access_control *webmail_proxy_get_access_control(webmail_proxy *record, session *s) {
    return access_control_for_service(record, chain_of(record), s);
}

// The last argument is the service's own word. The proxy's is written with an underscore, unlike
// the hyphen in its CONFIG command, so neither text can be derived from the other.
listeners *webmail_listeners_get(webmail *record, session *s) {
    return listeners_for_service(record, chain_of(record), s, "webmail");
}
listeners *webadmin_listeners_get(webadmin *record, session *s) {
    return listeners_for_service(record, chain_of(record), s, "webadmin");
}
listeners *webmail_proxy_listeners_get(webmail_proxy *record, session *s) {
    return listeners_for_service(record, chain_of(record), s, "webmail_proxy");
}

// Unlike the getters above, these two pass the record's descriptor and no chain, so a null record
// reaches the opening function unchanged.
mapping_data *webmail_proxy_mapping_data_get(webmail_proxy *record, session *s) {
    return proxy_mapping_data_open(&webmail_proxy_desc, record, s);
}
connection_data *webmail_proxy_connection_data_get(webmail_proxy *record, session *s) {
    return proxy_connection_data_open(&webmail_proxy_desc, record, s);
}

} // extern "C"
