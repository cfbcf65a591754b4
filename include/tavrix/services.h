/* The service switch set: which of the server's fifteen services are switched
 * on at a level (server, domain, account, ...).  On the wire it is a
 * parenthesised, blank-separated list of the names of the switches that are
 * on, for example "(pop3 imap webmail)". */
#ifndef TAVRIX_SERVICES_H
#define TAVRIX_SERVICES_H

#include "tavrix/api.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct services services;

/* A new set: every switch off, applicable and unmarked; NULL without memory. */
TVX_API services *init_services(void);
/* A set from the server's text; NULL for no text, a name of more than 100
 * characters or no memory. */
TVX_API services *init_services_value(const char *text);
TVX_PHP TVX_API void services_destroy(services *set);
/* Marks not applicable the switches a domain-level record has no use for. */
TVX_API void domain_make_disable(services *set);
TVX_API void rpop_make_disable(services *set);
/* Sends "SET <key> (<names>)" when an applicable switch changed; 0 or -1. */
TVX_PHP TVX_API int services_save(services *set, tcp_connection *conn, const char *key);

/* Each switch: the value (1 on, 0 off), or -1 for a NULL set or a switch
 * that is not applicable; the setter returns 0 or -1 likewise. */
TVX_PHP TVX_API int services_processing_is_enable(services *set);
TVX_PHP TVX_API int services_processing_set_enable(services *set, int value);
TVX_PHP TVX_API int services_smtp_incoming_is_enable(services *set);
TVX_PHP TVX_API int services_smtp_incoming_set_enable(services *set, int value);
TVX_PHP TVX_API int services_smtp_outgoing_is_enable(services *set);
TVX_PHP TVX_API int services_smtp_outgoing_set_enable(services *set, int value);
TVX_PHP TVX_API int services_pop3_is_enable(services *set);
TVX_PHP TVX_API int services_pop3_set_enable(services *set, int value);
TVX_PHP TVX_API int services_pop3_proxy_is_enable(services *set);
TVX_PHP TVX_API int services_pop3_proxy_set_enable(services *set, int value);
TVX_PHP TVX_API int services_rpop_is_enable(services *set);
TVX_PHP TVX_API int services_rpop_set_enable(services *set, int value);
TVX_PHP TVX_API int services_imap_is_enable(services *set);
TVX_PHP TVX_API int services_imap_set_enable(services *set, int value);
TVX_PHP TVX_API int services_imap_proxy_is_enable(services *set);
TVX_PHP TVX_API int services_imap_proxy_set_enable(services *set, int value);
TVX_PHP TVX_API int services_webmail_is_enable(services *set);
TVX_PHP TVX_API int services_webmail_set_enable(services *set, int value);
TVX_PHP TVX_API int services_webmail_proxy_is_enable(services *set);
TVX_PHP TVX_API int services_webmail_proxy_set_enable(services *set, int value);
TVX_PHP TVX_API int services_webadmin_is_enable(services *set);
TVX_PHP TVX_API int services_webadmin_set_enable(services *set, int value);
TVX_PHP TVX_API int services_cli_is_enable(services *set);
TVX_PHP TVX_API int services_cli_set_enable(services *set, int value);
TVX_PHP TVX_API int services_log_is_enable(services *set);
TVX_PHP TVX_API int services_log_set_enable(services *set, int value);
TVX_PHP TVX_API int services_reporting_is_enable(services *set);
TVX_PHP TVX_API int services_reporting_set_enable(services *set, int value);
TVX_PHP TVX_API int services_ftp_backup_is_enable(services *set);
TVX_PHP TVX_API int services_ftp_backup_set_enable(services *set, int value);

TVX_END_DECLS

#endif
