/* The scanner of a level's filter listing: the reply to "LIST FILTERS" in a
 * filters context.
 *
 * The reply is made of sections, each opened by a header at the start of a
 * line and followed by a line break: "List of Socket Filters:" (anywhere: it
 * starts the socket section again), "List of Script Filters:" (after the
 * socket section), "List of Integrated Filters:" (after the script section,
 * optional) and "List of Active Filters:" (after the script or the
 * integrated section).  A header takes the column captions and the line of
 * dashes after it along when they follow; elsewhere a header out of order
 * is a row of its section (before the first section and in the active
 * section, unexpected text).
 *
 * Rows: in the socket, script and integrated sections the text of a row up
 * to its first "|" (or its end), without the white space that ends it, is
 * a filter's name (blanks inside belong to it; a row that begins with "|"
 * names nothing; the script row "ZIZorizArudir" is the server's own and is
 * skipped).  In the active section a row begins, at the start of its line,
 * with the filter's priority (decimal digits), then blanks and "|".  White
 * space between rows and the line "The filters configuration at this level
 * is: ..." are skipped in every section.
 *
 * Tokens: 0 more bytes needed (refill and call again); -1 the scanner
 * failed; 1 success status line ("+OK:" and text at the start of a line)
 * and its prompt on the next line; 3 error status line and its prompt
 * (*text: from the colon of "-ERR:" on, up to the prompt's ">"); 4 a
 * character out of place (*text: that character); 10 a socket filter, 11 a
 * script filter, 13 an integrated filter (*text: the name); 12 an active
 * filter (*text: the priority's digits).  Texts stay valid until the next
 * call.  Handles follow the rules of protocol/scan_util.h. */
#ifndef TAVRIX_DOMAIN_FILTER_SCANNER_H
#define TAVRIX_DOMAIN_FILTER_SCANNER_H

#include "tavrix/api.h"
#include "protocol/scan_tokens.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct filter_scanner filter_scanner;
TVX_API int filterlex_init(filter_scanner **handle);
TVX_API int filterlex_destroy(filter_scanner *handle);
TVX_API int filter_lex(filter_scanner *handle, const char **text);
TVX_API int filter_refill(tcp_connection *conn, filter_scanner *handle);
TVX_API void filter_feed(filter_scanner *handle, const char *bytes, int length);
TVX_API void filter_finish(filter_scanner *handle);
TVX_API int filter_unread(filter_scanner *handle);
TVX_API void filter_pause(filter_scanner *handle);

TVX_END_DECLS

#endif
