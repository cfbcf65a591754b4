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
#include "tavrix/forwarder_rec.h"

TVX_BEGIN_DECLS

/* The record's accessors, its load, save and destroy, the addresses
 * (forwarder_address_add, _remove, _name_get, the forwarder_address_iterator
 * family) and the queue of their changes (forwarder_command_iterator) come
 * from its description (forwarder_rec.h). */

/* The name travels unquoted: it must be one word. */
TVX_PHP TVX_API forwarder *domain_update_forwarder(domain *d, session *s, const char *forwarder_name);
TVX_PHP TVX_API forwarder *domain_add_forwarder(domain *d, session *s, const char *forwarder_name);

/* One word whose enter command fits 256 bytes. */
TVX_PHP TVX_API int forwarder_name_set(forwarder *f, const char *name);
/* Frees one pending command, and the address a removal owns. */
TVX_API int forwarder_command_destroy(pending_command *command);

TVX_END_DECLS

#endif
