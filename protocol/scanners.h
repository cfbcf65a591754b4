/* The generic reply scanners: key/value SHOW output (pairs), the answer to
 * SHOW ATTR (load_field), name lists (list) and tables (ip_rules).
 *
 * Each is a re-entrant flex scanner behind an opaque handle, reading a
 * stream (protocol/scan_util.h).  A handle is made by <name>lex_init (0, or
 * non-zero with *handle NULL) and freed by <name>lex_destroy.  Bytes reach
 * it by <name>_refill, one read of the connection (0, or -1 after recording
 * "Invalid/incomplete response received from server"), or by <name>_feed, a
 * copy of the caller's bytes; <name>_finish says that no byte follows.  What
 * the scanner has not matched yet stays for the next feed, so the cuts
 * between feeds never change the tokens.  Token 0 means more bytes are
 * needed: refill and call again; -1 means the scanner failed (an entry was
 * recorded).  <name>_unread counts the bytes fed and not yet matched.
 *
 * Texts handed out point into the scanner's buffer and stay valid until
 * the next call of the lex function.  An out parameter that the token does
 * not name is left untouched, so callers reset theirs before each call. */
#ifndef TAVRIX_PROTOCOL_SCANNERS_H
#define TAVRIX_PROTOCOL_SCANNERS_H

#include <stddef.h>

#include "tavrix/api.h"
#include "tavrix/socket.h"
#include "scan_tokens.h"

/* Size of the caller's key buffer of pairs_lex and load_field_lex: keys are
 * cut to SCANNER_KEY_SIZE - 1 characters and terminated. */
#define SCANNER_KEY_SIZE 1024

TVX_BEGIN_DECLS

/* SHOW output.  Tokens: 0 bytes needed; 1 success status and prompt
 * (*value: the text after "+OK:"); 3 error status and prompt (*value: the
 * text after "-ERR", up to the prompt); 4 a character out of place (*value:
 * that character); 7 one setting (key buffer: its key; *value: the value or
 * NULL when empty; *flag: 1 unquoted, 0 quoted or empty); 14 inheritance
 * marker (*flag: 1 "[inherited]", 0 "[explicit...]"). */
typedef struct pairs_scanner pairs_scanner;
TVX_API int pairslex_init(pairs_scanner **handle);
TVX_API int pairslex_destroy(pairs_scanner *handle);
TVX_API int pairs_lex(pairs_scanner *handle, char *key, const char **value, int *flag);
TVX_API int pairs_refill(tcp_connection *conn, pairs_scanner *handle);
TVX_INTERNAL void pairs_feed(pairs_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void pairs_finish(pairs_scanner *handle);
TVX_INTERNAL int pairs_unread(pairs_scanner *handle);
TVX_INTERNAL void pairs_pause(pairs_scanner *handle);

/* The answer to "SHOW ATTR <key>": the tokens of pairs_lex without titles
 * (0, 1, 3, 4, 7 and 14). */
typedef struct load_field_scanner load_field_scanner;
TVX_API int load_fieldlex_init(load_field_scanner **handle);
TVX_API int load_fieldlex_destroy(load_field_scanner *handle);
TVX_API int load_field_lex(load_field_scanner *handle, char *key, const char **value, int *flag);
TVX_API int load_field_refill(tcp_connection *conn, load_field_scanner *handle);
TVX_INTERNAL void load_field_feed(load_field_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void load_field_finish(load_field_scanner *handle);
TVX_INTERNAL int load_field_unread(load_field_scanner *handle);
TVX_INTERNAL void load_field_pause(load_field_scanner *handle);

/* Name lists.  Tokens: 0 bytes needed; 1 success status and prompt; 3 error
 * status and prompt (*text: after "-ERR"); 4 a character out of place
 * (*text: that character); 8 one entry (*text: the entry); 14 a title that
 * announces inherited entries. */
typedef struct list_scanner list_scanner;
TVX_API int listlex_init(list_scanner **handle);
TVX_API int listlex_destroy(list_scanner *handle);
TVX_API int list_lex(list_scanner *handle, const char **text);
TVX_API int list_refill(tcp_connection *conn, list_scanner *handle);
/* After a token 8: the entries that list_lex would give next, one after
 * the other, as far as the scanner holds them ready (plain name lines read
 * together), handed out at once as if list_lex had given each.  Their
 * count (0: none ready, *names and *bytes untouched); *names: the first,
 * each ended by a NUL right before the next; *bytes: their bytes, the NULs
 * included.  Valid until the next call of list_lex. */
TVX_API int list_take_names(list_scanner *handle, const char **names, size_t *bytes);
TVX_INTERNAL void list_feed(list_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void list_finish(list_scanner *handle);
TVX_INTERNAL int list_unread(list_scanner *handle);
TVX_INTERNAL void list_pause(list_scanner *handle);

/* Tables, one token per cell.  Tokens: 0 bytes needed; 1 success status
 * and prompt; 3 error status and prompt (*text: after "-ERR"); 4 a character
 * out of place (*text: that character); 8 one cell (*text: the cell). */
typedef struct ip_rules_scanner ip_rules_scanner;
TVX_API int ip_ruleslex_init(ip_rules_scanner **handle);
TVX_API int ip_ruleslex_destroy(ip_rules_scanner *handle);
TVX_API int ip_rules_lex(ip_rules_scanner *handle, const char **text);
TVX_API int ip_rules_refill(tcp_connection *conn, ip_rules_scanner *handle);
TVX_INTERNAL void ip_rules_feed(ip_rules_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void ip_rules_finish(ip_rules_scanner *handle);
TVX_INTERNAL int ip_rules_unread(ip_rules_scanner *handle);
TVX_INTERNAL void ip_rules_pause(ip_rules_scanner *handle);

TVX_END_DECLS

#endif
