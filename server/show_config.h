/* The scanner of the configuration text: the reply to "SHOW config", one
 * token per line of output.
 *
 * Tokens: 0 bytes needed (refill and call again); 1 the success status
 * line and the prompt; 3 the error status line and the prompt (*text: the
 * server's text after "-ERR", up to the line end); 4 text that is neither a
 * line nor a status (*text: that text); 8 one whole line of output, its
 * line end included (*text).  Texts stay valid until the next call or feed.
 * Handles follow the rules of protocol/scan_util.h. */
#ifndef TAVRIX_SERVER_SHOW_CONFIG_H
#define TAVRIX_SERVER_SHOW_CONFIG_H

#include "tavrix/api.h"
#include "tavrix/socket.h"

TVX_BEGIN_DECLS

typedef struct show_config_scanner show_config_scanner;
TVX_API int show_configlex_init(show_config_scanner **handle);
TVX_API int show_configlex_destroy(show_config_scanner *handle);
TVX_API int show_config_lex(show_config_scanner *handle, const char **text);
TVX_API int show_config_refill(tcp_connection *conn, show_config_scanner *handle);
TVX_INTERNAL void show_config_feed(show_config_scanner *handle, const char *bytes, int length);
TVX_INTERNAL void show_config_finish(show_config_scanner *handle);
TVX_INTERNAL int show_config_unread(show_config_scanner *handle);
TVX_INTERNAL void show_config_pause(show_config_scanner *handle);

TVX_END_DECLS

#endif
