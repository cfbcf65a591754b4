/* The server record and what hangs from it: the entry points of the service
 * records, starting and stopping services, the user maps, the configuration
 * text and saving the configuration.
 *
 * The settings accessors of the server, POP3, IMAP and CLI records are
 * generated from their descriptions (the .rec files of server/) into
 * server_rec.h, pop3_rec.h, imap_rec.h and cli_rec.h, included here. */
#ifndef TAVRIX_SERVER_H
#define TAVRIX_SERVER_H

#include "tavrix/api.h"
#include "tavrix/cli_rec.h"
#include "tavrix/context.h"
#include "tavrix/helper.h"
#include "tavrix/imap_rec.h"
#include "tavrix/list.h"
#include "tavrix/pop3_rec.h"
#include "tavrix/server_rec.h"
#include "tavrix/services.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct usermap usermap;
typedef struct usermap_iterator usermap_iterator;
typedef struct server_command_iterator server_command_iterator;
typedef struct config_file config_file;

/* The server record: "CONFIG SERVER" from the top level.  The caller owns
 * the record and frees it with server_destroy. */
TVX_PHP TVX_API server *session_config_server(session *s);
/* Takes the chain over (frees it when the load fails). */
TVX_API server *server_load(session *s, context_list *chain);
/* 0, or -1 for NULL. */
TVX_PHP TVX_API int server_destroy(server *record);
/* The record's services set (lent; its switches are saved by server_save),
 * NULL when the server showed none. */
TVX_PHP TVX_API services *server_services_get(server *record);

/* Entry points of the service records: a new record owned by the caller,
 * or NULL. */
TVX_PHP TVX_API pop3 *server_config_pop3(server *record, session *s);
TVX_PHP TVX_API imap *server_config_imap(server *record, session *s);
TVX_PHP TVX_API cli *server_config_cli(server *record, session *s);

/* Start or stop a service and set its switch in the server's services set
 * once the server accepted; 0 or -1.  The CLI stays in the service's
 * context. */
TVX_PHP TVX_API int server_start_pop3_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_pop3_service(server *record, session *s);
TVX_PHP TVX_API int server_start_imap_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_imap_service(server *record, session *s);
TVX_PHP TVX_API int server_start_cli_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_cli_service(server *record, session *s);

/* The configuration text ("SHOW config" in the server context); servers of
 * major version 4 or lower give NULL. */
TVX_PHP TVX_API config_file *server_config_file_get(server *record, session *s);
/* "SAVE CONFIG <text>" ("SAVE CONFIG" alone for an empty or NULL text) and
 * "SAVE CONFIG "<path>"" in the server context; 0 or -1. */
TVX_PHP TVX_API int server_save_config(server *record, session *s, const char *text);
TVX_PHP TVX_API int server_save_config_file(server *record, session *s, const char *path);

/* User maps.  The list loads on demand (usermaps_load, usermap_get_by_name);
 * additions, changes and removals reach the server with server_save.  Maps
 * are lent by the server record. */
TVX_PHP TVX_API int usermaps_load(server *record, session *s);
TVX_PHP TVX_API usermap_iterator *usermap_iterator_begin(server *record);
TVX_PHP TVX_API int usermap_iterator_has_value(usermap_iterator *it);
TVX_PHP TVX_API usermap *usermap_iterator_value(usermap_iterator *it);
TVX_PHP TVX_API int usermap_iterator_next(usermap_iterator *it);
TVX_PHP TVX_API int usermap_iterator_destroy(usermap_iterator *it);
TVX_PHP TVX_API usermap *usermap_get_by_name(server *record, session *s, const char *name);
TVX_PHP TVX_API usermap *usermap_add(server *record, session *s, const char *name);
TVX_PHP TVX_API int usermap_remove(usermap *um, server *record);
TVX_PHP TVX_API int usermap_remove_by_name(const char *name, server *record, session *s);
TVX_PHP TVX_API const char *usermap_name_get(usermap *um);
TVX_PHP TVX_API int usermap_name_set(usermap *um, const char *text);
TVX_PHP TVX_API const char *usermap_type_get(usermap *um);
TVX_PHP TVX_API int usermap_type_set(usermap *um, const char *text);
TVX_PHP TVX_API const char *usermap_localFile_get(usermap *um);
TVX_PHP TVX_API int usermap_localFile_set(usermap *um, const char *text);
TVX_PHP TVX_API const char *usermap_userdb_connector_type_get(usermap *um);
TVX_PHP TVX_API int usermap_userdb_connector_type_set(usermap *um, const char *text);
TVX_PHP TVX_API const char *usermap_userdb_connector_name_get(usermap *um);
TVX_PHP TVX_API int usermap_userdb_connector_name_set(usermap *um, const char *text);

/* Inside the library: making, reading and freeing maps, and the queue of
 * pending user map commands ({map, kind}: 1 add, 2 remove). */
TVX_API usermap *usermap_create(const char *name);
TVX_API int usermap_destroy(usermap *um);
TVX_API int usermap_load(usermap *um, server *record, session *s, int rebuild);
TVX_API pending_command *server_command_create(usermap *um, int kind);
TVX_API int server_command_destroy(pending_command *command);
TVX_API server_command_iterator *server_command_iterator_begin(server *record);
TVX_API int server_command_iterator_has_value(server_command_iterator *it);
TVX_API pending_command *server_command_iterator_value(server_command_iterator *it);
TVX_API int server_command_iterator_next(server_command_iterator *it);
TVX_API int server_command_iterator_destroy(server_command_iterator *it);

/* The configuration text record.  config_file_load leaves the chain to the
 * caller. */
TVX_API config_file *config_file_load(context_list *chain, session *s);
TVX_PHP TVX_API const char *config_file_string(config_file *file);
TVX_PHP TVX_API void config_file_destroy(config_file *file);

TVX_END_DECLS

#endif
