/* The address table scanner: the tables of listeners ("LIST LISTENERS") and
 * of allow and deny rules ("LIST ALLOWRULES", "LIST DENYRULES"), one token
 * per cell.  A cell is any run of characters without blanks or bars, so
 * bracketed IPv6 addresses with a port ("[::1]:110") are one cell.
 *
 * Tokens: 0 bytes needed; 1 success status and prompt; 3 error status
 * and its prompt (*text: the server's text after "-ERR: ", up to the line end); 4 a
 * character out of place (*text: that character); 8 one cell.  The texts
 * stay valid until the next call or feed. */
#ifndef TAVRIX_SERVER_ADDRESS_TABLE_H
#define TAVRIX_SERVER_ADDRESS_TABLE_H

#include "tavrix/api.h"
#include "tavrix/socket.h"
#include "protocol/scan_tokens.h"

TVX_BEGIN_DECLS

typedef struct address_table_scanner address_table_scanner;
int address_tablelex_init(address_table_scanner **handle);
int address_tablelex_destroy(address_table_scanner *handle);
int address_table_lex(address_table_scanner *handle, const char **text);
int address_table_refill(tcp_connection *conn, address_table_scanner *handle);
void address_table_feed(address_table_scanner *handle, const char *bytes, int length);
void address_table_finish(address_table_scanner *handle);
int address_table_unread(address_table_scanner *handle);
void address_table_pause(address_table_scanner *handle);

TVX_END_DECLS

#endif
