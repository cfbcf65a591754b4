/* Administrator users of the access-control list (tavrix/aacl.h).
 *
 * An administrator user has no save: renaming, the display name, the
 * password and the parent groups change on the server at once, each with
 * its own command, and a permission set (tavrix/permissions.h) is sent with
 * admin_user_permissions_save.  The record stands in its own CLI context
 * below the access-control list; its name accessors are generated from
 * admin/admin_user.rec into tavrix/admin_user_rec.h. */
#ifndef TAVRIX_ADMIN_USER_H
#define TAVRIX_ADMIN_USER_H

#include "tavrix/aacl.h"
#include "tavrix/admin_user_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/permissions.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct admin_user_parent_iterator admin_user_parent_iterator;
typedef struct admin_user_domain_permissions_iterator admin_user_domain_permissions_iterator;

TVX_API admin_user *admin_user_create(void);
/* Opens an existing user, or creates one and opens it; owned by the caller,
 * NULL on failure.  Name and password travel as single words. */
TVX_PHP TVX_API admin_user *aacl_admin_user_get(aacl *a, session *s, const char *name);
TVX_PHP TVX_API admin_user *aacl_admin_user_add(aacl *a, session *s, const char *name, const char *password);
/* Takes the chain over, enters its context and reads the user; NULL. */
TVX_API admin_user *admin_user_load(session *s, context_list *chain);

/* At once on the server; the record follows what the server accepted. */
TVX_PHP TVX_API int admin_user_name_set(admin_user *u, session *s, const char *name);
TVX_PHP TVX_API int admin_user_display_name_set(admin_user *u, session *s, const char *text);
TVX_PHP TVX_API int admin_user_password_set(admin_user *u, session *s, const char *password);
TVX_PHP TVX_API int admin_user_add_parent_group(admin_user *u, session *s, const char *group);
TVX_PHP TVX_API int admin_user_remove_parent_group(admin_user *u, session *s, const char *group);

/* The server-level set (lent, made empty on first use); the set of a domain
 * (lent), or a new empty one that belongs to the caller until a save of it
 * succeeds and the record keeps it. */
TVX_PHP TVX_API permissions *admin_user_get_server_permissions(admin_user *u);
TVX_PHP TVX_API permissions *admin_user_get_domain_permissions(admin_user *u, const char *domain);
/* Sends the changes of one of the user's sets in its context; 0 or -1. */
TVX_PHP TVX_API int admin_user_permissions_save(permissions *set, admin_user *u, session *s);
/* The rights the server grants the user through every way, new sets owned
 * by the caller; NULL on failure. */
TVX_PHP TVX_API permissions *admin_user_get_effective_permissions_on_server(admin_user *u, session *s);
TVX_PHP TVX_API permissions *admin_user_get_effective_permissions_on_domain(admin_user *u, session *s, const char *domain);

TVX_PHP TVX_API admin_user_parent_iterator *admin_user_parent_iterator_begin(admin_user *u);
TVX_PHP TVX_API int admin_user_parent_iterator_has_value(admin_user_parent_iterator *it);
TVX_PHP TVX_API const char *admin_user_parent_iterator_value(admin_user_parent_iterator *it);
TVX_PHP TVX_API int admin_user_parent_iterator_next(admin_user_parent_iterator *it);
TVX_PHP TVX_API int admin_user_parent_iterator_destroy(admin_user_parent_iterator *it);

TVX_PHP TVX_API admin_user_domain_permissions_iterator *admin_user_domain_permissions_iterator_begin(admin_user *u);
TVX_PHP TVX_API int admin_user_domain_permissions_iterator_has_value(admin_user_domain_permissions_iterator *it);
TVX_PHP TVX_API permissions *admin_user_domain_permissions_iterator_value(admin_user_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_user_domain_permissions_iterator_next(admin_user_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_user_domain_permissions_iterator_destroy(admin_user_domain_permissions_iterator *it);
TVX_PHP TVX_API const char *admin_user_domain_permissions_iterator_domain_name(admin_user_domain_permissions_iterator *it);

TVX_END_DECLS

#endif
