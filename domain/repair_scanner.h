/* The scanner of the report of "REPAIR ACCOUNTS <name>": one token per line
 * of the report, then the status line and the prompt.
 *
 * Tokens: 0 more bytes needed (refill and call again); -1 the scanner
 * failed; 1 success status line and its prompt; 3 error status line and its
 * prompt (*text: from the colon of "-ERR:" on, up to the prompt's ">"); 8 a
 * line that holds "- repaired account NAME created", NAME made of letters,
 * digits and dots (*text: NAME); 19 any other line of the report (*text:
 * the line).  Blanks and line ends between tokens are skipped.  Texts stay
 * valid until the next call; *text is left alone by the tokens that carry
 * none.  Handles follow the rules of protocol/scan_util.h. */
#ifndef TAVRIX_DOMAIN_REPAIR_SCANNER_H
#define TAVRIX_DOMAIN_REPAIR_SCANNER_H

#include "tavrix/api.h"
#include "protocol/scan_tokens.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct repair_account_scanner repair_account_scanner;
TVX_API int repair_accountlex_init(repair_account_scanner **handle);
TVX_API int repair_accountlex_destroy(repair_account_scanner *handle);
TVX_API int repair_account_lex(repair_account_scanner *handle, const char **text);
TVX_API int repair_account_refill(tcp_connection *conn, repair_account_scanner *handle);
TVX_API void repair_account_feed(repair_account_scanner *handle, const char *bytes, int length);
TVX_API void repair_account_finish(repair_account_scanner *handle);
TVX_API int repair_account_unread(repair_account_scanner *handle);
TVX_API void repair_account_pause(repair_account_scanner *handle);

TVX_END_DECLS

#endif
