/* The web services: webmail, web administration and the webmail proxy.
 *
 * The settings accessors of the three service records, the owner functions
 * of their host-name resolvers and URL redirects and the item getters are
 * generated from their descriptions (server/webmail.rec, webadmin.rec,
 * webmail_proxy.rec, hostname_resolver.rec, url_redirect.rec) into the
 * headers included here.  Resolvers and redirects are added, changed and
 * removed in memory; the service's save completes the changes on the
 * server. */
#ifndef TAVRIX_WEB_H
#define TAVRIX_WEB_H

#include "tavrix/api.h"
#include "tavrix/hostname_resolver_rec.h"
#include "tavrix/listener.h"
#include "tavrix/proxy.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/url_redirect_rec.h"
#include "tavrix/webadmin_rec.h"
#include "tavrix/webmail_proxy_rec.h"
#include "tavrix/webmail_rec.h"

TVX_BEGIN_DECLS

/* "CONFIG WEBMAIL", "CONFIG WEBADMIN", "CONFIG WEBMAIL-Proxy" below the
 * server: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API webmail *server_config_webmail(server *record, session *s);
TVX_PHP TVX_API webadmin *server_config_webadmin(server *record, session *s);
TVX_PHP TVX_API webmail_proxy *server_config_webmail_proxy(server *record, session *s);

/* Start or stop the service through its record, then set its switch in the
 * server's services set. */
TVX_PHP TVX_API int server_start_webmail_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_webmail_service(server *record, session *s);
TVX_PHP TVX_API int server_start_webadmin_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_webadmin_service(server *record, session *s);
TVX_PHP TVX_API int server_start_webmail_proxy_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_webmail_proxy_service(server *record, session *s);

/* The service's access control (NULL before version 5) and its TCP
 * listeners: new records owned by the caller. */
TVX_PHP TVX_API access_control *webmail_get_access_control(webmail *record, session *s);
TVX_PHP TVX_API access_control *webadmin_get_access_control(webadmin *record, session *s);
TVX_PHP TVX_API access_control *webmail_proxy_get_access_control(webmail_proxy *record, session *s);
TVX_PHP TVX_API listeners *webmail_listeners_get(webmail *record, session *s);
TVX_PHP TVX_API listeners *webadmin_listeners_get(webadmin *record, session *s);
TVX_PHP TVX_API listeners *webmail_proxy_listeners_get(webmail_proxy *record, session *s);

/* The webmail proxy's mapping data and its connection data to the back-end
 * ("CONFIG MAPPINGDATA", "CONFIG CONNECTIONDATA", left with DONE and
 * committed with the proxy): a new record each call, owned by the caller. */
TVX_PHP TVX_API mapping_data *webmail_proxy_mapping_data_get(webmail_proxy *record, session *s);
TVX_PHP TVX_API connection_data *webmail_proxy_connection_data_get(webmail_proxy *record, session *s);

/* Free-standing items.  A resolver or redirect an owner lends (added, found
 * or walked) is freed by its owner alone: the destroy functions refuse it. */
TVX_API hostname_resolver *hostname_resolver_create(void);
TVX_PHP TVX_API int hostname_resolver_destroy(void *record);
TVX_API url_redirect *url_redirect_create(void);
TVX_API int url_redirect_destroy(url_redirect *record);
/* The redirect's port; -1 for NULL. */
TVX_PHP TVX_API int url_redirect_port_get(url_redirect *record);

TVX_END_DECLS

#endif
