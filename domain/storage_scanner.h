/* The scanner of a domain's storages: the replies to "LIST storages" and
 * "SHOW StorageInformation" in the domain's context.
 *
 * Modes: start (before a header), list (after "The list of storages
 * registered to QUOREL:") and information (after the column header
 * "Storage  Max. file size  Max. file count  Total  Used  Expandable").
 *
 * Tokens: 0 more bytes needed (refill and call again); -1 the scanner
 * failed; 1 success status line and its prompt (back to the start); 3 error
 * status line and its prompt (*text: from the colon of "-ERR:" on, up to the
 * prompt's ">"); 4 a character out of place (*text: that character, back to
 * the start); 8 a cell (*text: in the list a storage identifier, upper-case
 * hexadecimal groups joined by '-', or the parenthesised location text,
 * parentheses included; in the information a path, "/" or a drive letter
 * and ":" followed by segments of printable characters other than the
 * separators "/" and "\" and ending in a separator, or a word of letters
 * and digits).  Texts stay valid until the next call.  Handles follow the
 * rules of protocol/scan_util.h. */
#ifndef TAVRIX_DOMAIN_STORAGE_SCANNER_H
#define TAVRIX_DOMAIN_STORAGE_SCANNER_H

#include "tavrix/api.h"
#include "protocol/scan_tokens.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS


typedef struct storage_scanner storage_scanner;
TVX_API int storagelex_init(storage_scanner **handle);
TVX_API int storagelex_destroy(storage_scanner *handle);
TVX_API int storage_lex(storage_scanner *handle, const char **text);
TVX_API int storage_refill(tcp_connection *conn, storage_scanner *handle);
TVX_API void storage_feed(storage_scanner *handle, const char *bytes, int length);
TVX_API void storage_finish(storage_scanner *handle);
TVX_API int storage_unread(storage_scanner *handle);
TVX_API void storage_pause(storage_scanner *handle);

TVX_END_DECLS

#endif
