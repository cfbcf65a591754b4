/* The POP3 and IMAP proxies and their children: the mapping data (also the
 * SMTP incoming service's child) and the connection data to the back-end
 * server.
 *
 * The settings accessors, load, save, reset and destroy functions and the
 * start/stop pairs of the three records are generated from their
 * descriptions (server/proxy.rec, mapping_data.rec, connection_data.rec)
 * into the headers included here.  Each loader takes
 * the chain it is given over (it frees it when the load fails), makes the
 * CLI stand in the record's context and reads the settings with SHOW; the
 * CLI stays there.  A proxy's mapping data ("CONFIG MAPPINGDATA", kind
 * CONTEXT_MAPPING_DATA) and connection data ("CONFIG CONNECTIONDATA", kind
 * CONTEXT_CONNECTION_DATA) are left with DONE and committed with the proxy:
 * their save sends the proxy's COMMIT too. */
#ifndef TAVRIX_PROXY_H
#define TAVRIX_PROXY_H

#include "tavrix/api.h"
#include "tavrix/connection_data_rec.h"
#include "tavrix/context.h"
#include "tavrix/listener.h"
#include "tavrix/mapping_data_rec.h"
#include "tavrix/proxy_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* "CONFIG POP3-Proxy" and "CONFIG IMAP-Proxy" below the server, left with
 * COMMIT: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API proxy *server_config_pop3_proxy(server *record, session *s);
TVX_PHP TVX_API proxy *server_config_imap_proxy(server *record, session *s);
TVX_PHP TVX_API int server_start_pop3_proxy_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_pop3_proxy_service(server *record, session *s);
TVX_PHP TVX_API int server_start_imap_proxy_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_imap_proxy_service(server *record, session *s);

/* The proxy's mapping data and connection data: a new record each call,
 * owned by the caller; NULL for a proxy waiting to be added. */
TVX_PHP TVX_API mapping_data *proxy_mapping_data_get(proxy *record, session *s);
TVX_PHP TVX_API connection_data *proxy_connection_data_get(proxy *record, session *s);

/* The proxy's access control (major version 5 and later, else NULL without
 * an entry); both act on the proxy of the record's context. */
TVX_PHP TVX_API access_control *pop3_proxy_get_access_control(proxy *record, session *s);
TVX_PHP TVX_API access_control *imap_proxy_get_access_control(proxy *record, session *s);
/* The proxy's TCP listeners; the caller owns the collection. */
TVX_PHP TVX_API listeners *proxy_listeners_get(proxy *record, session *s);

TVX_END_DECLS

#endif
