/* The server's domain activation requests (servers of major version 5 and
 * later): each a storage location and its status, a read-only snapshot
 * read with "LIST domainActivationRequests" at the top level, and the
 * command that empties the server's list.  The getters of an entry are
 * generated into domain_activation_request_rec.h. */
#ifndef TAVRIX_ACTIVATION_REQUESTS_H
#define TAVRIX_ACTIVATION_REQUESTS_H

#include "tavrix/api.h"
#include "tavrix/session.h"
#include "tavrix/domain_activation_request_rec.h"

TVX_BEGIN_DECLS

typedef struct domain_activation_requests domain_activation_requests;
typedef struct domain_activation_requests_iterator domain_activation_requests_iterator;

/* NULL without an entry on a server older than major version 5; the list
 * belongs to the caller. */
TVX_PHP TVX_API domain_activation_requests *domain_activation_requests_get(session *s);
/* Empties the server's list at the top level; the list given is neither
 * read nor changed (it may be NULL) and stays the caller's. */
TVX_PHP TVX_API int clear_domain_activation_requests(domain_activation_requests *requests, session *s);
TVX_PHP TVX_API int domain_activation_requests_destroy(domain_activation_requests *list);
TVX_API domain_activation_requests *domain_activation_requests_create(void);
TVX_API domain_activation_request *create_request(void);
TVX_API int destroy_request(void *entry);

TVX_PHP TVX_API domain_activation_requests_iterator *domain_activation_request_iterator_begin(domain_activation_requests *list);
TVX_PHP TVX_API int domain_activation_requests_iterator_has_value(domain_activation_requests_iterator *it);
TVX_PHP TVX_API domain_activation_request *domain_activation_request_iterator_value(domain_activation_requests_iterator *it);
TVX_PHP TVX_API int domain_activation_requests_iterator_next(domain_activation_requests_iterator *it);
TVX_PHP TVX_API int domain_activation_requests_iterator_destroy(domain_activation_requests_iterator *it);

TVX_END_DECLS

#endif
