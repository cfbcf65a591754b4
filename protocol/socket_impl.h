// The connection record behind tavrix/socket.h.  Other modules use the
// accessors of the public header; the fields are here for the transport and
// its tests.
#ifndef TAVRIX_SOCKET_IMPL_H
#define TAVRIX_SOCKET_IMPL_H

#include <stdint.h>

#include "tavrix/socket.h"

struct ssl_ctx_st; // OpenSSL's SSL_CTX
struct ssl_st;     // OpenSSL's SSL
struct tls_api;

// Data bytes one read takes at most; a NUL follows them.
#define TCP_BUFFER_SIZE 131072
// Largest formatted command (qor_tcp_write_format), terminating NUL included.
#define TCP_FORMAT_SIZE 131072
// Default time-out of every wait, in milliseconds.
#define TCP_DEFAULT_TIMEOUT 10000
// How long the server must stay silent behind bytes that may end a reply
// before they are taken to end it (qor_tcp_silent), in milliseconds.
#define TCP_PAUSE 30

struct tcp_connection {
    char *ip;      // the address text the connection was opened with
    char *lastErr; // last CLI error text, up to its first CR; NULL before any
    int port;
    int fd;      // -1 while no socket is open
    int timeout; // milliseconds, for every wait
    int fill;    // bytes the last read brought into buffer
    // Set once a reply went missing, a reader gave up before the end of a
    // reply or a write failed: the client no longer knows which reply
    // belongs to which command, and refuses every further exchange.
    int broken;
    // A plain socket is put in blocking mode once connected: a read then is
    // one recv that the kernel ends after the time-out (SO_RCVTIMEO, and
    // SO_SNDTIMEO for writes), set to applied_timeout, which follows
    // `timeout` before each wait.  A time-out of 0 or less, or a socket that
    // could not be set up so, waits with poll instead.  TLS always polls.
    int blocking;
    int applied_timeout; // ms in the socket's options; 0 while none is set
    int pause;           // ms of silence qor_tcp_silent waits for; TCP_PAUSE
    // Set when bytes may have come behind the reply read last: it ended at
    // a pause of the server (qor_tcp_silent), a read took all the room it
    // had, or the connection is TLS (whose layer may hold decrypted bytes).
    // The next write then starts a command: bytes that came unasked before
    // it mark the connection out of step (they would be read as its reply).
    // A reply that ended on its own, in a read that left room, leaves none
    // a server in step could send, and costs the write no look.
    int unsettled;
    struct ssl_ctx_st *ssl_context; // NULL for a plain connection
    struct ssl_st *ssl;             // NULL for a plain connection
    const struct tls_api *tls;      // the OpenSSL functions, with ssl_context
    char buffer[TCP_BUFFER_SIZE + 1];
};

TVX_BEGIN_DECLS

// Parses a numeric IPv4 address into *out (host order): 0, or -1 after
// recording err_arg "ip".
TVX_INTERNAL int tcp_parse_ipv4(const char *text, uint32_t *out);

TVX_END_DECLS

#endif
