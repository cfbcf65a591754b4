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

/* Opening an account of the domain; the caller frees it with
 * account_destroy.  Name and password travel unquoted: each must be one
 * word. */
TVX_PHP TVX_API account *domain_update_account(domain *d, session *s, const char *name);
TVX_PHP TVX_API account *domain_add_account(domain *d, session *s, const char *name, const char *password);

/* account_load (the chain taken over; the CLI stays in the account's
 * context), account_save, account_destroy and the aliases (account_alias_add,
 * _remove, _remove_by_name, _name_get, the account_alias_iterator and
 * account_alias_command_iterator families) come from the record's
 * description (account_rec.h). */
/* The settings and alias commands of a save, in the context where the CLI
 * stands; enters and leaves nothing. */
TVX_API int account_save_callback(account *a, session *s, response_scanner *scanner);

/* The postmaster account keeps its name, and an account waiting to be added
 * has the name of its ADD command. */
TVX_PHP TVX_API int account_name_set(account *a, const char *name);
/* The account's own switch set (lent), NULL while the server showed none. */
TVX_PHP TVX_API services *account_services_get(account *a);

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
