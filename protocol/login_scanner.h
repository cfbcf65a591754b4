/* The login scanner, used by the session's login exchange.
 *
 * Tokens: 5 login prompt, 8 version line (text: the line up to its CR),
 * 6 password prompt, 1 login accepted, 3 error reply (text: the match),
 * 4 unexpected character (text: the character), 0 bytes needed.
 * The scanner starts in its banner condition and keeps its condition from
 * one read to the next (protocol/scan_util.h). */
#ifndef TAVRIX_PROTOCOL_LOGIN_SCANNER_H
#define TAVRIX_PROTOCOL_LOGIN_SCANNER_H

#include "tavrix/api.h"
#include "tavrix/socket.h"
#include "scan_tokens.h"

TVX_BEGIN_DECLS

typedef struct login_scanner login_scanner;

/* 0 on success, non-zero on failure (*handle is then NULL). */
TVX_API int loginlex_init(login_scanner **handle);
TVX_API int loginlex_destroy(login_scanner *handle);
/* Next token; *text is set for tokens 3, 4 and 8 and valid until the next
 * call or feed. */
TVX_API int login_lex(login_scanner *handle, const char **text);
/* Hands the next read of the connection to the scanner: 0, or -1 after
 * recording "Invalid/incomplete response received from server". */
TVX_API int login_refill(tcp_connection *conn, login_scanner *handle);
/* Hands a copy of bytes to the scanner directly (tests, fuzzers). */
TVX_INTERNAL void login_feed(login_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void login_finish(login_scanner *handle);
TVX_INTERNAL int login_unread(login_scanner *handle);
TVX_INTERNAL void login_pause(login_scanner *handle);

TVX_END_DECLS

#endif
