/* The mail services below the server: SMTP incoming with its mapping data,
 * processing, remote POP, SMTP outgoing and the mobility settings.  The
 * POP3 and IMAP proxies are in proxy.h.
 *
 * The settings accessors, load, save, reset and destroy functions and the
 * start/stop pairs are generated from the records' descriptions
 * (server/smtp_in.rec, processing.rec, rpop.rec, smtp_out.rec,
 * mobility.rec) into the headers included here.  Remote POP and SMTP
 * outgoing send every setting at each save; their one-word strings go as
 * "" when empty.  A save of SMTP incoming, remote POP, SMTP outgoing or
 * mobility whose SET was refused leaves the CLI in the record's context,
 * its changes staged there, and the record's marks set. */
#ifndef TAVRIX_MAIL_H
#define TAVRIX_MAIL_H

#include "tavrix/api.h"
#include "tavrix/listener.h"
#include "tavrix/mobility_rec.h"
#include "tavrix/processing_rec.h"
#include "tavrix/proxy.h"
#include "tavrix/rpop_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/smtp_in_rec.h"
#include "tavrix/smtp_out_rec.h"

TVX_BEGIN_DECLS

/* Entry points below the server ("CONFIG SMTP-INCOMING", "CONFIG
 * PROCESSING", "CONFIG RPOP", "CONFIG SMTP-OUTGOING", each left with
 * COMMIT; "CONFIG MOBILITY"): a new record owned by the caller, or NULL. */
TVX_PHP TVX_API smtp_in *server_config_smtp_in(server *record, session *s);
TVX_PHP TVX_API processing *server_config_processing(server *record, session *s);
TVX_PHP TVX_API rpop *server_config_rpop(server *record, session *s);
TVX_PHP TVX_API smtp_out *server_config_smtp_outgoing(server *record, session *s);
TVX_PHP TVX_API mobility *server_config_mobility(server *record, session *s);

/* Start or stop a service and set its switch once the server accepted. */
TVX_PHP TVX_API int server_start_smtp_in_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_smtp_in_service(server *record, session *s);
TVX_PHP TVX_API int server_start_processing_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_processing_service(server *record, session *s);
TVX_PHP TVX_API int server_start_rpop_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_rpop_service(server *record, session *s);
TVX_PHP TVX_API int server_start_smtp_outgoing_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_smtp_outgoing_service(server *record, session *s);

/* SMTP incoming: the reset sends RESET, reads the settings back and then a
 * fresh mapping data child, which replaces the old one (a handle to the old
 * one is refused from then on); 0 or -1, the old child kept on failure. */
TVX_PHP TVX_API int smtp_in_reset(smtp_in *record, session *s);
/* The service's mapping data, lent: its destroy function refuses it; it
 * lives as long as the record, or until a reset replaces it.  NULL for
 * NULL, without an entry. */
TVX_PHP TVX_API mapping_data *smtp_in_get_mapping_data(smtp_in *record);
/* The service's access control (major version 5 and later, else NULL
 * without an entry) and TCP listeners, owned by the caller. */
TVX_PHP TVX_API access_control *smtp_incoming_get_access_control(smtp_in *record, session *s);
TVX_PHP TVX_API listeners *smtp_in_listeners_get(smtp_in *record, session *s);

/* The SMTP outgoing service's access control, as above. */
TVX_API access_control *smtp_outgoing_get_access_control(smtp_out *record, session *s);

TVX_END_DECLS

#endif
