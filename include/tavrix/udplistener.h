/* UDP listeners of the logging and reporting services and their
 * collections.
 *
 * The settings accessors of a UDP listener are generated from its
 * description (server/udplistener.rec) into the header included here.  A
 * collection lists the service's listeners, creates and removes them on the
 * server at once and lends its members; a script obtains one from
 * log_udplisteners_get or report_udplisteners_get. */
#ifndef TAVRIX_UDPLISTENER_H
#define TAVRIX_UDPLISTENER_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/udplistener_rec.h"

TVX_BEGIN_DECLS

typedef struct udplisteners udplisteners;
typedef struct udplistener_iterator udplistener_iterator;

TVX_API udplistener *udplistener_create(void);
/* Frees only a UDP listener that no collection holds; 0, or -1. */
TVX_PHP TVX_API int udplistener_destroy(void *record);
TVX_API int udplistener_load(udplistener *record, session *s);

TVX_API udplisteners *udplisteners_create(void);
/* Takes the chain over (freed on failure). */
TVX_API udplisteners *udplisteners_load(session *s, context_list *chain);
TVX_PHP TVX_API void udplisteners_destroy(udplisteners *set);
TVX_PHP TVX_API udplistener *udplisteners_add(udplisteners *set, session *s, const char *address);
/* Removes the member on the server at once, under the address the server
 * knows it by, and frees it. */
TVX_PHP TVX_API int udplisteners_remove(udplisteners *set, session *s, udplistener *member);
TVX_PHP TVX_API int udplisteners_remove_by_address(udplisteners *set, session *s, const char *address);
TVX_PHP TVX_API udplistener *udplisteners_get_by_address(udplisteners *set, const char *address);
TVX_PHP TVX_API udplistener_iterator *udplistener_iterator_begin(udplisteners *set);
TVX_PHP TVX_API int udplistener_iterator_has_value(udplistener_iterator *it);
TVX_PHP TVX_API udplistener *udplistener_iterator_value(udplistener_iterator *it);
TVX_PHP TVX_API int udplistener_iterator_next(udplistener_iterator *it);
TVX_PHP TVX_API int udplistener_iterator_destroy(udplistener_iterator *it);

TVX_END_DECLS

#endif
