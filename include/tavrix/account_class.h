/* Account classes of a domain (servers of major version 5 and later) and
 * the settings records that accounts, account classes and a domain's
 * defaults for new accounts share: the send and receive restrictions and
 * the webmail advertising.
 *
 * The accessors of the account_class, send_recv_restrictions and
 * webmailadvertising records are generated from their descriptions
 * (domain/account_class.rec, send_recv_restrictions.rec,
 * webmailadvertising.rec) into the headers included here. */
#ifndef TAVRIX_ACCOUNT_CLASS_H
#define TAVRIX_ACCOUNT_CLASS_H

#include "tavrix/account_class_rec.h"
#include "tavrix/account_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/send_recv_restrictions_rec.h"
#include "tavrix/session.h"
#include "tavrix/webmailadvertising_rec.h"

TVX_BEGIN_DECLS

typedef struct account_classes account_classes;
typedef struct account_class_iterator account_class_iterator;

/* The domain's classes ("LIST ACCOUNTCLASSES [filter]", the filter one
 * word), each loaded in its own context; the caller frees the list with
 * account_classes_destroy.  NULL without an entry on servers before major
 * version 5. */
TVX_PHP TVX_API account_classes *account_classes_get(domain *d, session *s, const char *filter);
/* Take the chain over (freed on failure). */
TVX_API account_classes *account_classes_load_with_filter(session *s, context_list *chain, const char *filter);
TVX_API account_classes *account_classes_load(session *s, context_list *chain);
TVX_PHP TVX_API void account_classes_destroy(account_classes *list);
/* Creates the class on the server at once and loads it; the class is lent
 * by the list. */
TVX_PHP TVX_API account_class *account_classes_add(account_classes *list, session *s, const char *name);
/* Removes a class of this list on the server at once, under the name the
 * server knows it by; the class leaves the list and belongs to the caller
 * (account_class_destroy).  A class the list does not hold is refused. */
TVX_PHP TVX_API int account_classes_remove(account_classes *list, session *s, account_class *c);
TVX_PHP TVX_API int account_classes_remove_by_name(account_classes *list, session *s, const char *name);
TVX_PHP TVX_API account_class *account_classes_account_class_get_by_name(account_classes *list, const char *name);
TVX_PHP TVX_API account_class_iterator *account_class_iterator_begin(account_classes *list);
TVX_PHP TVX_API int account_class_iterator_has_value(account_class_iterator *it);
TVX_PHP TVX_API account_class *account_class_iterator_value(account_class_iterator *it);
TVX_PHP TVX_API int account_class_iterator_next(account_class_iterator *it);
TVX_PHP TVX_API int account_class_iterator_destroy(account_class_iterator *it);

/* A new name is one word (it enters the class once committed). */
TVX_PHP TVX_API int account_class_name_set(account_class *c, const char *name);
/* Frees only a class no list holds (one a removal handed out); 0, or -1
 * for NULL, for a class a list lends and for a record of another type. */
TVX_PHP TVX_API int account_class_destroy(void *record);
/* The class's chain (lent), NULL for NULL. */
TVX_API context_list *account_class_get_ctx_list(account_class *c);

/* The send and receive restrictions ("CONFIG SendRecvRestrictions", or
 * "CONFIG accountDefaultSendRecvRestrictions" at a domain), owned by the
 * caller. */
TVX_PHP TVX_API send_recv_restrictions *domain_account_send_recv_restrictions(domain *d, session *s);
TVX_PHP TVX_API send_recv_restrictions *account_send_recv_restrictions(account *a, session *s);
TVX_PHP TVX_API send_recv_restrictions *account_class_send_recv_restrictions(account_class *c, session *s);
/* The record's chain (lent). */
TVX_API context_list *send_recv_restrictions_context_get(send_recv_restrictions *r);

/* The webmail advertising ("CONFIG WEBMAILADVERTISING", or "CONFIG
 * accountDefaultWebmailAdvertising" at a domain), owned by the caller.  An
 * account's and a class's are refused while the owner waits to be added. */
TVX_PHP TVX_API webmailadvertising *account_webmailadvertising_get(account *a, session *s);
TVX_PHP TVX_API webmailadvertising *account_default_webmailadvertising_get(domain *d, session *s);
TVX_PHP TVX_API webmailadvertising *account_class_webmailadvertising_get(account_class *c, session *s);

TVX_END_DECLS

#endif
