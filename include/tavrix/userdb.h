/* The user database service and its LDAP connectors.
 *
 * The settings accessors of the userdb and ldap_connector records are
 * generated from their descriptions (server/userdb.rec, ldap_connector.rec)
 * into the headers included here.  LDAP connectors exist on servers of major
 * version 4 and later; on older servers every connector operation fails
 * without an error entry. */
#ifndef TAVRIX_USERDB_H
#define TAVRIX_USERDB_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/ldap_connector_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/userdb_rec.h"

TVX_BEGIN_DECLS

typedef struct ldap_connectors ldap_connectors;
typedef struct ldap_connector_iterator ldap_connector_iterator;

/* "CONFIG userdb" below the server: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API userdb *server_config_userdb(server *record, session *s);

/* The service's connectors, each loaded in its own context; the caller
 * frees the set with ldap_connectors_destroy. */
TVX_PHP TVX_API ldap_connectors *userdb_ldap_connectors_get(userdb *record, session *s);
/* Takes the chain over (freed on failure). */
TVX_API ldap_connectors *ldap_connectors_load(session *s, context_list *chain);
TVX_PHP TVX_API void ldap_connectors_destroy(ldap_connectors *set);
/* Creates the connector on the server at once and loads what the server
 * made of it; the connector is lent by the set. */
TVX_PHP TVX_API ldap_connector *ldap_connectors_add(ldap_connectors *set, session *s, const char *name, const char *uri);
/* Removes the connector on the server at once, under the name the server
 * knows it by, and frees it. */
TVX_PHP TVX_API int ldap_connectors_remove(ldap_connectors *set, session *s, ldap_connector *member);
TVX_PHP TVX_API int ldap_connectors_remove_by_name(ldap_connectors *set, session *s, const char *name);
TVX_PHP TVX_API ldap_connector *ldap_connectors_get_by_name(ldap_connectors *set, const char *name);
TVX_PHP TVX_API ldap_connector_iterator *ldap_connector_iterator_begin(ldap_connectors *set);
TVX_PHP TVX_API int ldap_connector_iterator_has_value(ldap_connector_iterator *it);
TVX_PHP TVX_API ldap_connector *ldap_connector_iterator_value(ldap_connector_iterator *it);
TVX_PHP TVX_API int ldap_connector_iterator_next(ldap_connector_iterator *it);
TVX_PHP TVX_API int ldap_connector_iterator_destroy(ldap_connector_iterator *it);

/* Sends the changed settings and commits the connector with the service; a
 * committed new name becomes the connector's key.  bindPass is never shown
 * in an error entry: a value that cannot be sent names the setting only. */
TVX_PHP TVX_API int ldap_connector_save(ldap_connector *record, session *s);
/* The connector's chain (lent), NULL for NULL. */
TVX_API context_list *ldap_connector_get_ctx_list(ldap_connector *record);

TVX_END_DECLS

#endif
