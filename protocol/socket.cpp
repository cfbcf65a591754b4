// The TCP/TLS connection to the server's CLI: connecting, reading what the
// server sent as it comes (the scanners decide where a reply ends), and
// sending commands.
#define TVX_MODULE "socket"
#include "socket_impl.h"
#include "tavrix/command.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tls.h"

namespace {

const char kOutOfStep[] = "connection is out of step with the server after an incomplete reply";
const char kLate[] = "no reply within the time-out: the connection is out of step with the server";
// What the reply readers record for bytes behind a reply's closing prompt.
const char kUnasked[] = "data behind the prompt";

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The start of a wait the kernel times (SO_RCVTIMEO): read only to bound
// the rest of the wait should a signal cut it short.  The coarse clock is
// the same clock read at the kernel's tick, without the hardware counter,
// and the kernel's own time-out is counted in those ticks too: the rest of
// a cut wait ends at most one tick before the full wait would have.
long long coarse_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long deadline_after(int timeout_ms) {
    return now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
}

// Waits for `events` on fd until the deadline: 1 when the descriptor is
// reported ready, 0 on time-out, -1 when poll fails (errno tells why).
int wait_until(int fd, short events, long long deadline) {
    for (;;) {
        long long left = deadline - now_ms();
        if (left < 0)
            left = 0;
        if (left > INT_MAX)
            left = INT_MAX;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// The socket BIO of OpenSSL writes without MSG_NOSIGNAL: while a TLS call
// runs, SIGPIPE is blocked in this thread, and one that the call raised is
// taken off the pending set before the old mask comes back.
class SigpipeGuard {
public:
    explicit SigpipeGuard(bool active) : active_(active) {
        if (!active_)
            return;
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~SigpipeGuard() {
        if (!active_)
            return;
        int saved_errno = errno;
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        errno = saved_errno;
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    bool active_;
    bool was_pending_ = false;
    sigset_t pipe_;
    sigset_t saved_;
};

// Opens a non-blocking socket connected to ip:port into conn->fd, waiting
// at most conn->timeout for the connect.  0, or -1 after recording.
int open_socket(tcp_connection *conn, const char *ip, int port, uint32_t *address) {
    if (port < 0 || port > 65535) {
        ERR_ARG("port");
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ERR_CONNECT(errno);
        return -1;
    }
    if (tcp_parse_ipv4(ip, address) != 0) {
        close(fd);
        return -1;
    }
    // Commands and multi-line values go out in several small writes; the
    // reply is only sent once the last one arrived.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(*address);
    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        int err = errno;
        if (err == EINPROGRESS || err == EINTR) {
            int ready = wait_until(fd, POLLOUT, deadline_after(conn->timeout));
            if (ready == 0) {
                err = ETIMEDOUT;
            } else if (ready < 0) {
                err = errno;
            } else {
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        if (err != 0) {
            close(fd);
            ERR_CONNECT(err);
            return -1;
        }
    }
    conn->fd = fd;
    return 0;
}

// Bits of SSL_OP_NO_SSLv2, _SSLv3, _TLSv1 and _TLSv1_1 in OpenSSL before
// 1.1, which has no minimum-version control; SSL_CTRL_OPTIONS sets them.
constexpr long kLegacyNoOldProtocols = 0x01000000L | 0x02000000L | 0x04000000L | 0x10000000L;
constexpr int kLegacyCtrlOptions = 32;

// TLS 1.2 at least, and a server certificate that chains to the default
// trust store.  False when any of it cannot be set.
bool configure_context(const tls_api *t, SSL_CTX *ctx) {
    if (t->ctx_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1) {
        if (!t->legacy)
            return false;
        long options = t->ctx_ctrl(ctx, kLegacyCtrlOptions, kLegacyNoOldProtocols, nullptr);
        if ((options & kLegacyNoOldProtocols) != kLegacyNoOldProtocols)
            return false;
    }
    if (t->ctx_set_default_verify_paths(ctx) != 1)
        return false;
    t->ctx_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return true;
}

// The client handshake over conn->fd, the certificate checked for the
// address connected to.  0, or -1 after recording err_connect.
int handshake(tcp_connection *conn, uint32_t address) {
    const tls_api *t = conn->tls;
    char ip[16];
    snprintf(ip, sizeof ip, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
             address & 255);

    if (!configure_context(t, conn->ssl_context)) {
        ERR_CONNECT(-1);
        return -1;
    }
    conn->ssl = t->ssl_new(conn->ssl_context);
    if (!conn->ssl) {
        ERR_CONNECT(-1);
        return -1;
    }
    X509_VERIFY_PARAM *param = t->ssl_get0_param(conn->ssl);
    // SSL_set_fd attaches a socket BIO that leaves the socket open.
    if (t->ssl_set_fd(conn->ssl, conn->fd) != 1 || !param || t->param_set1_ip_asc(param, ip) != 1) {
        ERR_CONNECT(-1);
        return -1;
    }

    SigpipeGuard guard(true);
    long long deadline = deadline_after(conn->timeout);
    for (;;) {
        t->err_clear_error();
        int r = t->ssl_connect(conn->ssl);
        if (r == 1)
            return 0;
        int e = t->ssl_get_error(conn->ssl, r);
        short events;
        if (e == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (e == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            t->err_clear_error(); // leave nothing of ours in the host's error queue
            ERR_CONNECT(r);
            return -1;
        }
        int ready = wait_until(conn->fd, events, deadline);
        if (ready != 1) {
            ERR_CONNECT(ready == 0 ? ETIMEDOUT : errno);
            return -1;
        }
    }
}

void drop_tls(tcp_connection *conn) {
    if (conn->ssl)
        conn->tls->ssl_free(conn->ssl);
    if (conn->ssl_context)
        conn->tls->ctx_free(conn->ssl_context);
    conn->ssl = nullptr;
    conn->ssl_context = nullptr;
}

// A connected plain socket goes to blocking mode, so that a read or write
// that need not wait costs one system call and one that must wait is woken
// straight into it.  Left non-blocking (and polled) when that fails.
void use_blocking_io(tcp_connection *conn) {
    int flags = fcntl(conn->fd, F_GETFL);
    if (flags >= 0 && fcntl(conn->fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        conn->blocking = 1;
}

// True when the next plain recv or send may block: the socket is in
// blocking mode and its SO_RCVTIMEO and SO_SNDTIMEO hold the connection's
// time-out.  A time-out of 0 or less never blocks (in the socket options 0
// would mean no limit at all).
bool kernel_timeouts(tcp_connection *conn) {
    if (!conn->blocking || conn->timeout <= 0)
        return false;
    if (conn->applied_timeout == conn->timeout)
        return true;
    timeval tv{};
    tv.tv_sec = conn->timeout / 1000;
    tv.tv_usec = (conn->timeout % 1000) * 1000;
    if (setsockopt(conn->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(conn->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        conn->applied_timeout = 0;
        return false;
    }
    conn->applied_timeout = conn->timeout;
    return true;
}

// One plain read into buf: the byte count; 0 when the time-out passed with
// nothing (or the wait itself failed); -1 after recording err_read (with
// errno 0 when the server closed the connection).
int plain_receive(tcp_connection *conn, char *buf, int room) {
    long long deadline;
    if (kernel_timeouts(conn)) {
        long long start = coarse_now_ms();
        ssize_t r = recv(conn->fd, buf, static_cast<size_t>(room), 0);
        if (r > 0)
            return static_cast<int>(r);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0; // SO_RCVTIMEO: the time-out passed
        if (!(r < 0 && errno == EINTR)) {
            ERR_READ(r == 0 ? 0 : errno);
            return -1;
        }
        // A signal cut the wait short: the rest of it is polled, so that
        // signals never stretch it.
        deadline = start + conn->timeout;
    } else {
        deadline = deadline_after(conn->timeout);
    }
    for (;;) {
        if (wait_until(conn->fd, POLLIN, deadline) != 1)
            return 0;
        ssize_t r = recv(conn->fd, buf, static_cast<size_t>(room), MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int>(r);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        ERR_READ(r == 0 ? 0 : errno);
        return -1;
    }
}

// One TLS read into buf: the byte count; 0 when the time-out passed with
// nothing (or the wait failed); -1 after recording err_read.  Data the TLS
// layer has decrypted already is taken without waiting on the socket.
int tls_receive(tcp_connection *conn, char *buf, int room) {
    const tls_api *t = conn->tls;
    long long deadline = deadline_after(conn->timeout);
    short events = POLLIN;
    for (;;) {
        if (!(events == POLLIN && t->ssl_pending(conn->ssl) > 0) && wait_until(conn->fd, events, deadline) != 1)
            return 0;
        t->err_clear_error();
        errno = 0;
        int r = t->ssl_read(conn->ssl, buf, room);
        if (r > 0)
            return r;
        int saved = errno;
        int e = t->ssl_get_error(conn->ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            events = POLLIN;
            continue;
        }
        if (e == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
            continue;
        }
        t->err_clear_error();
        ERR_READ(e == SSL_ERROR_SSL ? EPROTO : saved);
        return -1;
    }
}

// What the server sent by a deadline (the deadline passed already: what is
// there now): nothing, application data, or something else (the end of
// the connection, an error), which the read that follows tells.  Under TLS
// a record that carries no data (a TLS 1.3 key update, a session ticket)
// is taken on the way and is nothing; a record still arriving is data, as
// its bytes would be on a plain socket.
enum class Incoming { nothing, data, other };

Incoming incoming_by(tcp_connection *conn, long long deadline) {
    if (!conn->ssl) {
        int ready = wait_until(conn->fd, POLLIN, deadline);
        return ready == 0 ? Incoming::nothing : ready > 0 ? Incoming::data : Incoming::other;
    }
    const tls_api *t = conn->tls;
    for (;;) {
        if (t->ssl_pending(conn->ssl) > 0)
            return Incoming::data;
        int ready = wait_until(conn->fd, POLLIN, deadline);
        if (ready <= 0)
            return ready == 0 ? Incoming::nothing : Incoming::other;
        SigpipeGuard guard(true);
        char byte;
        t->err_clear_error();
        int r = t->ssl_peek(conn->ssl, &byte, 1);
        if (r > 0)
            return Incoming::data;
        int e = t->ssl_get_error(conn->ssl, r);
        t->err_clear_error();
        if (e != SSL_ERROR_WANT_READ)
            return Incoming::other;
        // Without SSL_has_pending a part of a record cannot be told from a
        // record that carried nothing: it counts as data.
        if (!t->ssl_has_pending || t->ssl_has_pending(conn->ssl))
            return Incoming::data;
    }
}

// Bytes the server sent although no command was waiting for them, looked
// for before a command is written, without waiting: on a plain socket one
// peek, under TLS the data the layer holds or the socket brings.  The end
// of the connection is no such byte: the command's write or read reports
// it.
bool unasked_bytes(tcp_connection *conn) {
    if (conn->ssl)
        return incoming_by(conn, 0) == Incoming::data;
    char byte;
    ssize_t r;
    do {
        r = recv(conn->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// A read that handed nothing over: whatever the server still sends belongs
// to a command the caller has given up on.
const char *read_failed(tcp_connection *conn) {
    conn->broken = 1;
    conn->fill = 0;
    conn->buffer[0] = '\0';
    return nullptr;
}

bool refuse_broken(tcp_connection *conn) {
    if (!conn->broken)
        return false;
    ERR_CUSTOM(kOutOfStep);
    return true;
}

int write_failed(tcp_connection *conn, int err) {
    ERR_WRITE(err);
    conn->broken = 1;
    return -1;
}

// One plain write of up to length bytes: the count sent, or -1 after
// recording err_write (the connection is then broken).  A write waits for
// room in the socket no longer than the time-out.
int plain_send(tcp_connection *conn, const char *data, int length) {
    long long deadline;
    if (kernel_timeouts(conn)) {
        // Bytes the socket has room for go at once, with no wait to time:
        // only a send that finds no room waits, from the moment it starts.
        ssize_t r = send(conn->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int>(r);
        if (!(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
            return write_failed(conn, r == 0 ? EPIPE : errno);
        long long start = now_ms();
        r = send(conn->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (r > 0)
            return static_cast<int>(r);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return write_failed(conn, ETIMEDOUT); // SO_SNDTIMEO: no room in time
        if (!(r < 0 && errno == EINTR))
            return write_failed(conn, r == 0 ? EPIPE : errno);
        deadline = start + conn->timeout; // the rest of the wait is polled
    } else {
        deadline = deadline_after(conn->timeout);
    }
    for (;;) {
        ssize_t r = send(conn->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int>(r);
        if (r < 0 && errno == EINTR)
            continue;
        if (!(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return write_failed(conn, r == 0 ? EPIPE : errno);
        int ready = wait_until(conn->fd, POLLOUT, deadline);
        if (ready != 1)
            return write_failed(conn, ready == 0 ? ETIMEDOUT : errno);
    }
}

// One TLS write of the whole buffer (OpenSSL writes records whole): the
// count, or -1 after recording err_write.  Each wait for the socket is
// bounded by the time-out.
int tls_send(tcp_connection *conn, const char *data, int length) {
    const tls_api *t = conn->tls;
    for (;;) {
        t->err_clear_error();
        errno = 0;
        int r = t->ssl_write(conn->ssl, data, length);
        if (r > 0)
            return r;
        int saved = errno;
        int e = t->ssl_get_error(conn->ssl, r);
        short events;
        if (e == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (e == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            t->err_clear_error();
            return write_failed(conn, e == SSL_ERROR_SSL ? EPROTO : saved);
        }
        int ready = wait_until(conn->fd, events, deadline_after(conn->timeout));
        if (ready != 1)
            return write_failed(conn, ready == 0 ? ETIMEDOUT : errno);
    }
}

// Sends a text of any length in pieces tcp_write_all accepts.
int write_bytes(tcp_connection *conn, const char *data, size_t length) {
    do {
        int piece = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        if (tcp_write_all(conn, data, piece) != 0)
            return -1;
        data += piece;
        length -= static_cast<size_t>(piece);
    } while (length > 0);
    return 0;
}

// A connection record that holds no socket yet, or NULL (with the entry).
tcp_connection *connection_new() {
    auto *conn = static_cast<tcp_connection *>(calloc(1, sizeof(tcp_connection)));
    if (!conn) {
        ERR_MEMORY(sizeof(tcp_connection));
        return nullptr;
    }
    conn->fd = -1;
    conn->timeout = TCP_DEFAULT_TIMEOUT;
    conn->pause = TCP_PAUSE;
    return conn;
}

// Keeps the peer the socket was opened to: 0, or -1 with the socket closed.
int keep_peer(tcp_connection *conn, const char *ip, int port) {
    char *copy = strdup(ip);
    if (!copy) {
        ERR_MEMORY(strlen(ip) + 1);
        close(conn->fd);
        conn->fd = -1;
        return -1;
    }
    free(conn->ip);
    conn->ip = copy;
    conn->port = port;
    return 0;
}

} // namespace

extern "C" {

int tcp_parse_ipv4(const char *text, uint32_t *out) {
    if (!text || !out) {
        ERR_ARG("ip");
        return -1;
    }
    // Exactly four groups of one to three decimal digits, each at most 255.
    uint32_t address = 0;
    const char *p = text;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && *p++ != '.')
            goto refuse;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            digits++;
        }
        if (digits == 0 || value > 255)
            goto refuse;
        address = (address << 8) | value;
    }
    if (*p != '\0')
        goto refuse;
    *out = address;
    return 0;
refuse:
    ERR_ARG("ip");
    return -1;
}

tcp_connection *qor_tcp_open(const char *ip, int port) {
    if (!ip) {
        ERR_ARG("ip");
        return nullptr;
    }
    tcp_connection *conn = connection_new();
    if (!conn)
        return nullptr;
    uint32_t address;
    if (open_socket(conn, ip, port, &address) != 0) {
        free(conn);
        return nullptr;
    }
    use_blocking_io(conn);
    if (keep_peer(conn, ip, port) != 0) {
        free(conn);
        return nullptr;
    }
    return conn;
}

tcp_connection *qor_ssl_init(void) {
    const tls_api *t = tls_load();
    if (!t)
        return nullptr;
    tcp_connection *conn = connection_new();
    if (!conn)
        return nullptr;
    conn->tls = t;
    const SSL_METHOD *method = t->method();
    conn->ssl_context = method ? t->ctx_new(method) : nullptr;
    if (!conn->ssl_context) {
        ERR_CUSTOM("could not create a TLS context");
        free(conn);
        return nullptr;
    }
    return conn;
}

int qor_secure_tcp_open(const char *ip, int port, tcp_connection *conn) {
    if (!ip)
        ERR_ARG("ip");
    if (!conn)
        ERR_ARG("tcp_connection");
    if (!ip || !conn)
        return -1;
    // Only a record of qor_ssl_init that holds no socket yet can be opened.
    if (!conn->ssl_context || !conn->tls || conn->ssl || conn->fd >= 0) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    uint32_t address;
    if (open_socket(conn, ip, port, &address) != 0) {
        conn->fd = -1;
        return -1;
    }
    if (keep_peer(conn, ip, port) != 0)
        return -1;
    // The connect and the handshake are bounded by the record's time-out
    // (its default, or what its owner set before the open).
    if (handshake(conn, address) != 0) {
        drop_tls(conn);
        close(conn->fd);
        conn->fd = -1;
        return -1;
    }
    conn->timeout = TCP_DEFAULT_TIMEOUT;
    return 0;
}

void qor_tcp_close(tcp_connection *conn) {
    if (!conn)
        return;
    drop_tls(conn);
    if (conn->fd >= 0)
        close(conn->fd);
    free(conn->ip);
    free(conn->lastErr);
    free(conn);
}

const char *qor_tcp_read_bytes(tcp_connection *conn, int *length) {
    if (length)
        *length = 0;
    int n = tcp_read_into(conn, conn ? conn->buffer : nullptr, TCP_BUFFER_SIZE);
    if (n <= 0)
        return nullptr;
    conn->fill = n;
    conn->buffer[n] = '\0';
    if (length)
        *length = n;
    return conn->buffer;
}

const char *qor_tcp_read(tcp_connection *conn) { return qor_tcp_read_bytes(conn, nullptr); }

int tcp_read_into(tcp_connection *conn, char *buf, int room) {
    if (!conn) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    if (conn->fd < 0 || !buf || room <= 0) {
        read_failed(conn);
        return -1;
    }
    int n;
    if (conn->ssl) {
        SigpipeGuard guard(true);
        n = tls_receive(conn, buf, room);
    } else {
        n = plain_receive(conn, buf, room);
    }
    if (n <= 0) {
        // Whatever the server still sends belongs to a command the caller
        // has given up on.
        if (n == 0)
            ERR_CUSTOM(kLate);
        read_failed(conn);
        return -1;
    }
    if (n == room || conn->ssl)
        conn->unsettled = 1;
    return n;
}

int qor_tcp_silent(tcp_connection *conn) {
    if (!conn || conn->fd < 0 || conn->broken)
        return 0;
    int wait = conn->pause < conn->timeout ? conn->pause : conn->timeout;
    if (incoming_by(conn, deadline_after(wait)) != Incoming::nothing)
        return 0;
    // The rest of a reply that took its time would come unasked.
    conn->unsettled = 1;
    return 1;
}

int tcp_write_all(tcp_connection *conn, const char *data, int length) {
    if (!conn) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    if (length < 0 || (!data && length > 0)) {
        ERR_ARG("data");
        return -1;
    }
    if (refuse_broken(conn))
        return -1;
    if (length == 0)
        return 0;
    if (conn->fd < 0)
        return write_failed(conn, EBADF);
    // The first write after a reply that may have left bytes behind starts
    // a command: bytes that came in since would be read as its reply.
    if (conn->unsettled) {
        conn->unsettled = 0;
        if (unasked_bytes(conn)) {
            ERR_CLI_RESPONSE(kUnasked);
            conn->broken = 1;
            return -1;
        }
    }

    SigpipeGuard guard(conn->ssl != nullptr);
    while (length > 0) {
        int sent = conn->ssl ? tls_send(conn, data, length) : plain_send(conn, data, length);
        if (sent < 0)
            return -1;
        data += sent;
        length -= sent;
    }
    return 0;
}

int qor_tcp_write_string(tcp_connection *conn, const char *text) {
    if (!conn) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    if (refuse_broken(conn))
        return -1;
    if (!text) {
        ERR_ARG("text");
        return -1;
    }
    return write_bytes(conn, text, strlen(text));
}

int qor_tcp_write_format(tcp_connection *conn, const char *format, const char *value) {
    if (!conn) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    if (refuse_broken(conn))
        return -1;
    if (!format || !value) {
        ERR_ARG(format ? "value" : "format");
        return -1;
    }
    // One text value at most, travelling as its place in the format says.
    cmd_kind kind = CMD_LINE;
    int n = cmd_format_kinds(format, &kind, 1);
    if (n < 0 || n > 1 || (n == 1 && kind == CMD_INT))
        return -1;
    const cmd_value v{kind, "value", value, 0};
    // The text's length: the format less its conversions, plus the value.
    // One that does not fit is refused without an entry.
    size_t length = strlen(format) - (n ? 2 : 0) + (n ? strlen(value) : 0);
    for (const char *p = strstr(format, "%%"); p; p = strstr(p + 2, "%%"))
        --length;
    if (length >= TCP_FORMAT_SIZE)
        return -1;
    size_t room = length + 1;
    char small[512];
    char *buf = room <= sizeof small ? small : static_cast<char *>(malloc(room));
    if (!buf) {
        ERR_MEMORY(room);
        return -1;
    }
    long long built = cmd_build(buf, room, format, &v, static_cast<size_t>(n));
    int result = built < 0 ? -1 : tcp_write_all(conn, buf, static_cast<int>(built));
    if (buf != small)
        free(buf);
    return result;
}

int qor_tcp_write_escaped(tcp_connection *conn, const char *value, int length) {
    if (!conn) {
        ERR_ARG("tcp_connection");
        return -1;
    }
    if (refuse_broken(conn))
        return -1;
    if (length < 0 || (!value && length > 0)) {
        ERR_ARG("value");
        return -1;
    }
    // A line made of one dot would end the value on the server; it goes out
    // as two dots.  CR LF, a bare LF and a bare CR all end a line here, so
    // that no line end the server might honour lets a lone dot through.
    char out[16384];
    int used = 0;
    bool line_start = true;
    for (int i = 0; i < length; ++i) {
        char c = value[i];
        if (used > static_cast<int>(sizeof out) - 2) {
            if (tcp_write_all(conn, out, used) != 0)
                return -1;
            used = 0;
        }
        if (line_start && c == '.' && (i + 1 == length || value[i + 1] == '\r' || value[i + 1] == '\n'))
            out[used++] = '.';
        out[used++] = c;
        line_start = c == '\n' || (c == '\r' && (i + 1 == length || value[i + 1] != '\n'));
    }
    return used > 0 ? tcp_write_all(conn, out, used) : 0;
}

void qor_tcp_lastErr_set(tcp_connection *conn, const char *text) {
    if (!conn || !text)
        return;
    size_t n = strcspn(text, "\r");
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    } else {
        ERR_MEMORY(n + 1);
    }
    free(conn->lastErr);
    conn->lastErr = copy;
}

const char *qor_tcp_lastErr_get(tcp_connection *conn) {
    return conn ? conn->lastErr : nullptr;
}

int qor_tcp_timeout_get(tcp_connection *conn) {
    return conn ? conn->timeout : 0;
}

void qor_tcp_timeout_set(tcp_connection *conn, int ms) {
    if (conn)
        conn->timeout = ms;
}

const char *qor_tcp_ip_get(tcp_connection *conn) {
    return conn ? conn->ip : nullptr;
}

int qor_tcp_port_get(tcp_connection *conn) {
    return conn ? conn->port : 0;
}

int qor_tcp_fd_get(tcp_connection *conn) {
    return conn ? conn->fd : -1;
}

int qor_tcp_broken_get(tcp_connection *conn) {
    return conn ? conn->broken : 0;
}

void qor_tcp_broken_set(tcp_connection *conn) {
    if (conn)
        conn->broken = 1;
}

} // extern "C"
