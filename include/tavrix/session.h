/* The session: one logged-in administrator connection to the CLI, the chain
 * of contexts the CLI stands in, and the commands of the CLI's top level. */
#ifndef TAVRIX_SESSION_H
#define TAVRIX_SESSION_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct session session;

/* Opening, closing and the session's settings. */
TVX_PHP TVX_API session *session_open_timeout(int ssl, const char *ip, int port, const char *username, const char *password, int timeout_ms);
TVX_PHP TVX_API session *session_open(int ssl, const char *ip, int port, const char *username, const char *password);
/* Sends nothing; frees what the session holds.  The record itself stays,
 * closed: a second close does nothing and every later call meets a closed
 * session. */
TVX_PHP TVX_API void session_close(session *s);
TVX_PHP TVX_API int session_timeout_get(session *s);
TVX_PHP TVX_API int session_timeout_set(session *s, int ms);
TVX_API tcp_connection *session_connection_get(session *s);
TVX_PHP TVX_API const char *session_username_get(session *s);
TVX_PHP TVX_API const char *session_version_get(session *s);
TVX_API const char *session_version_string(session *s);
TVX_API int check_version_major(session *s, int n);
TVX_API int version_major(session *s);
TVX_API int version2(session *s);
TVX_API int version3(session *s);
/* The text of the server's last error reply, NULL before any; a fixed
 * "disconnected" text for a missing or closed session. */
TVX_PHP TVX_API const char *session_lastErr(session *s);
TVX_PHP TVX_API const char *tavrix_version(void);
TVX_PHP TVX_API int tavrix_debug(void);

/* Moving the CLI between contexts. */
/* The root chain, lent: callers copy it with context_list_create_chain. */
TVX_API context_list *session_context_get(session *s);
TVX_API context_list *session_current_context_get(session *s);
/* Brings the CLI into the target's innermost context with the fewest BACK
 * and enter commands; 0 or -1.  The target is neither changed nor kept. */
TVX_API int session_context_ensure(session *s, context_list *target);
/* Leaves the CLI's innermost context (with its parent where the kind needs
 * the parent's commit): its leave command, or BACK when result is -1. */
TVX_API int session_context_finalize(session *s, context_list *chain, int result);

/* Commands of the top level: 0 when the server accepted them, else -1. */
TVX_PHP TVX_API int session_disable_domain(session *s, const char *name);
TVX_PHP TVX_API int session_enable_domain_by_name(session *s, const char *name);
TVX_PHP TVX_API int session_enable_domain_by_location(session *s, const char *path);
TVX_PHP TVX_API int session_delete_domain_by_name(session *s, const char *name, int dont_keep_copy);
TVX_PHP TVX_API int session_delete_domain_by_location(session *s, const char *path, int dont_keep_copy);
TVX_PHP TVX_API int set_admin_password(session *s, const char *old_password, const char *new_password);
TVX_PHP TVX_API int session_purge_account_folders(session *s, const char *folders, const char *more);
TVX_PHP TVX_API int session_purge_public_folders(session *s, const char *folders, const char *more);
TVX_PHP TVX_API int session_save_config(session *s);

TVX_END_DECLS

#endif
