/* The scanner of a domain's registration block: the reply to "SHOW" in a
 * CREATE DOMAIN, CREATE SUBDOMAIN or EDIT DOMAIN context and to "SHOW
 * REGISTRYINFORMATION" in a domain's own context.
 *
 * Modes: start (before a block; one of the five header lines opens a
 * block), block (key = value rows), value (after the "=") and locations
 * (after "message storage locations:", one line each).  A key, one or more
 * words of letters, is kept by the scanner and copied into the caller's key
 * buffer (REGISTRATION_KEY_SIZE bytes, cut to fit) at every call.
 *
 * Tokens: 0 more bytes needed (refill and call again); -1 the scanner
 * failed; 1 success status line and its prompt (back to the start); 3 error
 * status line and its prompt (*text: from the colon of "-ERR:" on, up to the
 * prompt's ">"); 4 a character out of place (*text: that character); 7 a
 * row's value (*text: from its first non-blank character up to the next
 * tab or line end, "" when the row ends right after the "="); 8 a message
 * storage location (*text: the line as it stands, leading blanks kept).
 * Texts stay valid until the next call.  Handles follow the rules of
 * protocol/scan_util.h. */
#ifndef TAVRIX_DOMAIN_REGISTRATION_SCANNER_H
#define TAVRIX_DOMAIN_REGISTRATION_SCANNER_H

#include "tavrix/api.h"
#include "protocol/scan_tokens.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

#define REGISTRATION_KEY_SIZE 1024


typedef struct registration_scanner registration_scanner;
TVX_API int registrationlex_init(registration_scanner **handle);
TVX_API int registrationlex_destroy(registration_scanner *handle);
TVX_API int registration_lex(registration_scanner *handle, char *key_buffer, const char **text);
TVX_API int registration_refill(tcp_connection *conn, registration_scanner *handle);
TVX_API void registration_feed(registration_scanner *handle, const char *bytes, int length);
TVX_API void registration_finish(registration_scanner *handle);
TVX_API int registration_unread(registration_scanner *handle);
TVX_API void registration_pause(registration_scanner *handle);

TVX_END_DECLS

#endif
