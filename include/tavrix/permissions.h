/* Permission sets: the rights of one administrator user or group on the whole
 * server or on one domain.
 *
 * A set holds one value per permission name: granted (the server lists it
 * under Allow), denied (under Deny) or neither, each with a change mark.  A
 * server-level set knows the 89 server-level names, a domain-level set the
 * 67 domain-level names; names compare without regard to case, and the
 * server-level names may hold blanks ("Manage POP3").
 *
 * Sets are made by the readers of administrator users and groups and of
 * effective permissions; scripts query and change them by name, and the
 * owner's permission save sends the changes as one GRANT, one REVOKE and one
 * DENY line.  A set kept by a record is lent and lives as long as the
 * record; a set handed to the caller (a new domain-level set not yet saved,
 * an effective set) belongs to the caller until permissions_destroy. */
#ifndef TAVRIX_PERMISSIONS_H
#define TAVRIX_PERMISSIONS_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/permissions_rec.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* A new set of the level (1 server, 0 domain): every value "neither", no
 * marks, owner name and resource unset; NULL when memory runs out. */
TVX_API permissions *permissions_create(int server_level);
/* Frees a set that belongs to the caller; 0.  -1 for NULL, for anything that
 * is not a live set, and for a set that a record keeps (the record frees it). */
TVX_API int permissions_destroy(void *set);

/* 1 when the named permission has the asked state, 0 when not; -1 for a
 * missing set or name, an unknown name or a name of the other level. */
TVX_PHP TVX_API int permission_is_granted(permissions *set, const char *name);
TVX_PHP TVX_API int permission_is_denied(permissions *set, const char *name);
TVX_PHP TVX_API int permission_is_uninitted(permissions *set, const char *name);

/* Set the named permission (marked changed when its value differs); 0, or
 * -1 as the queries. */
TVX_PHP TVX_API int grant_permission(permissions *set, const char *name);
TVX_PHP TVX_API int revoke_permission(permissions *set, const char *name);
TVX_PHP TVX_API int deny_permission(permissions *set, const char *name);

/* The readers of the server's Allow and Deny text: every known name in the
 * text (blanks inside server-level names included) is granted or denied
 * without a change mark; other words are passed over.  0. */
TVX_API int grant_permissions(permissions *set, const char *names);
TVX_API int deny_permissions(permissions *set, const char *names);

/* The owner's name when the set belongs to an administrator user (kind 1) or
 * group (kind 2), else NULL; lent. */
TVX_PHP TVX_API const char *permissions_admin_user_name_get(permissions *set);
TVX_PHP TVX_API const char *permissions_group_user_name_get(permissions *set);
/* The domain of a domain-level set (NULL for a server-level one); lent. */
TVX_API const char *permissions_domain_get(permissions *set);

/* Sends the set's changes in the owner's context (chain) as up to three
 * lines, GRANT, REVOKE, DENY; the marks of each accepted line are cleared,
 * a refused line stops the save and keeps its marks and the later ones.
 * The CLI stays in the owner's context.  0 or -1. */
TVX_API int permissions_save(permissions *set, context_list *chain, session *s);

TVX_END_DECLS

#endif
