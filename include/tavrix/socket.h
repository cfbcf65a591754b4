/* The TCP/TLS connection to the server's CLI. */
#ifndef TAVRIX_SOCKET_H
#define TAVRIX_SOCKET_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

typedef struct tcp_connection tcp_connection;

TVX_API tcp_connection *qor_tcp_open(const char *ip, int port);
TVX_API tcp_connection *qor_ssl_init(void);
TVX_PHP TVX_API int qor_secure_tcp_open(const char *ip, int port, tcp_connection *conn);
TVX_API void qor_tcp_close(tcp_connection *conn);

/* Waits up to the time-out for data and returns what one read brought, in
 * the connection's buffer (valid until the next read) with a NUL behind it;
 * *length gets the byte count, NULs in the data included.  Where a reply
 * ends is for the scanner that reads it to say.  NULL when nothing came in
 * time or the read failed: the connection is then out of step. */
TVX_API const char *qor_tcp_read_bytes(tcp_connection *conn, int *length);
TVX_API const char *qor_tcp_read(tcp_connection *conn);
/* One read of up to room bytes straight into buf (no NUL added): the byte
 * count, or -1 as qor_tcp_read_bytes gives NULL. */
TVX_INTERNAL int tcp_read_into(tcp_connection *conn, char *buf, int room);
/* Waits for data no longer than the connection's pause (a few tens of
 * milliseconds, and never past its time-out): 1 when the server stayed
 * silent all that time, 0 when data waits to be read or the wait cannot
 * tell (the read that follows does).  A reply scanner asks this before it
 * takes the bytes at hand for a whole reply that only the server's silence
 * can end: a status line with its prompt on the same line. */
TVX_API int qor_tcp_silent(tcp_connection *conn);
TVX_API int qor_tcp_write_string(tcp_connection *conn, const char *text);
/* Sends the length bytes of data, all of them: 0, or -1 after recording
 * the failure, as qor_tcp_write_string does for a text of that length. */
TVX_INTERNAL int tcp_write_all(tcp_connection *conn, const char *data, int length);
TVX_API int qor_tcp_write_format(tcp_connection *conn, const char *format, const char *value);
TVX_API int qor_tcp_write_escaped(tcp_connection *conn, const char *value, int length);

TVX_API void qor_tcp_lastErr_set(tcp_connection *conn, const char *text);
TVX_API const char *qor_tcp_lastErr_get(tcp_connection *conn);
TVX_API int qor_tcp_timeout_get(tcp_connection *conn);
TVX_API void qor_tcp_timeout_set(tcp_connection *conn, int ms);
TVX_API const char *qor_tcp_ip_get(tcp_connection *conn);
TVX_API int qor_tcp_port_get(tcp_connection *conn);
TVX_API int qor_tcp_fd_get(tcp_connection *conn);

/* 1 once the connection has lost step with the server (a reply timed out,
 * stopped half-way, was left unread or the peer went away): a late reply
 * would otherwise be read as the answer to the next command.  Every later
 * write and refill fails. */
TVX_API int qor_tcp_broken_get(tcp_connection *conn);
/* Marks the connection out of step: used when a reply left it unknown where
 * the server stands (a leave command answered neither yes nor no, a reader
 * left a reply before its closing prompt). */
TVX_API void qor_tcp_broken_set(tcp_connection *conn);

TVX_END_DECLS

#endif
