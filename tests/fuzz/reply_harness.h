// The bytes of a fuzz input served as the server's replies to one library
// call, read through the real connection: the transport's reads, the
// scanners' refills, the reply readers and the code that builds records.
//
// An input is a selector byte (which call, from the fuzzer's table), a
// cutting byte (how the replies are cut into reads) and the bytes the
// server sends.  They are queued up front in a socket pair of packets
// (SOCK_SEQPACKET), each piece a packet, so that every read of the library
// takes exactly one piece: the cuts are the input's, whatever the timing.
// The commands the call sends go unread into the other end.
//
// How the bytes end decides what follows them:
//  - a status line with its prompt on the next line ("+OK: ...\r\n<x#> "):
//    the replies are complete, and the call must return well before its
//    time-out (the fuzzer aborts otherwise).  The peer stays connected; a
//    command that finds nothing left to read means the bytes answered
//    fewer commands than the call sends, and the peer hangs up its sending
//    side then, so that the call reads the end of the connection at once;
//  - ">" or "> " (a prompt that only the server's silence can end): the
//    peer stays connected and silent, and the call has a short time-out;
//  - anything else: the peer hangs up its sending side behind the bytes.
// The connection's pause for silence is shortened to a millisecond, so
// that no input pays the library's usual tens of milliseconds for it.
//
// The login reads its bytes over loopback TCP (session_open connects by
// address): they go in one write, and the peer answers as above.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/session_impl.h"
#include "protocol/socket_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/session.h"

namespace replyfuzz {

// Time-out of a call whose bytes end with a status and its prompt; it must
// return within half of it (a call that waits for more waits all of it,
// while a loaded machine may stall a call for a second or so).
constexpr int kCompleteTimeoutMs = 10000;
// Time-out of a call whose bytes end like a same-line prompt: waiting for
// more is allowed there, and costs this much.
constexpr int kSilenceTimeoutMs = 5;
// Pieces a reply is cut into at most (the queue of a socket pair holds a
// few hundred packets).
constexpr size_t kMaxPieces = 200;
constexpr size_t kMaxInput = 16384;

// A call and its name; for the login, `run` is what follows a login that
// succeeded.
struct Call {
    const char *name;
    void (*run)(session *s);
    bool login;
};

inline long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The replies cut into pieces, one read each.  A piece never runs past a
// prompt's "#> ": the server sends each reply after its command, so that
// one read never holds the next reply.  Within that, by the mode: whole;
// pieces of pseudo-random sizes; after every line end; or every byte alone
// in a window of 64 bytes.  Never more than kMaxPieces: the last one takes
// the rest.
inline std::vector<std::string> cut(unsigned mode, const std::string &bytes) {
    std::vector<std::string> pieces;
    uint32_t x = mode * 2654435761u + 1;
    size_t window = bytes.empty() ? 0 : (mode / 4 * 37) % bytes.size();
    size_t from = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        bool end = i + 1 == bytes.size() || (i >= 2 && bytes.compare(i - 2, 3, "#> ") == 0);
        switch (mode % 4) {
        case 1:
            if (i + 1 - from >= 1 + x % 61) {
                end = true;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
            }
            break;
        case 2:
            end = end || bytes[i] == '\n';
            break;
        case 3:
            end = end || (i + 1 >= window && i < window + 64);
            break;
        }
        if (end && pieces.size() + 1 < kMaxPieces) {
            pieces.push_back(bytes.substr(from, i + 1 - from));
            from = i + 1;
        }
    }
    if (from < bytes.size())
        pieces.push_back(bytes.substr(from));
    return pieces;
}

// True when the bytes end with a status line and its prompt on the next
// line, in the form every reply scanner closes a reply with: "+OK: " or
// "-ERR: " at the start of a line, a text of letters, digits, blanks and
// simple marks, CR LF, and a prompt of lower-case letters with its blank.
inline bool ends_complete(const std::string &bytes) {
    size_t end = bytes.size();
    if (end < 4 || bytes.compare(end - 3, 3, "#> ") != 0)
        return false;
    size_t open = bytes.rfind('<', end - 3);
    if (open == std::string::npos || open < 2 || bytes.compare(open - 2, 2, "\r\n") != 0)
        return false;
    for (size_t i = open + 1; i < end - 3; i++)
        if (bytes[i] < 'a' || bytes[i] > 'z')
            return false;
    size_t line_end = open - 2;
    if (line_end == 0)
        return false;
    size_t start = bytes.rfind('\n', line_end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = bytes.substr(start, line_end - start);
    size_t text;
    if (line.compare(0, 5, "+OK: ") == 0)
        text = 5;
    else if (line.compare(0, 6, "-ERR: ") == 0)
        text = 6;
    else
        return false;
    if (line.size() == text)
        return false;
    for (size_t i = text; i < line.size(); i++) {
        char c = line[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr(" .,'_-", c)))
            return false;
    }
    char last = line.back();
    return last != ' ';
}

inline bool ends_like_prompt(const std::string &bytes) {
    return !bytes.empty() && (bytes.back() == '>' || (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "> ") == 0));
}

// The server's side of the inputs: one thread for the whole run (a thread
// per input would cost more than the call it serves).  For an input whose
// bytes are complete it watches the commands: one that arrives when the
// client (a descriptor of the library's socket) has nothing left to read
// makes it hang up its sending side.  For the login it first accepts the
// connection and sends the bytes.
class Peer {
public:
    static Peer &get() {
        static Peer *peer = new Peer; // lives to the end of the process
        return *peer;
    }

    // Watches the server's end of a socket pair until finish().
    void watch(int server, int client) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = Job{false, server, client, nullptr, false};
        busy_ = true;
        wake_.notify_all();
    }

    // Accepts the login's connection on the listener, sends the bytes, and
    // watches it when they are complete, until finish().
    void login(int listener, const std::string *bytes, bool complete) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = Job{true, listener, -1, bytes, complete};
        server_ = -1;
        busy_ = true;
        wake_.notify_all();
    }

    // Ends the job (the library's side is closed or given up): the server's
    // end it used, -1 when none (the caller closes it).
    int finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        if (server_ >= 0)
            shutdown(server_, SHUT_RD); // wakes the watch
        done_.wait(lock, [&] { return !busy_; });
        stopping_ = false;
        return server_;
    }

private:
    struct Job {
        bool login;
        int fd; // the server's end, or the listener
        int client;
        const std::string *bytes;
        bool complete;
    };

    Peer() { std::thread([this] { loop(); }).detach(); }

    void loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return busy_ && !running_; });
                running_ = true;
                job = job_;
                if (!job.login)
                    server_ = job.fd;
            }
            int server = job.login ? accept_login(job) : job.fd;
            int client = job.login ? -1 : job.client;
            if (job.login && server >= 0 && job.complete)
                client = login_client(server);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                server_ = server;
                if (stopping_ && server >= 0)
                    shutdown(server, SHUT_RD);
            }
            if (server >= 0 && client >= 0)
                commands(server, client);
            else if (server >= 0)
                shutdown(server, SHUT_WR);
            if (job.login && client >= 0)
                close(client);
            std::unique_lock<std::mutex> lock(mutex_);
            running_ = false;
            busy_ = false;
            done_.notify_all();
        }
    }

    // The login's connection with the bytes sent, or -1.
    int accept_login(const Job &job) {
        pollfd p{job.fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return -1;
        int server = accept4(job.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (server >= 0 && send(server, job.bytes->data(), job.bytes->size(), MSG_NOSIGNAL) !=
                               static_cast<ssize_t>(job.bytes->size()))
            abort();
        return server;
    }

    // A descriptor of the library's end of the login's connection, or -1:
    // the socket of this process whose local port is the peer's port.
    static int login_client(int server) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(server, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            return -1;
        for (int fd = 3; fd < 1024; fd++) {
            sockaddr_in a{};
            len = sizeof a;
            if (fd != server && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0 &&
                a.sin_family == AF_INET && a.sin_port == peer.sin_port)
                return dup(fd);
        }
        return -1;
    }

    static void commands(int server, int client) {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(server, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            if (!memchr(buf, '\n', static_cast<size_t>(n)))
                continue;
            int queued = 0;
            if (ioctl(client, FIONREAD, &queued) == 0 && queued == 0)
                shutdown(server, SHUT_WR);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Job job_{};
    bool busy_ = false, running_ = false, stopping_ = false;
    int server_ = -1;
};

// The connection record of every input's session: one record, reused, so
// that an input does not pay for mapping its reading buffer afresh.
inline tcp_connection *connection_over(int fd, int timeout_ms) {
    static tcp_connection *conn = static_cast<tcp_connection *>(calloc(1, sizeof(tcp_connection)));
    if (!conn)
        abort();
    conn->ip = nullptr;
    conn->lastErr = nullptr;
    conn->port = 0;
    conn->fd = fd;
    conn->timeout = timeout_ms;
    conn->fill = 0;
    conn->broken = 0;
    conn->blocking = 1;
    conn->applied_timeout = 0;
    conn->pause = 1;
    return conn;
}

// A session logged in over the library's end of a socket pair, as
// session_open leaves it: the root context, a user and a version.
inline session *session_over(int fd, int timeout_ms) {
    auto *s = static_cast<session *>(calloc(1, sizeof(session)));
    if (!s)
        abort();
    s->connection = connection_over(fd, timeout_ms);
    s->username = strdup("admin");
    s->root_context = context_list_create(CONTEXT_ROOT, "", "");
    s->current_context = context_list_create(CONTEXT_ROOT, "", "");
    strcpy(s->version, "7.4.1 build 1234");
    s->major = 7;
    tvx_record_born(s, "session");
    return s;
}

// Closes the session as session_close does, but keeps the connection
// record for the next input.
inline void session_free(session *s) {
    tcp_connection *conn = s->connection;
    s->connection = nullptr;
    session_close(s);
    tvx_record_dead(s);
    free(s);
    close(conn->fd);
    conn->fd = -1;
    free(conn->lastErr);
    conn->lastErr = nullptr;
}

// Queues the pieces in the server's end: false when the queue is full.
inline bool queue_pieces(int server, const std::vector<std::string> &pieces) {
    for (const std::string &p : pieces)
        if (send(server, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(p.size()))
            return false;
    return true;
}

inline void check_time(const char *name, bool complete, long long took) {
    if (complete && took >= kCompleteTimeoutMs / 2) {
        fprintf(stderr, "%s: the replies ended with a status and its prompt, yet the call took %lld ms\n", name,
                took);
        abort();
    }
}

// Runs the call with the bytes as its replies; aborts when bytes that end
// a reply did not end the call well before its time-out.
inline void serve(const Call &call, unsigned cutting, const std::string &bytes) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        abort();
    int client = sv[0], server = sv[1];
    int big = 1 << 20;
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (!queue_pieces(server, cut(cutting, bytes)))
        abort();
    bool complete = ends_complete(bytes);
    int timeout = kCompleteTimeoutMs;
    if (complete)
        Peer::get().watch(server, client);
    else if (ends_like_prompt(bytes))
        timeout = kSilenceTimeoutMs;
    else
        shutdown(server, SHUT_WR);
    session *s = session_over(client, timeout);
    long long start = now_ms();
    call.run(s);
    long long took = now_ms() - start;
    if (complete)
        Peer::get().finish();
    session_free(s);
    close(server);
    errors_clear();
    check_time(call.name, complete, took);
}

// A listening loopback socket for the login, made once: its port.
inline int login_listener(int *port) {
    static int fd = -1;
    static int bound = 0;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            abort();
        bound = ntohs(a.sin_port);
    }
    *port = bound;
    return fd;
}

// The login with the bytes as everything the server sends: banner, the
// answers to GET VERSION and USER, the welcome.  `after` runs on the
// session when the login succeeded.
inline void serve_login(const std::string &bytes, void (*after)(session *s)) {
    int port = 0;
    int listener = login_listener(&port);
    bool complete = ends_complete(bytes);
    Peer::get().login(listener, &bytes, complete);
    long long start = now_ms();
    session *s = session_open_timeout(0, "127.0.0.1", port, "admin", "secret", kCompleteTimeoutMs);
    long long took = now_ms() - start;
    if (s) {
        s->connection->pause = 1;
        after(s);
        session_close(s);
        tvx_record_dead(s);
        free(s);
    }
    int server = Peer::get().finish();
    if (server >= 0)
        close(server);
    errors_clear();
    check_time("login", complete, took);
}

// The fuzzer's entry: selector, cutting byte, the server's bytes.
template <size_t N> int run(const Call (&calls)[N], const uint8_t *data, size_t size) {
    if (size < 2 || size > kMaxInput)
        return 0;
    const Call &call = calls[data[0] % N];
    std::string bytes(reinterpret_cast<const char *>(data + 2), size - 2);
    if (call.login)
        serve_login(bytes, call.run);
    else
        serve(call, data[1], bytes);
    return 0;
}

} // namespace replyfuzz
