/* The domain name resolver service and its name servers.
 *
 * The settings accessors of the dnr and nameserver records are generated
 * from their descriptions (server/dnr.rec, nameserver.rec) into the headers
 * included here.  Name servers are added and removed in memory; the
 * resolver's save completes both on the server. */
#ifndef TAVRIX_DNR_H
#define TAVRIX_DNR_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/dnr_rec.h"
#include "tavrix/nameserver_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct nameserver_iterator nameserver_iterator;
typedef struct nameserver_command_iterator nameserver_command_iterator;
typedef struct pending_command pending_command;

/* "CONFIG DNR" below the server: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API dnr *server_config_dnr(server *record, session *s);

/* Enters the new name server's ADD context at once and reads the server's
 * defaults; the save of the resolver completes it.  The name server is lent
 * by the resolver; NULL when the server refused the ADD context. */
TVX_PHP TVX_API nameserver *nameserver_add(dnr *record, session *s, int priority);
/* Queues the removal for the resolver's save; the name server belongs to
 * the queue from then on. */
TVX_PHP TVX_API int nameserver_remove(nameserver *member, dnr *record);
TVX_PHP TVX_API int nameserver_remove_by_priority(dnr *record, int priority);
TVX_PHP TVX_API nameserver *dnr_nameserver_get_by_priority(dnr *record, int priority);
TVX_PHP TVX_API nameserver_iterator *nameserver_iterator_begin(dnr *record);
TVX_PHP TVX_API int nameserver_iterator_has_value(nameserver_iterator *it);
TVX_PHP TVX_API nameserver *nameserver_iterator_value(nameserver_iterator *it);
TVX_PHP TVX_API int nameserver_iterator_next(nameserver_iterator *it);
TVX_PHP TVX_API int nameserver_iterator_destroy(nameserver_iterator *it);
/* The queue of additions and removals not yet accepted by the server. */
TVX_API nameserver_command_iterator *nameserver_command_iterator_begin(dnr *record);
TVX_API int nameserver_command_iterator_has_value(nameserver_command_iterator *it);
TVX_API pending_command *nameserver_command_iterator_value(nameserver_command_iterator *it);
TVX_API int nameserver_command_iterator_next(nameserver_command_iterator *it);
TVX_API int nameserver_command_iterator_destroy(nameserver_command_iterator *it);

/* Sends the changed settings in the name server's context and leaves it
 * with DONE; a committed new priority (or a committed addition) becomes the
 * name server's key. */
TVX_PHP TVX_API int nameserver_save(nameserver *record, session *s);
TVX_API int nameserver_load(nameserver *record, session *s);
TVX_API nameserver *create_nameserver(void);

TVX_END_DECLS

#endif
