/* The reply scanners of delegated administration.
 *
 * All four read a stream as protocol/scan_util.h describes: a handle made
 * by <name>lex_init, fed by <name>_refill (one read of the connection) or
 * <name>_feed (bytes), <name>_finish (nothing follows), freed by
 * <name>lex_destroy; token 0 asks for more bytes, -1 tells that the scanner
 * failed; <name>_unread counts the bytes not matched yet.  Each lex call
 * hands out a text and a second text, both valid until the next call; an
 * out parameter the token does not name is NULL.
 *
 * Shared tokens: 1 the success status and its prompt (the reply ended);
 * 3 the error status and its prompt (text: from the colon of "-ERR:" to the
 * end of the prompt); 4 a character out of place (text: that character). */
#ifndef TAVRIX_ADMIN_SCANNERS_H
#define TAVRIX_ADMIN_SCANNERS_H

#include "tavrix/api.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

/* The two-column listings of the administrative access-control list
 * (administrators, groups, principals, resources).  Token 8: one row (text:
 * the first column; second: the rest of the row without trailing blanks,
 * NULL when nothing follows the first column).  Titles, column heads and
 * underlines are passed over. */
typedef struct double_scanner double_scanner;
TVX_API int doublelex_init(double_scanner **handle);
TVX_API int doublelex_destroy(double_scanner *handle);
TVX_API int double_lex(double_scanner *handle, const char **text, const char **second);
TVX_API int double_refill(tcp_connection *conn, double_scanner *handle);
TVX_API void double_feed(double_scanner *handle, const char *bytes, int length);
TVX_API void double_finish(double_scanner *handle);
TVX_API int double_unread(double_scanner *handle);
TVX_API void double_pause(double_scanner *handle);

/* SHOW of an administrator user or group and the effective permissions.
 * Tokens: 15 a user name ("User: " line, or the quoted name of an
 * "Admin-user" block head); 16 a group name (likewise); 8 a value (second:
 * the key, "dname" for "Display name:" and "Description:", "parents" for
 * "Parents:"; text: the value, possibly empty); 20 "Permissions on Server";
 * 21 "Permissions on Domain" (text: the domain); 17 the text of an Allow
 * line and 18 of a Deny line (between the first "(" and the last ")"). */
typedef struct aacl_scanner aacl_scanner;
TVX_API int aacllex_init(aacl_scanner **handle);
TVX_API int aacllex_destroy(aacl_scanner *handle);
TVX_API int aacl_lex(aacl_scanner *handle, const char **text, const char **second);
TVX_API int aacl_refill(tcp_connection *conn, aacl_scanner *handle);
TVX_API void aacl_feed(aacl_scanner *handle, const char *bytes, int length);
TVX_API void aacl_finish(aacl_scanner *handle);
TVX_API int aacl_unread(aacl_scanner *handle);
TVX_API void aacl_pause(aacl_scanner *handle);

/* "LIST members" of an administrator group.  Tokens: 15 a direct user
 * member and 16 a direct group member (lines indented by exactly two
 * blanks; text: the name); 19 anything else, to be passed over (titles, the
 * group itself, deeper levels): the first character of such a line, then
 * the rest of it in runs that end before each "+" and "-" (text: the
 * characters). */
typedef struct aacl_members_scanner aacl_members_scanner;
TVX_API int aacl_memberslex_init(aacl_members_scanner **handle);
TVX_API int aacl_memberslex_destroy(aacl_members_scanner *handle);
TVX_API int aacl_members_lex(aacl_members_scanner *handle, const char **text, const char **second);
TVX_API int aacl_members_refill(tcp_connection *conn, aacl_members_scanner *handle);
TVX_API void aacl_members_feed(aacl_members_scanner *handle, const char *bytes, int length);
TVX_API void aacl_members_finish(aacl_members_scanner *handle);
TVX_API int aacl_members_unread(aacl_members_scanner *handle);
TVX_API void aacl_members_pause(aacl_members_scanner *handle);

/* "LIST PERMISSIONS" of a domain.  Tokens: 15 the head of an administrator
 * user's block ("Admin-user", the name in double quotes, ":"), 16 of a
 * group's; text: the name as listed, between its quotes, backslash escapes
 * included.  Inside a block, 17 the text of an Allow line and 18 of its
 * Deny line (between the first "(" and the last ")"; no colon after the
 * word), which ends the block.  An Allow or Deny line outside a block is
 * out of place (token 4). */
typedef struct domain_permissions_scanner domain_permissions_scanner;
TVX_API int domain_permissionslex_init(domain_permissions_scanner **handle);
TVX_API int domain_permissionslex_destroy(domain_permissions_scanner *handle);
TVX_API int domain_permissions_lex(domain_permissions_scanner *handle, const char **text, const char **second);
TVX_API int domain_permissions_refill(tcp_connection *conn, domain_permissions_scanner *handle);
TVX_API void domain_permissions_feed(domain_permissions_scanner *handle, const char *bytes, int length);
TVX_API void domain_permissions_finish(domain_permissions_scanner *handle);
TVX_API int domain_permissions_unread(domain_permissions_scanner *handle);
TVX_API void domain_permissions_pause(domain_permissions_scanner *handle);

TVX_END_DECLS

#endif
