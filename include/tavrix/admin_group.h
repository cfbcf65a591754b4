/* Administrator groups of the access-control list (tavrix/aacl.h): as
 * administrator users (tavrix/admin_user.h), plus the names of the group's
 * direct members, read once when the group is loaded.  The name accessors
 * are generated from admin/admin_group.rec into tavrix/admin_group_rec.h. */
#ifndef TAVRIX_ADMIN_GROUP_H
#define TAVRIX_ADMIN_GROUP_H

#include "tavrix/aacl.h"
#include "tavrix/admin_group_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/permissions.h"
#include "tavrix/session.h"

/* Declares how an administrator group is opened or created through the access-control list,
   changed, given permissions and walked. Operations that take a session work with the server,
   while the plain getters and the iterators take only the group and so work from what the record
   holds. Parents and members appear as names, permissions as sets. */
TVX_BEGIN_DECLS

typedef struct admin_group_parent_iterator admin_group_parent_iterator;
/* Differs from the other iterators here in that its value is a permission set, with the domain's
   name fetched by a separate call. */
typedef struct admin_group_domain_permissions_iterator admin_group_domain_permissions_iterator;
typedef struct user_members_iterator user_members_iterator;
typedef struct group_members_iterator group_members_iterator;

TVX_API admin_group *admin_group_create(void);
TVX_PHP TVX_API admin_group *aacl_admin_group_get(aacl *a, session *s, const char *name);
/* Takes no password, unlike aacl_admin_user_add. */
TVX_PHP TVX_API admin_group *aacl_admin_group_add(aacl *a, session *s, const char *name);
TVX_API admin_group *admin_group_load(session *s, context_list *chain);

TVX_PHP TVX_API int admin_group_name_set(admin_group *g, session *s, const char *name);
TVX_PHP TVX_API int admin_group_description_set(admin_group *g, session *s, const char *text);
TVX_API int admin_group_password_set(admin_group *g, session *s, const char *password);
/* The parent is given by name, so its own record need not be open. */
TVX_PHP TVX_API int admin_group_add_parent_group(admin_group *g, session *s, const char *group);
TVX_PHP TVX_API int admin_group_remove_parent_group(admin_group *g, session *s, const char *group);

TVX_PHP TVX_API permissions *admin_group_get_server_permissions(admin_group *g);
/* As with users, ownership depends on the result: a set the record already holds is lent, while a
   new empty one is the caller's until a save succeeds and the record keeps it. */
TVX_PHP TVX_API permissions *admin_group_get_domain_permissions(admin_group *g, const char *domain);
/* The set comes first and its group second; the group must be the one the set was obtained from. */
TVX_PHP TVX_API int admin_group_permissions_save(permissions *set, admin_group *g, session *s);
/* Takes a session, unlike the two getters above, because the server works out the effective
   rights. The result is a new set that the caller frees. */
TVX_PHP TVX_API permissions *admin_group_get_effective_permissions_on_server(admin_group *g, session *s);
TVX_PHP TVX_API permissions *admin_group_get_effective_permissions_on_domain(admin_group *g, session *s, const char *domain);

/* Call begin, then loop while has_value holds, reading value and calling next, and finish with
   destroy. */
TVX_PHP TVX_API admin_group_parent_iterator *admin_group_parent_iterator_begin(admin_group *g);
TVX_PHP TVX_API int admin_group_parent_iterator_has_value(admin_group_parent_iterator *it);
TVX_PHP TVX_API const char *admin_group_parent_iterator_value(admin_group_parent_iterator *it);
TVX_PHP TVX_API int admin_group_parent_iterator_next(admin_group_parent_iterator *it);
TVX_PHP TVX_API int admin_group_parent_iterator_destroy(admin_group_parent_iterator *it);

TVX_PHP TVX_API admin_group_domain_permissions_iterator *admin_group_domain_permissions_iterator_begin(admin_group *g);
TVX_PHP TVX_API int admin_group_domain_permissions_iterator_has_value(admin_group_domain_permissions_iterator *it);
TVX_PHP TVX_API permissions *admin_group_domain_permissions_iterator_value(admin_group_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_group_domain_permissions_iterator_next(admin_group_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_group_domain_permissions_iterator_destroy(admin_group_domain_permissions_iterator *it);
/* Names the domain of the set at the iterator's current position, so read it before calling next. */
TVX_PHP TVX_API const char *admin_group_domain_permissions_iterator_domain_name(admin_group_domain_permissions_iterator *it);

/* Walks the direct members that are users, as read at load time; a later change on the server
   shows only after the group is loaded again. */
TVX_PHP TVX_API user_members_iterator *user_members_iterator_begin(admin_group *g);
TVX_PHP TVX_API int user_members_iterator_has_value(user_members_iterator *it);
TVX_PHP TVX_API const char *user_members_iterator_value(user_members_iterator *it);
TVX_PHP TVX_API int user_members_iterator_next(user_members_iterator *it);
TVX_PHP TVX_API int user_members_iterator_destroy(user_members_iterator *it);

/* Yields names of direct member groups, not their records; pass a name to aacl_admin_group_get to
   open one and reach its own members. */
TVX_PHP TVX_API group_members_iterator *group_members_iterator_begin(admin_group *g);
TVX_PHP TVX_API int group_members_iterator_has_value(group_members_iterator *it);
TVX_PHP TVX_API const char *group_members_iterator_value(group_members_iterator *it);
TVX_PHP TVX_API int group_members_iterator_next(group_members_iterator *it);
TVX_PHP TVX_API int group_members_iterator_destroy(group_members_iterator *it);

TVX_END_DECLS

#endif
