/* The administrative access-control list: the CLI context where the
 * administrator users and groups live ("ENTER AACL", left with "DONE").
 *
 * The record holds the names of the administrator users, the administrator
 * groups, the server principals and the resources (all read when it is
 * loaded) and of the principals of one domain (read on request).  It opens
 * existing administrators and creates new ones (tavrix/admin_user.h,
 * tavrix/admin_group.h), removes them and purges the resources; every change
 * acts on the server at once.  Needs a server of major version 5 or later. */
#ifndef TAVRIX_AACL_H
#define TAVRIX_AACL_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct aacl aacl;
typedef struct aacl_admin_users_iterator aacl_admin_users_iterator;
typedef struct aacl_admin_groups_iterator aacl_admin_groups_iterator;
typedef struct aacl_domain_principals_iterator aacl_domain_principals_iterator;
typedef struct aacl_server_principals_iterator aacl_server_principals_iterator;
typedef struct aacl_resources_iterator aacl_resources_iterator;

/* The record of the session's access-control list, owned by the caller; NULL
 * on failure, and without an entry on a server older than version 5. */
TVX_PHP TVX_API aacl *session_aacl_get(session *s);
/* A new record owning the chain, every list empty; NULL (memory). */
TVX_API aacl *aacl_create(context_list *chain);
/* Takes the chain over, enters its context and lists the administrator
 * users, groups, server principals and resources; NULL on failure. */
TVX_API aacl *aacl_load(session *s, context_list *chain);
TVX_PHP TVX_API int aacl_destroy(aacl *a);

/* Replace the list with what the server lists now; 0 or -1.  A listing that
 * fails half-way keeps the names read before the failure. */
TVX_PHP TVX_API int load_domain_principals(aacl *a, session *s, const char *domain);
TVX_PHP TVX_API int load_server_principals(aacl *a, session *s);
TVX_PHP TVX_API int load_resources(aacl *a, session *s);

/* Remove an administrator on the server at once; the name leaves the list
 * when the server accepted.  forced also removes a group that has members. */
TVX_PHP TVX_API int aacl_admin_user_remove(aacl *a, session *s, const char *name);
TVX_PHP TVX_API int aacl_admin_group_remove(aacl *a, session *s, const char *name, int forced);
TVX_PHP TVX_API int aacl_purge_resources(aacl *a, session *s);
/* The list holds names, not group records: always NULL (with an entry that
 * points to aacl_admin_group_get when the group is listed). */
TVX_PHP TVX_API struct admin_group *aacl_admin_group_get_by_name(aacl *a, const char *name);

TVX_PHP TVX_API aacl_admin_users_iterator *aacl_admin_users_iterator_begin(aacl *a);
TVX_PHP TVX_API int aacl_admin_users_iterator_has_value(aacl_admin_users_iterator *it);
TVX_PHP TVX_API const char *aacl_admin_users_iterator_value(aacl_admin_users_iterator *it);
TVX_PHP TVX_API int aacl_admin_users_iterator_next(aacl_admin_users_iterator *it);
TVX_PHP TVX_API int aacl_admin_users_iterator_destroy(aacl_admin_users_iterator *it);

TVX_PHP TVX_API aacl_admin_groups_iterator *aacl_admin_groups_iterator_begin(aacl *a);
TVX_PHP TVX_API int aacl_admin_groups_iterator_has_value(aacl_admin_groups_iterator *it);
TVX_PHP TVX_API const char *aacl_admin_groups_iterator_value(aacl_admin_groups_iterator *it);
TVX_PHP TVX_API int aacl_admin_groups_iterator_next(aacl_admin_groups_iterator *it);
TVX_PHP TVX_API int aacl_admin_groups_iterator_destroy(aacl_admin_groups_iterator *it);

TVX_PHP TVX_API aacl_domain_principals_iterator *aacl_domain_principals_iterator_begin(aacl *a);
TVX_PHP TVX_API int aacl_domain_principals_iterator_has_value(aacl_domain_principals_iterator *it);
TVX_PHP TVX_API const char *aacl_domain_principals_iterator_value(aacl_domain_principals_iterator *it);
TVX_PHP TVX_API int aacl_domain_principals_iterator_next(aacl_domain_principals_iterator *it);
TVX_PHP TVX_API int aacl_domain_principals_iterator_destroy(aacl_domain_principals_iterator *it);

TVX_PHP TVX_API aacl_server_principals_iterator *aacl_server_principals_iterator_begin(aacl *a);
TVX_PHP TVX_API int aacl_server_principals_iterator_has_value(aacl_server_principals_iterator *it);
TVX_PHP TVX_API const char *aacl_server_principals_iterator_value(aacl_server_principals_iterator *it);
TVX_PHP TVX_API int aacl_server_principals_iterator_next(aacl_server_principals_iterator *it);
TVX_PHP TVX_API int aacl_server_principals_iterator_destroy(aacl_server_principals_iterator *it);

TVX_PHP TVX_API aacl_resources_iterator *aacl_resources_iterator_begin(aacl *a);
TVX_PHP TVX_API int aacl_resources_iterator_has_value(aacl_resources_iterator *it);
TVX_PHP TVX_API const char *aacl_resources_iterator_value(aacl_resources_iterator *it);
TVX_PHP TVX_API int aacl_resources_iterator_next(aacl_resources_iterator *it);
TVX_PHP TVX_API int aacl_resources_iterator_destroy(aacl_resources_iterator *it);

TVX_END_DECLS

#endif
