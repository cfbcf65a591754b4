/* The subscriber table scanner: the answer to "LIST users" in a mailing
 * list's context, one token per subscriber row.
 *
 *     The list of Users for this mail list:
 *     email              | name
 *     -------------------------
 *     jdoe@example.com   | John Doe
 *     bob+news@example.com |
 *     +OK: Operation completed successfully
 *     <list#>
 *
 * The column heading and its rule are optional.  A row is the address (any
 * run of characters other than blanks, line ends and "|"), optional
 * blanks, "|", optional blanks and the name: the rest of the line (trailing
 * blanks belong to it); an empty rest is no name.
 *
 * Tokens: 0 bytes needed; 1 success status and prompt; 3 error status and
 * its prompt (*value: the server's text after "-ERR: ", up to the line end);
 * 4 a character out of place (*value: that character); 7 one row (the
 * address is copied into `key`, MAILLIST_USERS_KEY_SIZE bytes, cut to fit;
 * *value: the name or NULL); -1 the scanner failed.  Texts stay valid until
 * the next call.
 * After tokens 1, 3 and 4 the scanner stands before a new reply. */
#ifndef TAVRIX_DOMAIN_MAILLIST_USERS_H
#define TAVRIX_DOMAIN_MAILLIST_USERS_H

#include "tavrix/api.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

#define MAILLIST_USERS_KEY_SIZE 1024

typedef struct maillist_users_scanner maillist_users_scanner;
int maillist_userslex_init(maillist_users_scanner **handle);
int maillist_userslex_destroy(maillist_users_scanner *handle);
int maillist_users_lex(maillist_users_scanner *handle, char *key, const char **value);
int maillist_users_refill(tcp_connection *conn, maillist_users_scanner *handle);
void maillist_users_feed(maillist_users_scanner *handle, const char *bytes, int length);
void maillist_users_finish(maillist_users_scanner *handle);
int maillist_users_unread(maillist_users_scanner *handle);
void maillist_users_pause(maillist_users_scanner *handle);

TVX_END_DECLS

#endif
