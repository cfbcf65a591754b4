/* Accounts of a domain: the account record with its aliases, the records
 * opened from it (contact card, webmail data, registry information) and the
 * account commands that act at once.
 *
 * A script opens an existing account with domain_update_account or starts a
 * new one with domain_add_account, reads and changes its settings and
 * aliases in memory and sends them with account_save, which commits the
 * account's context.  A new account stands in its ADD context until its
 * first successful save; meanwhile the getters of its contact card and
 * webmail data refuse to work.  The generated headers declare the settings'
 * accessors (account_rec.h, contact_info_rec.h, webmaildata_rec.h,
 * registry_information_rec.h). */
#ifndef TAVRIX_ACCOUNT_H
#define TAVRIX_ACCOUNT_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/helper.h"
#include "tavrix/list.h"
#include "tavrix/services.h"
#include "tavrix/session.h"
#include "tavrix/account_rec.h"
#include "tavrix/contact_info_rec.h"
#include "tavrix/registry_information.h"
#include "tavrix/webmaildata_rec.h"

TVX_BEGIN_DECLS

typedef struct account_alias account_alias;
typedef struct account_alias_iterator account_alias_iterator;
typedef struct account_alias_command_iterator account_alias_command_iterator;

/* Opening an account of the domain; the caller frees it with
 * account_destroy.  Name and password travel unquoted: each must be one
 * word. */
TVX_PHP TVX_API account *domain_update_account(domain *d, session *s, const char *name);
TVX_PHP TVX_API account *domain_add_account(domain *d, session *s, const char *name, const char *password);

/* Takes the chain over; the CLI stays in the account's context. */
TVX_API account *account_load(session *s, context_list *chain);
TVX_PHP TVX_API int account_save(account *a, session *s);
/* The settings and alias commands of a save, in the context where the CLI
 * stands; enters and leaves nothing. */
TVX_API int account_save_callback(account *a, session *s, response_scanner *scanner);
TVX_PHP TVX_API int account_destroy(account *a);

/* The postmaster account keeps its name, and an account waiting to be added
 * has the name of its ADD command. */
TVX_PHP TVX_API int account_name_set(account *a, const char *name);
/* The account's own switch set (lent), NULL while the server showed none. */
TVX_PHP TVX_API services *account_services_get(account *a);

/* Aliases: changed in memory at once, sent by the next account_save. */
TVX_PHP TVX_API int account_alias_add(account *a, const char *name);
TVX_PHP TVX_API int account_alias_remove(account *a, account_alias *alias);
TVX_PHP TVX_API int account_alias_remove_by_name(account *a, const char *name);
TVX_PHP TVX_API const char *account_alias_name_get(account_alias *alias);
TVX_API int account_alias_name_set(account_alias *alias, const char *name);
TVX_PHP TVX_API account_alias_iterator *account_alias_iterator_begin(account *a);
TVX_PHP TVX_API int account_alias_iterator_has_value(account_alias_iterator *it);
TVX_PHP TVX_API account_alias *account_alias_iterator_value(account_alias_iterator *it);
TVX_PHP TVX_API int account_alias_iterator_next(account_alias_iterator *it);
TVX_PHP TVX_API int account_alias_iterator_destroy(account_alias_iterator *it);

/* The alias changes not sent yet, in the order they were made. */
TVX_API account_alias_command_iterator *account_alias_command_iterator_begin(account *a);
TVX_API int account_alias_command_iterator_has_value(account_alias_command_iterator *it);
TVX_API pending_command *account_alias_command_iterator_value(account_alias_command_iterator *it);
TVX_API int account_alias_command_iterator_next(account_alias_command_iterator *it);
TVX_API int account_alias_command_iterator_destroy(account_alias_command_iterator *it);

/* Commands that act at once in the account's context, which the CLI does
 * not leave.  The reset and the two inherit commands need major version 5
 * or later (-1 without an entry otherwise). */
TVX_PHP TVX_API int account_reset_ldapassociation(account *a, session *s);
TVX_PHP TVX_API int account_inherit_settings_from_domain_defaults(account *a, session *s);
TVX_PHP TVX_API int account_inherit_settings_from_account_class(account *a, session *s, const char *account_class);
TVX_PHP TVX_API int account_purge_account_folders(account *a, session *s, const char *folders, const char *more);
TVX_PHP TVX_API int account_upload_wmfilter(account *a, session *s, const char *content);

/* Records below the account; each belongs to the caller.  The contact card
 * and the webmail data are refused while the account waits to be added. */
TVX_PHP TVX_API contact_info *account_contact_info_get(account *a, session *s);
TVX_PHP TVX_API webmaildata *account_webmaildata_get(account *a, session *s);
TVX_PHP TVX_API registry_information *account_registry_information_get(account *a, session *s);

TVX_END_DECLS

#endif
