/* The storages of a domain (servers of major version 5 and later): each
 * storage's identifier, its location and its figures, a read-only snapshot
 * read with "LIST storages" and "SHOW StorageInformation" in the domain's
 * context.  The getters of an entry are generated into
 * domain_storage_rec.h; figures beyond the int range read as INT_MAX. */
#ifndef TAVRIX_STORAGES_H
#define TAVRIX_STORAGES_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/domain_storage_rec.h"

TVX_BEGIN_DECLS

typedef struct domain domain;
typedef struct domain_storages domain_storages;
typedef struct domain_storage_iterator domain_storage_iterator;

/* NULL without an entry on a server older than major version 5. */
TVX_PHP TVX_API domain_storages *domain_storages_get(domain *d, session *s);
/* Reads in the chain's context; the chain stays the caller's. */
TVX_API domain_storages *domain_storages_load(session *s, context_list *chain);
TVX_API domain_storages *domain_storages_create(void);
TVX_PHP TVX_API int domain_storages_destroy(domain_storages *list);
TVX_API domain_storage *domain_storage_create(void);
TVX_API int domain_storage_destroy(void *entry);

TVX_PHP TVX_API domain_storage_iterator *domain_storage_iterator_begin(domain_storages *list);
TVX_PHP TVX_API int domain_storage_iterator_has_value(domain_storage_iterator *it);
TVX_PHP TVX_API domain_storage *domain_storage_iterator_value(domain_storage_iterator *it);
TVX_PHP TVX_API int domain_storage_iterator_next(domain_storage_iterator *it);
TVX_PHP TVX_API int domain_storage_iterator_destroy(domain_storage_iterator *it);

TVX_END_DECLS

#endif
