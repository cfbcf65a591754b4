// The webmail filter upload: "UPLOAD WMFILTER", the server's continuation
// line, the dot-escaped body and the closing dot line.
#define TVX_MODULE "upload_wmfilter"
#include "tavrix/wmfilter.h"

#include <climits>
#include <cstring>

#include "tavrix/error.h"
#include "tavrix/helper.h"

extern "C" int upload_wmfilter(session *s, const char *content) {
    if (!s)
        ERR_ARG("session");
    if (!content)
        ERR_ARG("content");
    if (!s || !content)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (!conn)
        return -1;
    // A body the upload cannot carry exactly is refused before the upload
    // starts (tavrix/command.h: no line of two dots, no lone CR).
    if (strlen(content) > static_cast<size_t>(INT_MAX) || !cmd_body_fits(content)) {
        ERR_ARG("content");
        return -1;
    }
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = qor_tcp_write_string(conn, "UPLOAD WMFILTER\r\n");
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
