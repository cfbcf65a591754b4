/* The permissions that administrator users and groups hold on one domain.
 *
 * The record is opened below a domain (servers of major version 5 and
 * later) and holds one domain-level permission set (tavrix/permissions.h)
 * for every administrator user and group with rights there, as the server
 * listed them.  A script changes a set with the functions of the set and
 * sends it with domain_permissions_save; the sets are lent by the record
 * and live as long as it. */
#ifndef TAVRIX_DOMAIN_PERMISSIONS_H
#define TAVRIX_DOMAIN_PERMISSIONS_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/domain_permissions_rec.h"
#include "tavrix/permissions.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct admin_users_domain_permissions_iterator admin_users_domain_permissions_iterator;
typedef struct admin_groups_domain_permissions_iterator admin_groups_domain_permissions_iterator;

/* The domain's permissions, owned by the caller; NULL on failure and,
 * without an entry, on a server older than major version 5. */
TVX_PHP TVX_API domain_permissions *domain_permissions_get(domain *d, session *s);
/* Takes the chain over, enters its context and reads the listing; NULL. */
TVX_API domain_permissions *domain_permissions_load(session *s, context_list *chain);
/* Sends the changes of a set that this record holds, in the domain's
 * permissions context, which stays open.  A set of another record (another
 * domain's, an administrator's, an effective set) is refused and nothing is
 * sent.  0 or -1. */
TVX_PHP TVX_API int domain_permissions_save(permissions *set, domain_permissions *record, session *s);

/* The sets of the administrator users and of the groups, in listed order. */
TVX_PHP TVX_API admin_users_domain_permissions_iterator *admin_users_domain_permissions_iterator_begin(domain_permissions *record);
TVX_PHP TVX_API int admin_users_domain_permissions_iterator_has_value(admin_users_domain_permissions_iterator *it);
TVX_PHP TVX_API permissions *admin_users_domain_permissions_iterator_value(admin_users_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_users_domain_permissions_iterator_next(admin_users_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_users_domain_permissions_iterator_destroy(admin_users_domain_permissions_iterator *it);
TVX_PHP TVX_API admin_groups_domain_permissions_iterator *admin_groups_domain_permissions_iterator_begin(domain_permissions *record);
TVX_PHP TVX_API int admin_groups_domain_permissions_iterator_has_value(admin_groups_domain_permissions_iterator *it);
TVX_PHP TVX_API permissions *admin_groups_domain_permissions_iterator_value(admin_groups_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_groups_domain_permissions_iterator_next(admin_groups_domain_permissions_iterator *it);
TVX_PHP TVX_API int admin_groups_domain_permissions_iterator_destroy(admin_groups_domain_permissions_iterator *it);

TVX_END_DECLS

#endif
