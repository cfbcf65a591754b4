/* Name lists: the domains of the server and the objects inside one domain.
 *
 * Each list is a snapshot of the names the server listed, in its order; the
 * count is -1 when it listed none.  Lists belong to the caller until their
 * _destroy function; iterators belong to the caller as well and lend the
 * names. */
#ifndef TAVRIX_DOMAIN_LIST_H
#define TAVRIX_DOMAIN_LIST_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/domain.h"

/* In C++ this opens an extern "C" block, so the functions below keep unmangled C names; the
   includes stay above it because those headers open blocks of their own. */
TVX_BEGIN_DECLS

typedef struct domain_list domain_list;
/* A type of its own although it also holds domain names: the compiler can then tell the two
   listings apart, and each needs its own iterator and destroy function. */
typedef struct all_domain_list all_domain_list;
typedef struct domain_iterator domain_iterator;
typedef struct all_domain_iterator all_domain_iterator;

/* The domains ("LIST DOMAINS") and all domains ("LIST ALLDOMAINS"); an empty
 * filter lists every one. */
TVX_PHP TVX_API domain_list *session_domains_get(session *s, const char *filter);
TVX_PHP TVX_API all_domain_list *session_all_domains_get(session *s, const char *filter);
/* Without TVX_PHP the wrapper generator skips this function, so scripts reach the listing through
   session_domains_get; C callers pass the context chain themselves. */
TVX_API domain_list *domain_list_load(session *s, context_list *chain, const char *filter);
TVX_API all_domain_list *all_domain_list_load(session *s, context_list *chain, const char *filter);

TVX_PHP TVX_API int domain_list_destroy(domain_list *list);
/* Test for a negative count before converting it to an unsigned size: -1 stands for a listing
   without names and would turn into a huge number. A signed loop from 0 while i < count simply
   runs zero times. */
TVX_API int domain_list_count_get(domain_list *list);
/* The walk is begin, then has_value before each value and next, then destroy. With two names,
   value and next are each called twice before has_value ends the loop. */
TVX_PHP TVX_API domain_iterator *domain_iterator_begin(domain_list *list);
TVX_PHP TVX_API int domain_iterator_has_value(domain_iterator *it);
TVX_PHP TVX_API int domain_iterator_next(domain_iterator *it);
/* The result is a name, not a domain record; session_update_domain opens the record for it. The
   text is lent, so the caller must not free it. */
TVX_PHP TVX_API const char *domain_iterator_value(domain_iterator *it);
/* Ends the walk only: the list needs its own domain_list_destroy. */
TVX_PHP TVX_API int domain_iterator_destroy(domain_iterator *it);

TVX_PHP TVX_API int all_domain_list_destroy(all_domain_list *list);
/* Not wrapped for PHP, so a script that needs the number of names counts them while iterating. */
TVX_API int all_domain_list_count_get(all_domain_list *list);
TVX_PHP TVX_API all_domain_iterator *all_domain_iterator_begin(all_domain_list *list);
TVX_PHP TVX_API int all_domain_iterator_has_value(all_domain_iterator *it);
TVX_PHP TVX_API int all_domain_iterator_next(all_domain_iterator *it);
TVX_PHP TVX_API const char *all_domain_iterator_value(all_domain_iterator *it);
TVX_PHP TVX_API int all_domain_iterator_destroy(all_domain_iterator *it);

/* The objects inside a domain; the filter is required (empty: all). */
typedef struct account_list account_list;
/* The five object kinds repeat one pattern of functions, but their types are distinct, so an
   iterator of one kind does not fit the functions of another. */
typedef struct maillist_list maillist_list;
typedef struct forwarder_list forwarder_list;
typedef struct group_list group_list;
typedef struct folder_rcpt_list folder_rcpt_list;
typedef struct account_iterator account_iterator;
typedef struct maillist_iterator maillist_iterator;
typedef struct forwarder_iterator forwarder_iterator;
typedef struct group_iterator group_iterator;
typedef struct folder_rcpt_iterator folder_rcpt_iterator;

/* The list is a snapshot: after domain_remove_account it still holds the removed name, and a new
   call is needed to see the change. */
TVX_PHP TVX_API account_list *domain_accounts_get(domain *d, session *s, const char *filter);
TVX_PHP TVX_API int account_list_destroy(account_list *list);
TVX_API int account_list_count_get(account_list *list);
TVX_PHP TVX_API account_iterator *account_iterator_begin(account_list *list);
TVX_PHP TVX_API int account_iterator_has_value(account_iterator *it);
TVX_PHP TVX_API int account_iterator_next(account_iterator *it);
/* Gives the account's name as text, unlike nameserver_iterator_value, which lends a record. */
TVX_PHP TVX_API const char *account_iterator_value(account_iterator *it);
TVX_PHP TVX_API int account_iterator_destroy(account_iterator *it);

/* The names listed here are what domain_remove_maillist takes to remove a list on the server. */
TVX_PHP TVX_API maillist_list *domain_maillists_get(domain *d, session *s, const char *filter);
TVX_PHP TVX_API int maillist_list_destroy(maillist_list *list);
TVX_API int maillist_list_count_get(maillist_list *list);
TVX_PHP TVX_API maillist_iterator *maillist_iterator_begin(maillist_list *list);
TVX_PHP TVX_API int maillist_iterator_has_value(maillist_iterator *it);
TVX_PHP TVX_API int maillist_iterator_next(maillist_iterator *it);
TVX_PHP TVX_API const char *maillist_iterator_value(maillist_iterator *it);
TVX_PHP TVX_API int maillist_iterator_destroy(maillist_iterator *it);

TVX_PHP TVX_API forwarder_list *domain_forwarders_get(domain *d, session *s, const char *filter);
TVX_PHP TVX_API int forwarder_list_destroy(forwarder_list *list);
TVX_API int forwarder_list_count_get(forwarder_list *list);
TVX_PHP TVX_API forwarder_iterator *forwarder_iterator_begin(forwarder_list *list);
TVX_PHP TVX_API int forwarder_iterator_has_value(forwarder_iterator *it);
TVX_PHP TVX_API int forwarder_iterator_next(forwarder_iterator *it);
TVX_PHP TVX_API const char *forwarder_iterator_value(forwarder_iterator *it);
TVX_PHP TVX_API int forwarder_iterator_destroy(forwarder_iterator *it);

TVX_PHP TVX_API group_list *domain_groups_get(domain *d, session *s, const char *filter);
TVX_PHP TVX_API int group_list_destroy(group_list *list);
TVX_API int group_list_count_get(group_list *list);
TVX_PHP TVX_API group_iterator *group_iterator_begin(group_list *list);
TVX_PHP TVX_API int group_iterator_has_value(group_iterator *it);
TVX_PHP TVX_API int group_iterator_next(group_iterator *it);
TVX_PHP TVX_API const char *group_iterator_value(group_iterator *it);
TVX_PHP TVX_API int group_iterator_destroy(group_iterator *it);

/* The names pair with domain_remove_folder_rcpt, which needs the same domain and a session as
   well. */
TVX_PHP TVX_API folder_rcpt_list *domain_folder_rcpts_get(domain *d, session *s, const char *filter);
TVX_PHP TVX_API int folder_rcpt_list_destroy(folder_rcpt_list *list);
TVX_API int folder_rcpt_list_count_get(folder_rcpt_list *list);
TVX_PHP TVX_API folder_rcpt_iterator *folder_rcpt_iterator_begin(folder_rcpt_list *list);
TVX_PHP TVX_API int folder_rcpt_iterator_has_value(folder_rcpt_iterator *it);
TVX_PHP TVX_API int folder_rcpt_iterator_next(folder_rcpt_iterator *it);
TVX_PHP TVX_API const char *folder_rcpt_iterator_value(folder_rcpt_iterator *it);
TVX_PHP TVX_API int folder_rcpt_iterator_destroy(folder_rcpt_iterator *it);

/* Closes the block opened by TVX_BEGIN_DECLS; in C both macros expand to nothing. */
TVX_END_DECLS

#endif
