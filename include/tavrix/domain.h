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

typedef struct domain_alias domain_alias;
typedef struct domain_alias_iterator domain_alias_iterator;
typedef struct domain_alias_command_iterator domain_alias_command_iterator;

/* Opens the domain of that name; the caller frees it with domain_destroy. */
TVX_PHP TVX_API domain *session_update_domain(session *s, const char *name);

/* Takes the chain over; the CLI stays in the domain's context. */
TVX_API domain *domain_load(session *s, context_list *chain);
TVX_PHP TVX_API int domain_save(domain *d, session *s);
TVX_PHP TVX_API void domain_destroy(domain *d);
/* The domain's own switch set (lent), NULL while the server showed none. */
TVX_PHP TVX_API services *domain_services_get(domain *d);

/* Aliases: changed in memory at once, sent by the next domain_save. */
TVX_PHP TVX_API int domain_alias_add(domain *d, const char *name);
TVX_PHP TVX_API int domain_alias_remove(domain *d, domain_alias *alias);
TVX_PHP TVX_API int domain_alias_remove_by_name(domain *d, const char *name);
TVX_PHP TVX_API domain_alias_iterator *domain_alias_iterator_begin(domain *d);
TVX_PHP TVX_API int domain_alias_iterator_has_value(domain_alias_iterator *it);
TVX_PHP TVX_API int domain_alias_iterator_next(domain_alias_iterator *it);
TVX_PHP TVX_API int domain_alias_iterator_destroy(domain_alias_iterator *it);
TVX_API domain_alias *domain_alias_iterator_value(domain_alias_iterator *it);
TVX_PHP TVX_API const char *domain_alias_value(domain_alias_iterator *it);

/* The alias changes not sent yet, in the order they were made. */
TVX_API domain_alias_command_iterator *domain_alias_command_iterator_begin(domain *d);
TVX_API int domain_alias_command_iterator_has_value(domain_alias_command_iterator *it);
TVX_API int domain_alias_command_iterator_next(domain_alias_command_iterator *it);
TVX_API int domain_alias_command_iterator_destroy(domain_alias_command_iterator *it);
TVX_API pending_command *domain_alias_command_iterator_value(domain_alias_command_iterator *it);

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
