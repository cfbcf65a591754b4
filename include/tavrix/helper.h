/* The command/reply exchange and small text helpers shared by every record. */
#ifndef TAVRIX_HELPER_H
#define TAVRIX_HELPER_H

#include "tavrix/api.h"
#include "tavrix/command.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

/* Scanner handles are opaque; each is a re-entrant flex scanner. */
typedef struct response_scanner response_scanner;

/* Creates a response scanner into *handle; 0 on success. */
TVX_API int responselex_init(response_scanner **handle);
TVX_API int responselex_destroy(response_scanner *handle);
/* Next token of the status reply; *text is set for token 3 (error text). */
TVX_API int response_lex(response_scanner *handle, const char **text);
/* Hands the next read of the connection to the scanner: 0, or -1 after
 * recording "Invalid/incomplete response received from server". */
TVX_API int response_refill(tcp_connection *conn, response_scanner *handle);
/* Hands a copy of bytes to the scanner directly (tests, fuzzers, benchmarks);
 * _finish: no byte follows; _unread: bytes fed and not yet matched. */
TVX_INTERNAL void response_feed(response_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void response_finish(response_scanner *handle);
TVX_INTERNAL int response_unread(response_scanner *handle);
TVX_INTERNAL void response_pause(response_scanner *handle);

TVX_API int do_command_parse_response(response_scanner *scanner, tcp_connection *conn, char expect_continuation);
/* Sends one whole command line and tells how the server answered:
 * COMMAND_ACCEPTED, COMMAND_REFUSED (an error status: the server did not act
 * and stays where it was) or COMMAND_FAILED (no usable answer). */
enum command_verdict { COMMAND_FAILED = -1, COMMAND_ACCEPTED = 0, COMMAND_REFUSED = 1 };
TVX_API int do_command_verdict(response_scanner *scanner, tcp_connection *conn, const char *command);
TVX_API int do_command_with_buffer(response_scanner *scanner, tcp_connection *conn, const char *command);
TVX_API int do_command_with_scanner(response_scanner *scanner, tcp_connection *conn, const char *format, const char *value);
TVX_API int do_command_with_scanner2(response_scanner *scanner, tcp_connection *conn, const char *format, int value);
TVX_API int do_command_with_scanner2_s(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                                       const char *b);
TVX_API int do_command_with_scanner3(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                                     const char *b, const char *c);
TVX_API int do_command_with_scanner4(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                                     long long x, long long y);
TVX_API int do_command_with_scanner4_s(response_scanner *scanner, tcp_connection *conn, const char *format,
                                       const char *a, const char *b, const char *c, const char *d);
TVX_API int do_command(tcp_connection *conn, const char *format, const char *a, const char *b, const char *c);
/* Builds a command with the command builder (tavrix/command.h) and sends
 * it with the scanner given (cmd_send) or one made for the call (cmd_do);
 * 0 when the server accepted it, else -1.  Refusals carry the caller's
 * module and line. */
TVX_INTERNAL int cmd_send_at(const char *module, int line, response_scanner *scanner, tcp_connection *conn,
                             const char *format, const cmd_value *values, size_t count);
#define cmd_send(scanner, conn, format, values, count)                                                             \
    cmd_send_at(TVX_MODULE, __LINE__, (scanner), (conn), (format), (values), (count))
#define cmd_do(conn, format, values, count) cmd_send_at(TVX_MODULE, __LINE__, NULL, (conn), (format), (values), (count))
TVX_API int do_command_eset(response_scanner *scanner, tcp_connection *conn, const char *key, const char *value);
TVX_API int do_command_eset_value(response_scanner *scanner, tcp_connection *conn, const char *value);

TVX_API int set_char_field(const char **field, const char *value);
TVX_API int string_destroy(void *text);
TVX_API const char *ignore_file_prefix(const char *text);
TVX_API int begins_with(const char *text, const char *prefix);
TVX_API int contains_LF(const char *text);
TVX_API const char *strstr_case(const char *text, const char *sought);
TVX_INTERNAL int _strlcat(char *buffer, int size, const char *text);

/* Value checks for command lines: 1 when the value may be carried; the
 * command builder's checks (cmd_fits) of CMD_QUOTED, CMD_WORD, CMD_LINE. */
TVX_INTERNAL int value_fits_quoted(const char *value, char quote);
TVX_INTERNAL int value_fits_word(const char *value);
TVX_INTERNAL int value_fits_line(const char *value);

TVX_END_DECLS

#endif
