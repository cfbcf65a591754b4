/* The scanner of the reply to a MIGRATE command: progress lines and the
 * server's notices, then the status line and the prompt.
 *
 * Tokens: 0 more bytes needed (refill and call again); -1 the scanner
 * failed; 1 success status line and its prompt; 2 a success line that no
 * prompt follows (*text: the line); 3 error status line and its prompt
 * (*text: from the colon of "-ERR:" on, up to the prompt's ">"); 4 a
 * character out of place (*text: that character); 8 a progress line
 * ("Migrating ..." or "<number> to migrate"; no text).  The notices the CLI
 * prints while it works ("This operation might take some time. ...",
 * "switching back to previous context." and the like) and white space are
 * skipped.  Texts stay valid until the next call; *text is left alone by
 * the tokens that carry none.  Handles follow the rules
 * of protocol/scan_util.h. */
#ifndef TAVRIX_DOMAIN_MIGRATION_SCANNER_H
#define TAVRIX_DOMAIN_MIGRATION_SCANNER_H

#include "tavrix/api.h"
#include "protocol/scan_tokens.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct migration_scanner migration_scanner;
TVX_API int migrationlex_init(migration_scanner **handle);
TVX_API int migrationlex_destroy(migration_scanner *handle);
TVX_API int migration_lex(migration_scanner *handle, const char **text);
TVX_API int migration_refill(tcp_connection *conn, migration_scanner *handle);
TVX_API void migration_feed(migration_scanner *handle, const char *bytes, int length);
TVX_API void migration_finish(migration_scanner *handle);
TVX_API int migration_unread(migration_scanner *handle);
TVX_API void migration_pause(migration_scanner *handle);

TVX_END_DECLS

#endif
