/* The scanner of the message listings of the queue and the quarantine: the
 * reply to "VIEW QUEUE" (servers before major version 5), "LIST" in the
 * queue or quarantine context and "LIST FILTER ...", one token per cell.
 *
 * One scanner serves both listings; the handle type chooses the titles it
 * skips: a queue_scanner skips "QUOREL's queue:" and "The result of the
 * filters on QUOREL's queue:", a quarantine_scanner the same titles with
 * "quarantine".  A title of the other kind is a character out of place.
 *
 * Modes: header (before the column line, and after a status) and row (after
 * the column line of either format).  Tokens: 0 more bytes needed (refill
 * and call again); -1 the scanner failed; 1 success status line and its
 * prompt; 3 error status line and its prompt (*text: from the colon of
 * "-ERR:" on, up to the prompt's ">"); 4 a character out of place in the
 * header (*text: that character); 8 one cell (*text: the cell, blanks inside
 * and at its end included); 9 end of a row.  Texts stay valid until the next
 * call.  Handles follow the rules of protocol/scan_util.h.
 *
 * queue_take_cells: right after a cell token, the cells of its row that
 * follow it (at most `room`, into cells[]) when the row was read in one
 * match: the count taken (the next token is then the row end, or the cells
 * beyond the room), and these texts and that of the cell before them stay
 * valid up to and including the row's end token.  -1 when the cell was read
 * on its own (its text is valid until the next call only). */
#ifndef TAVRIX_SERVER_QUEUE_SCANNER_H
#define TAVRIX_SERVER_QUEUE_SCANNER_H

#include "tavrix/api.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

enum queue_token {
    QUEUE_T_END = 0,
    QUEUE_T_OK = 1,
    QUEUE_T_ERROR = 3,
    QUEUE_T_STRAY = 4,
    QUEUE_T_CELL = 8,
    QUEUE_T_ROW_END = 9
};

typedef struct queue_scanner queue_scanner;
TVX_API int queuelex_init(queue_scanner **handle);
TVX_API int queuelex_destroy(queue_scanner *handle);
TVX_API int queue_lex(queue_scanner *handle, const char **text);
TVX_API int queue_refill(tcp_connection *conn, queue_scanner *handle);
TVX_API void queue_feed(queue_scanner *handle, const char *bytes, int length);
TVX_API void queue_finish(queue_scanner *handle);
TVX_API int queue_unread(queue_scanner *handle);
TVX_API void queue_pause(queue_scanner *handle);
TVX_API int queue_take_cells(queue_scanner *handle, const char **cells, int room);

typedef struct quarantine_scanner quarantine_scanner;
TVX_API int quarantinelex_init(quarantine_scanner **handle);
TVX_API int quarantinelex_destroy(quarantine_scanner *handle);
TVX_API int quarantine_lex(quarantine_scanner *handle, const char **text);
TVX_API int quarantine_refill(tcp_connection *conn, quarantine_scanner *handle);
TVX_API void quarantine_feed(quarantine_scanner *handle, const char *bytes, int length);
TVX_API void quarantine_finish(quarantine_scanner *handle);
TVX_API int quarantine_unread(quarantine_scanner *handle);
TVX_API void quarantine_pause(quarantine_scanner *handle);
TVX_API int quarantine_take_cells(quarantine_scanner *handle, const char **cells, int room);

TVX_END_DECLS

#endif
