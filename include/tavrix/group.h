/* Groups of a domain (servers of major version 5 and later): a name, three
 * switches, two recipient settings and the member addresses.
 *
 * A script opens an existing group with domain_update_group or starts a new
 * one with domain_add_group, changes it in memory and sends it with
 * group_save, which sends every setting and commits, then enters the group
 * under its current name to send the queued member changes and commits
 * again.  On an older server the opening functions return NULL without an
 * entry.  The generated header group_rec.h declares the other accessors. */
#ifndef TAVRIX_GROUP_H
#define TAVRIX_GROUP_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/list.h"
#include "tavrix/registry_information.h"
#include "tavrix/session.h"
#include "tavrix/group_rec.h"

TVX_BEGIN_DECLS

typedef struct group_address group_address;
typedef struct group_address_iterator group_address_iterator;
typedef struct group_command_iterator group_command_iterator;

/* The name travels unquoted: it must be one word. */
TVX_PHP TVX_API group *domain_update_group(domain *d, session *s, const char *name);
TVX_PHP TVX_API group *domain_add_group(domain *d, session *s, const char *name);

/* Takes the chain over; the CLI stays in the group's context. */
TVX_API group *group_load(session *s, context_list *chain);
TVX_PHP TVX_API int group_save(group *g, session *s);

/* Sent unquoted, and once committed it enters the group's context: one
 * word. */
TVX_PHP TVX_API int group_name_set(group *g, const char *name);

/* Member addresses: changed in memory at once, sent by the next save. */
TVX_PHP TVX_API int group_address_add(group *g, const char *address_name);
TVX_PHP TVX_API int group_address_remove(group *g, group_address *address);
TVX_PHP TVX_API group_address *group_group_address_get_by_name(group *g, const char *name);
TVX_PHP TVX_API int group_address_remove_by_name(group *g, const char *name);
TVX_PHP TVX_API const char *group_address_name_get(group_address *address);
TVX_PHP TVX_API group_address_iterator *group_address_iterator_begin(group *g);
TVX_PHP TVX_API int group_address_iterator_has_value(group_address_iterator *it);
TVX_PHP TVX_API group_address *group_address_iterator_value(group_address_iterator *it);
TVX_PHP TVX_API int group_address_iterator_next(group_address_iterator *it);
TVX_PHP TVX_API int group_address_iterator_destroy(group_address_iterator *it);

/* The member changes not sent yet, in the order they were made. */
TVX_API group_command_iterator *group_command_iterator_begin(group *g);
TVX_API int group_command_iterator_has_value(group_command_iterator *it);
TVX_API pending_command *group_command_iterator_value(group_command_iterator *it);
TVX_API int group_command_iterator_next(group_command_iterator *it);
TVX_API int group_command_iterator_destroy(group_command_iterator *it);
/* Frees one pending command, and the address a removal owns. */
TVX_API int group_command_destroy(pending_command *command);

/* Acts at once in the group's context, which the CLI does not leave. */
TVX_PHP TVX_API int group_reset_ldapassociation(group *g, session *s);

TVX_PHP TVX_API registry_information *group_registry_information_get(group *g, session *s);

TVX_END_DECLS

#endif
