// The uploads of a body: the webmail filter's "UPLOAD WMFILTER" (and a
// script filter's "UPLOAD FILTER"), the server's continuation line, the
// dot-escaped body and the closing dot line.
#define TVX_MODULE "upload_wmfilter"
#include "tavrix/wmfilter.h"

#include <climits>
#include <cstring>

#include "tavrix/error.h"
#include "tavrix/helper.h"

int upload_body(session *s, const char *command, const char *content, const char *content_name) {
    if (!s)
        ERR_ARG("session");
    if (!content)
        ERR_ARG(content_name);
    if (!s || !content || !command)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (!conn)
        return -1;
    // A body the upload cannot carry exactly is refused before the upload
    // starts (tavrix/command.h: no line of two dots, no lone CR).
    if (strlen(content) > static_cast<size_t>(INT_MAX) || !cmd_body_fits(content)) {
        ERR_ARG(content_name);
        return -1;
    }
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = qor_tcp_write_string(conn, command);
    // Only the continuation line lets the body go out: a complete status
    // means the server is not waiting for one.
    if (result == 0)
        result = do_command_parse_response(scanner, conn, 1);
    if (result == 0)
        result = do_command_eset_value(scanner, conn, content);
    if (result == 0)
        result = do_command_parse_response(scanner, conn, 0);
    responselex_destroy(scanner);
    return result == 0 ? 0 : -1;
}

extern "C" int upload_wmfilter(session *s, const char *content) {
    return upload_body(s, "UPLOAD WMFILTER\r\n", content, "content");
}
