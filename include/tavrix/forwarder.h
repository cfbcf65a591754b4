/* Forwarders of a domain (servers before major version 5): a name, an
 * enable switch and the target addresses.
 *
 * A script opens an existing forwarder with domain_update_forwarder or
 * starts a new one with domain_add_forwarder, changes it in memory and sends
 * it with forwarder_save, which always sends the name (once the forwarder
 * exists) and the switch, then the queued address changes, and commits the
 * forwarder's context.  On a server of major version 5 or later the opening
 * functions return NULL without an entry. */
#ifndef TAVRIX_FORWARDER_H
#define TAVRIX_FORWARDER_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/list.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct forwarder forwarder;
typedef struct forwarder_address forwarder_address;
typedef struct forwarder_address_iterator forwarder_address_iterator;
typedef struct forwarder_command_iterator forwarder_command_iterator;

/* The name travels unquoted: it must be one word. */
TVX_PHP TVX_API forwarder *domain_update_forwarder(domain *d, session *s, const char *forwarder_name);
TVX_PHP TVX_API forwarder *domain_add_forwarder(domain *d, session *s, const char *forwarder_name);

/* Takes the chain over; the CLI stays in the forwarder's context. */
TVX_API forwarder *forwarder_load(session *s, context_list *chain);
TVX_PHP TVX_API int forwarder_save(forwarder *f, session *s);
TVX_PHP TVX_API void forwarder_destroy(forwarder *f);

TVX_PHP TVX_API const char *forwarder_name_get(forwarder *f);
TVX_PHP TVX_API int forwarder_name_set(forwarder *f, const char *name);
TVX_PHP TVX_API int forwarder_enabled_get(forwarder *f);
TVX_PHP TVX_API int forwarder_enabled_set(forwarder *f, int enabled);

/* Target addresses: changed in memory at once, sent by the next save. */
TVX_PHP TVX_API int forwarder_address_add(forwarder *f, const char *address_name);
TVX_PHP TVX_API int forwarder_address_remove(forwarder *f, forwarder_address *address);
TVX_PHP TVX_API const char *forwarder_address_name_get(forwarder_address *address);
TVX_PHP TVX_API forwarder_address_iterator *forwarder_address_iterator_begin(forwarder *f);
TVX_PHP TVX_API int forwarder_address_iterator_has_value(forwarder_address_iterator *it);
TVX_PHP TVX_API forwarder_address *forwarder_address_iterator_value(forwarder_address_iterator *it);
TVX_PHP TVX_API int forwarder_address_iterator_next(forwarder_address_iterator *it);
TVX_PHP TVX_API int forwarder_address_iterator_destroy(forwarder_address_iterator *it);

/* The address changes not sent yet, in the order they were made. */
TVX_API forwarder_command_iterator *forwarder_command_iterator_begin(forwarder *f);
TVX_API int forwarder_command_iterator_has_value(forwarder_command_iterator *it);
TVX_API pending_command *forwarder_command_iterator_value(forwarder_command_iterator *it);
TVX_API int forwarder_command_iterator_next(forwarder_command_iterator *it);
TVX_API int forwarder_command_iterator_destroy(forwarder_command_iterator *it);
/* Frees one pending command, and the address a removal owns. */
TVX_API int forwarder_command_destroy(pending_command *command);

TVX_END_DECLS

#endif
