/* Mailing lists of a domain: the list record with its removed headers and
 * subscribers, and the records opened from a list (webmail data, registry
 * information).
 *
 * A script opens an existing list with domain_update_maillist or starts a
 * new one with domain_add_maillist, reads and changes its settings, removed
 * headers and subscribers in memory and sends them with maillist_save,
 * which commits the list's context.  A new list stands in its ADD context
 * until its first successful save and has no subscribers loaded meanwhile.
 * The generated header maillist_rec.h declares the settings' accessors. */
#ifndef TAVRIX_MAILLIST_H
#define TAVRIX_MAILLIST_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/list.h"
#include "tavrix/registry_information.h"
#include "tavrix/services.h"
#include "tavrix/session.h"
#include "tavrix/maillist_rec.h"
#include "tavrix/webmaildata_rec.h"

TVX_BEGIN_DECLS

typedef struct remove_header remove_header;
typedef struct list_user list_user;
typedef struct remove_header_iterator remove_header_iterator;
typedef struct list_user_iterator list_user_iterator;
typedef struct maillist_command_iterator maillist_command_iterator;

/* Opening a list of the domain; the caller frees it with maillist_destroy.
 * The values travel unquoted: each must be one word. */
TVX_PHP TVX_API maillist *domain_update_maillist(domain *d, session *s, const char *name);
TVX_PHP TVX_API maillist *domain_add_maillist(domain *d, session *s, const char *name, const char *password, const char *admin_email);

/* The new name enters the list's context as one word once committed. */
TVX_PHP TVX_API int maillist_name_set(maillist *l, const char *name);
/* The list's own switch set (lent), NULL while the server showed none. */
TVX_PHP TVX_API services *maillist_services_get(maillist *l);

/* Removed headers: changed in memory at once, sent by the next save.  A
 * name travels unquoted: it must be one word. */
TVX_PHP TVX_API int remove_header_add(maillist *l, const char *header_name);
TVX_PHP TVX_API int remove_header_remove(maillist *l, remove_header *header);
TVX_PHP TVX_API remove_header *maillist_remove_header_get_by_name(maillist *l, const char *name);
TVX_PHP TVX_API int remove_header_remove_by_name(maillist *l, const char *name);
TVX_PHP TVX_API const char *remove_header_name_get(remove_header *header);
TVX_PHP TVX_API remove_header_iterator *remove_header_iterator_begin(maillist *l);
TVX_PHP TVX_API int remove_header_iterator_has_value(remove_header_iterator *it);
TVX_PHP TVX_API remove_header *remove_header_iterator_value(remove_header_iterator *it);
TVX_PHP TVX_API int remove_header_iterator_next(remove_header_iterator *it);
TVX_PHP TVX_API int remove_header_iterator_destroy(remove_header_iterator *it);

/* Subscribers: changed in memory at once, sent by the next save.  The
 * address is removed unquoted, so it must be one word; the name travels
 * quoted and may hold no double quote or line end.  The list owns the entry
 * list_user_add returns. */
TVX_PHP TVX_API list_user *list_user_add(maillist *l, const char *user_email, const char *user_name);
TVX_PHP TVX_API int list_user_remove(maillist *l, list_user *user);
TVX_PHP TVX_API int list_user_change_name(list_user *user, const char *name);
TVX_PHP TVX_API list_user *maillist_list_user_get_by_email(maillist *l, const char *email);
TVX_PHP TVX_API list_user *maillist_list_user_get_by_name(maillist *l, const char *name);
TVX_PHP TVX_API int maillist_list_user_remove_by_email(maillist *l, const char *email);
TVX_PHP TVX_API const char *list_user_get_name(list_user *user);
TVX_PHP TVX_API const char *list_user_get_email(list_user *user);
TVX_PHP TVX_API list_user_iterator *list_user_iterator_begin(maillist *l);
TVX_PHP TVX_API int list_user_iterator_has_value(list_user_iterator *it);
TVX_PHP TVX_API list_user *list_user_iterator_value(list_user_iterator *it);
TVX_PHP TVX_API int list_user_iterator_next(list_user_iterator *it);
TVX_PHP TVX_API int list_user_iterator_destroy(list_user_iterator *it);

/* The header and subscriber changes not sent yet, in the order they were
 * made. */
TVX_API maillist_command_iterator *maillist_command_iterator_begin(maillist *l);
TVX_API int maillist_command_iterator_has_value(maillist_command_iterator *it);
TVX_API pending_command *maillist_command_iterator_value(maillist_command_iterator *it);
TVX_API int maillist_command_iterator_next(maillist_command_iterator *it);
TVX_API int maillist_command_iterator_destroy(maillist_command_iterator *it);

/* Records below the list; each belongs to the caller.  Neither is refused
 * while the list waits to be added. */
TVX_PHP TVX_API webmaildata *maillist_webmaildata_get(maillist *l, session *s);
TVX_PHP TVX_API registry_information *maillist_registry_information_get(maillist *l, session *s);

TVX_END_DECLS

#endif
