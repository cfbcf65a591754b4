/* The reporting service, its SNMP trap destinations and its UDP listeners.
 *
 * The settings accessors of the report record are generated from its
 * description (server/report.rec) into the header included here.  Trap
 * destinations are added and removed on the server at once. */
#ifndef TAVRIX_REPORT_H
#define TAVRIX_REPORT_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/report_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/udplistener.h"

TVX_BEGIN_DECLS

typedef struct trap_destination trap_destination;
typedef struct trap_destination_iterator trap_destination_iterator;
typedef struct report_listener_iterator report_listener_iterator;

/* "CONFIG REPORT" below the server: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API report *server_config_report(server *record, session *s);
/* Start or stop the service through its record; the server's services set
 * follows once the server accepted the command. */
TVX_PHP TVX_API int server_start_report_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_report_service(server *record, session *s);

/* Adds the destination on the server at once: 0 or -1 (find the new
 * destination with the lookup or the iterator). */
TVX_PHP TVX_API int trap_destination_add(report *record, session *s, const char *address);
/* Removes a destination of this report on the server at once and frees it. */
TVX_PHP TVX_API int trap_destination_remove(report *record, session *s, trap_destination *destination);
TVX_PHP TVX_API int trap_destination_remove_by_address(report *record, session *s, const char *address);
/* The first destination whose address equals the text byte for byte
 * (lent), or NULL. */
TVX_PHP TVX_API trap_destination *trap_destination_get_by_address(report *record, const char *address);
TVX_PHP TVX_API const char *trap_destination_address_get(trap_destination *destination);
TVX_PHP TVX_API trap_destination_iterator *trap_destination_iterator_begin(report *record);
TVX_PHP TVX_API int trap_destination_iterator_has_value(trap_destination_iterator *it);
TVX_PHP TVX_API trap_destination *trap_destination_iterator_value(trap_destination_iterator *it);
TVX_PHP TVX_API int trap_destination_iterator_next(trap_destination_iterator *it);
TVX_PHP TVX_API int trap_destination_iterator_destroy(trap_destination_iterator *it);

/* The service's UDP listeners; the caller frees them with
 * udplisteners_destroy. */
TVX_PHP TVX_API udplisteners *report_udplisteners_get(report *record, session *s);
/* The report keeps no UDP listeners of its own: begin always refuses
 * ("must use udplistener load function"); use report_udplisteners_get. */
TVX_PHP TVX_API report_listener_iterator *report_listener_iterator_begin(report *record);
TVX_PHP TVX_API int report_listener_iterator_has_value(report_listener_iterator *it);
TVX_PHP TVX_API udplistener *report_listener_iterator_value(report_listener_iterator *it);
TVX_PHP TVX_API int report_listener_iterator_next(report_listener_iterator *it);
TVX_PHP TVX_API int report_listener_iterator_destroy(report_listener_iterator *it);

TVX_END_DECLS

#endif
