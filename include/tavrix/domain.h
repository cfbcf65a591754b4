/* Mail domains: the domain record with its aliases, the password rules and
 * the migration defaults below it, and the removal of the objects inside a
 * domain.
 *
 * A script opens a domain with session_update_domain, reads and changes its
 * settings and aliases in memory and sends the changes with domain_save,
 * which commits the domain's context.  The generated headers declare the
 * settings' accessors (domain_rec.h, spe_rec.h, migration_data_rec.h). */
#ifndef TAVRIX_DOMAIN_H
#define TAVRIX_DOMAIN_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/list.h"
#include "tavrix/services.h"
#include "tavrix/session.h"
#include "tavrix/domain_rec.h"
#include "tavrix/migration_data_rec.h"
#include "tavrix/spe_rec.h"

TVX_BEGIN_DECLS

/* Opens the domain of that name; the caller frees it with domain_destroy.
 * domain_load (the chain taken over; the CLI stays in the domain's context),
 * domain_save, domain_destroy and the aliases (domain_alias_add, _remove,
 * _remove_by_name, the domain_alias_iterator and domain_alias_command_iterator
 * families: changed in memory at once, sent by the next domain_save) come
 * from the record's description (domain_rec.h). */
TVX_PHP TVX_API domain *session_update_domain(session *s, const char *name);

/* The domain's own switch set (lent), NULL while the server showed none. */
TVX_PHP TVX_API services *domain_services_get(domain *d);
/* The name the iterator stands on. */
TVX_PHP TVX_API const char *domain_alias_value(domain_alias_iterator *it);

/* Records below the domain; each belongs to the caller. */
TVX_PHP TVX_API spe *domain_spe_get(domain *d, session *s);
TVX_PHP TVX_API migration_data *domain_migration_data_get(domain *d, session *s);

/* Removing an object of the domain on the server at once. */
TVX_PHP TVX_API int domain_remove_account(domain *d, session *s, const char *account_name);
TVX_PHP TVX_API int domain_remove_maillist(domain *d, session *s, const char *maillist_name);
TVX_PHP TVX_API int domain_remove_forwarder(domain *d, session *s, const char *forwarder_name);
TVX_PHP TVX_API int domain_remove_group(domain *d, session *s, const char *group_name);
TVX_PHP TVX_API int domain_remove_folder_rcpt(domain *d, session *s, const char *folder_rcpt_name);

TVX_END_DECLS

#endif
