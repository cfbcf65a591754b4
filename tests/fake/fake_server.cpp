// The fake CLI server: listener, connections (plain or TLS), scripts.
//
// One acceptor thread per Server; each accepted connection gets a thread of
// its own that plays a script or converses through the model.  Every wait
// polls the connection together with a wake pipe, so the destructor stops
// all threads at once.  Sockets are non-blocking; writes loop over partial
// writes.  SIGPIPE is blocked in the server's threads (a TLS write goes
// through write(2), which cannot take MSG_NOSIGNAL), so a client that went
// away only makes the write fail.
#include "fake/fake_server.h"
#include "fake/model.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fake {

// ---------------------------------------------------------------- texts

std::string banner()
{
    return "Welcome to QUOREL's Command Line Interface\r\n"
           "You must login first.\r\n"
           "For a list of available commands, type HELP\r\n"
           "\r\n"
           "<login> ";
}

std::string ok(const std::string &prompt) { return "+OK: Operation completed successfully\r\n" + prompt; }

// The text becomes a single reply line and the prompt follows directly, without a line break after
// it.
std::string err(const std::string &text, const std::string &prompt) { return "-ERR: " + text + "\r\n" + prompt; }

std::string continuation() { return "+OK: Enter value, end with <CRLF>.<CRLF>)\r\n"; }

// An empty version leaves out the version line, so the reply starts at the +OK line. With "1.2"
// the reply is "1.2\r\n+OK: Version retrieved\r\n<login> ".
std::string version_reply(const std::string &version)
{
    std::string out;
    if (!version.empty())
        out = version + "\r\n";
    return out + "+OK: Version retrieved\r\n<login> ";
}

std::string welcome() { return "For a list of available commands, type HELP\r\n+OK: Login successful\r\n<#> "; }

// Makes received bytes readable in failure texts. Backslash and quote are escaped too, so the
// result stays unambiguous between the quotes that run_script puts around it.
std::string escape(const std::string &bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: bytes from 0x80 up would be negative as a signed char, and c >> 4
    // would then index before the start of hex.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += char(c);
            } else {
                // Two hex digits, high half first: 0x1b gives hex[1] and hex[11], which is \x1b.
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- script

struct Script::Action {
    // The kind decides which of the other fields run_script looks at. Expect uses bytes alone,
    // while Close, KeyUpdate and Ticket use none of them.
    enum Kind { Send, Expect, Pause, Close, KeyUpdate, Ticket } kind;
    std::string bytes;
    std::vector<size_t> cuts; // Send: write boundaries
    int pause_ms = 0;         // Send: between pieces; Pause: the pause
};

namespace {
std::shared_ptr<Script::Action> action(Script::Action::Kind kind, std::string bytes = {},
                                       std::vector<size_t> cuts = {}, int ms = 0)
{
    auto a = std::make_shared<Script::Action>();
    a->kind = kind;
    a->bytes = std::move(bytes);
    a->cuts = std::move(cuts);
    a->pause_ms = ms;
    return a;
}
const char *kind_name(Script::Action::Kind k)
{
    switch (k) {
    case Script::Action::Send: return "send";
    case Script::Action::Expect: return "expect";
    case Script::Action::Pause: return "pause";
    case Script::Action::Close: return "close";
    case Script::Action::KeyUpdate: return "key update";
    case Script::Action::Ticket: return "session ticket";
    }
    return "?";
}
} // namespace

// Without cuts, run_script treats the whole text as one piece.
Script &Script::send(const std::string &bytes)
{
    actions.push_back(action(Action::Send, bytes));
    return *this;
}

// The cuts are offsets into bytes, not piece lengths: "abcdef" with cuts 2 and 4 goes out as "ab",
// "cd", "ef". The pause falls between pieces, not before the first.
Script &Script::send_split(const std::string &bytes, const std::vector<size_t> &cuts, int pause_ms)
{
    actions.push_back(action(Action::Send, bytes, cuts, pause_ms));
    return *this;
}

// Cuts after each byte but the last: "abc" gives cuts 1 and 2, hence three pieces. Text of zero or
// one byte gets no cuts.
Script &Script::send_bytewise(const std::string &bytes, int pause_ms)
{
    std::vector<size_t> cuts;
    for (size_t i = 1; i < bytes.size(); ++i)
        cuts.push_back(i);
    return send_split(bytes, cuts, pause_ms);
}

Script &Script::expect(const std::string &bytes)
{
    actions.push_back(action(Action::Expect, bytes));
    return *this;
}

Script &Script::pause(int ms)
{
    actions.push_back(action(Action::Pause, {}, {}, ms));
    return *this;
}

Script &Script::tls_key_update()
{
    actions.push_back(action(Action::KeyUpdate));
    return *this;
}

Script &Script::tls_session_ticket()
{
    actions.push_back(action(Action::Ticket));
    return *this;
}

// Ends the script: run_script returns here, so actions added after it are not played.
Script &Script::close()
{
    actions.push_back(action(Action::Close));
    return *this;
}

// Queues the whole login dialogue in order. The client must send exactly these lines, as each
// expect compares byte by byte, and every answer is held back until the line before it has
// arrived.
Script &Script::login(const std::string &user, const std::string &password, const std::string &version)
{
    return send(banner())
        .expect("GET VERSION\r\n")
        .send(version_reply(version))
        .expect("USER " + user + "\r\n")
        .send("<password> ")
        .expect(password + "\r\n")
        .send(welcome());
}

// ---------------------------------------------------------------- connection

namespace {

using Clock = std::chrono::steady_clock;

// Outcome of every wait and transfer. Stopped means the wake pipe became readable. Read and write
// also report a reset connection as Eof, since for a script both mean that the client is gone.
enum class Io { Ok, Eof, Timeout, Stopped, Error };

const char *io_text(Io r)
{
    switch (r) {
    case Io::Ok: return "ok";
    case Io::Eof: return "the client closed the connection";
    case Io::Timeout: return "time-out";
    case Io::Stopped: return "server stopped";
    case Io::Error: return "connection error";
    }
    return "?";
}

// Turns a deadline into a poll time-out. The largest time point stands for no deadline and gives
// -1, which poll takes as waiting forever. A deadline already past must therefore give 0, not a
// negative number.
int ms_left(Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// A negative ms means no deadline, the counterpart of the -1 in ms_left.
Clock::time_point after(int ms)
{
    return ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
}

// Waits until fd has `events` or the wake pipe is readable.
Io wait_fd(int fd, short events, int wake, Clock::time_point deadline)
{
    // The time-out is worked out anew on each round, so interrupted polls do not extend the
    // deadline.
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        int n = ::poll(p, 2, ms_left(deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Io::Error;
        }
        // Tested before the time-out and the socket, so stopping wins even when data is waiting.
        // Nothing reads the byte out of the wake pipe, so it stays readable and one byte wakes
        // every thread that polls it.
        if (p[1].revents)
            return Io::Stopped;
        if (n == 0)
            return Io::Timeout;
        return Io::Ok; // readable, writable, hang-up or error: the I/O call tells
    }
}

// Owns the accepted socket and, after accept_tls, the TLS state on top of it. The wake descriptor
// is only borrowed from the server. Read and write first try the transfer and wait only if it
// cannot go on.
class Conn {
public:
    Conn(int fd, int wake) : fd_(fd), wake_(wake) {}
    ~Conn() { close(); }

    // TLS server handshake, bounded by 5 s.
    bool accept_tls(SSL_CTX *ctx, std::string &why)
    {
        ssl_ = SSL_new(ctx);
        if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
            why = "cannot create the TLS connection";
            return false;
        }
        // With partial writes SSL_write may return after a part of the data, so write() sees
        // progress and its 30 s limit starts again.
        SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // One deadline for the whole handshake, not one per round trip.
        auto deadline = after(5000);
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so an old entry left there
            // could turn a plain "want read" into a failure.
            ERR_clear_error();
            int r = SSL_accept(ssl_);
            if (r == 1)
                return true;
            int e = SSL_get_error(ssl_, r);
            Io w = Io::Error;
            if (e == SSL_ERROR_WANT_READ)
                w = wait_fd(fd_, POLLIN, wake_, deadline);
            else if (e == SSL_ERROR_WANT_WRITE)
                w = wait_fd(fd_, POLLOUT, wake_, deadline);
            // Any result of SSL_get_error other than the two "want" codes leaves w at Error, and
            // the text then comes from the OpenSSL queue. A time-out or stop is described by
            // io_text instead. On failure ssl_ stays set and close() frees it.
            if (w != Io::Ok) {
                char buf[256] = "";
                ERR_error_string_n(ERR_peek_last_error(), buf, sizeof buf);
                why = std::string("TLS handshake failed (") + (w == Io::Error ? buf : io_text(w)) + ")";
                ERR_clear_error();
                return false;
            }
        }
    }

    // Sends a TLS record without data at once: a key update or a session
    // ticket (TLS 1.3).
    Io send_no_data(bool key_update)
    {
        // Both messages sent here exist as post-handshake messages in TLS 1.3, so a plain or TLS
        // 1.2 connection gives Error and the script fails.
        if (!ssl_ || SSL_version(ssl_) != TLS1_3_VERSION)
            return Io::Error;
        ERR_clear_error();
        // These calls only schedule the message. The SSL_do_handshake loop below puts it on the
        // wire without waiting for application data to carry it.
        if ((key_update ? SSL_key_update(ssl_, SSL_KEY_UPDATE_NOT_REQUESTED) : SSL_new_session_ticket(ssl_)) != 1)
            return Io::Error;
        auto deadline = after(5000);
        for (;;) {
            ERR_clear_error();
            int r = SSL_do_handshake(ssl_);
            if (r == 1)
                return Io::Ok;
            int e = SSL_get_error(ssl_, r);
            ERR_clear_error();
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ)
                return Io::Error;
            Io w = wait_fd(fd_, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, wake_, deadline);
            if (w != Io::Ok)
                return w;
        }
    }

    // Reads what is there (at most n bytes), waiting until the deadline.
    Io read(char *buf, size_t n, size_t &got, Clock::time_point deadline)
    {
        got = 0;
        // Reading comes before polling because OpenSSL may already hold decrypted bytes that poll
        // on the socket cannot see. It also means that data already there is returned even if the
        // deadline has passed.
        for (;;) {
            if (fd_ < 0)
                return Io::Eof;
            short want = POLLIN;
            if (ssl_) {
                ERR_clear_error();
                // SSL_read takes an int length, so larger requests are capped at 1 << 30. The
                // caller learns the real amount from got.
                int r = SSL_read(ssl_, buf, int(n > (1 << 30) ? (1 << 30) : n));
                if (r > 0) {
                    got = size_t(r);
                    return Io::Ok;
                }
                int e = SSL_get_error(ssl_, r);
                ERR_clear_error();
                if (e == SSL_ERROR_ZERO_RETURN)
                    return Io::Eof;
                // A TLS read may first have to send protocol data, so the wait must then be for
                // room to write, not for input.
                if (e == SSL_ERROR_WANT_WRITE)
                    want = POLLOUT;
                else if (e != SSL_ERROR_WANT_READ)
                    return Io::Eof; // reset or truncated: the client is gone
            } else {
                ssize_t r = ::recv(fd_, buf, n, MSG_DONTWAIT);
                if (r > 0) {
                    got = size_t(r);
                    return Io::Ok;
                }
                if (r == 0)
                    return Io::Eof;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return Io::Eof;
            }
            Io w = wait_fd(fd_, want, wake_, deadline);
            if (w != Io::Ok)
                return w;
        }
    }

    // Writes everything; gives up only when the client is gone, the server
    // stops or 30 s pass without the client taking data.
    Io write(const char *p, size_t n)
    {
        // Each round either moves p and n on by what was taken or waits for the socket. With n ==
        // 0 it returns Ok at once.
        while (n > 0) {
            if (fd_ < 0)
                return Io::Eof;
            short want = POLLOUT;
            size_t done = 0;
            if (ssl_) {
                ERR_clear_error();
                int r = SSL_write(ssl_, p, int(n > (1 << 30) ? (1 << 30) : n));
                if (r > 0) {
                    done = size_t(r);
                } else {
                    int e = SSL_get_error(ssl_, r);
                    ERR_clear_error();
                    if (e == SSL_ERROR_WANT_READ)
                        want = POLLIN;
                    else if (e != SSL_ERROR_WANT_WRITE)
                        return Io::Eof;
                }
            } else {
                ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0)
                    done = size_t(r);
                else if (r < 0 && errno == EINTR)
                    continue;
                else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return Io::Eof;
            }
            if (done) {
                p += done;
                n -= done;
                continue;
            }
            // The deadline is made anew for each wait, so a slow client that keeps taking data can
            // make the whole write last longer than 30 s.
            Io w = wait_fd(fd_, want, wake_, after(30000));
            if (w != Io::Ok)
                return w;
        }
        return Io::Ok;
    }

    // May be called more than once: run_script closes early and the destructor calls it again.
    // SSL_free does not close a descriptor set with SSL_set_fd, so the socket is closed
    // separately. Later reads and writes see fd_ < 0 and return Eof.
    void close()
    {
        if (ssl_) {
            SSL_free(ssl_); // no close_notify: the CLI just drops the line
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    int wake_;
    SSL *ssl_ = nullptr;
};

// Pauses, cut short when the server stops.
bool sleep_ms(int ms, int wake)
{
    pollfd p = {wake, POLLIN, 0};
    auto deadline = after(ms);
    for (;;) {
        int n = ::poll(&p, 1, ms_left(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
}

// The signal mask belongs to the calling thread, so this leaves the test's own threads as they
// are.
void block_sigpipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The caller owns the returned context. Each Tls value other than WrongIp and Untrusted gets the
// regular server certificate.
SSL_CTX *make_tls_context(Tls tls)
{
    const Pki &k = pki();
    const std::string *cert = &k.server_cert, *key = &k.server_key;
    if (tls == Tls::WrongIp) {
        cert = &k.other_ip_cert;
        key = &k.other_ip_key;
    } else if (tls == Tls::Untrusted) {
        cert = &k.untrusted_cert;
        key = &k.untrusted_key;
    }
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw std::runtime_error("fake server: SSL_CTX_new failed");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_file(ctx, cert->c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key->c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("fake server: cannot load " + *cert);
    }
    return ctx;
}

} // namespace

// ---------------------------------------------------------------- server

struct Server::Impl {
    // The fields up to the acceptor are set before its thread starts, so the threads read them
    // without the lock.
    Tls tls;
    SSL_CTX *ctx = nullptr;
    int listen_fd = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::thread acceptor;

    // Guards the fields from scripts to sink. The one condition variable serves two kinds of
    // waiters, connections waiting for a script or model and wait_done, hence notify_all
    // everywhere.
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<Script> scripts;
    // played counts scripts queued and finished counts scripts over, well or badly. A script taken
    // from the queue must reach script_over exactly once, or wait_done gets the wrong answer.
    int played = 0, finished = 0, accepted = 0;
    Model *model = nullptr;
    bool stopping = false;
    std::string received;
    std::string failure;
    std::function<void(const char *, size_t)> sink;

    struct Worker {
        std::thread thread;
        // Shared by the list entry and the thread's lambda. It tells the acceptor that joining
        // this thread will not hold it up.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers; // touched by the acceptor and the destructor only

    void accept_loop();
    void serve(int fd);
    void run_script(Conn &c, const Script &s);
    void run_model(Conn &c, Model &m);
    void drain(Conn &c);
    void record(const char *p, size_t n);
    void script_over(const std::string &why);
};

// The bytes of all connections go into one string. The sink is copied under the lock but called
// outside it, so it may call Server methods that lock mu. It runs in the connection's thread.
void Server::Impl::record(const char *p, size_t n)
{
    std::function<void(const char *, size_t)> s;
    {
        std::lock_guard<std::mutex> l(mu);
        received.append(p, n);
        s = sink;
    }
    if (s)
        s(p, n);
}

// An empty why means success. Only the first failure is kept, as later ones are often just its
// consequences.
void Server::Impl::script_over(const std::string &why)
{
    std::lock_guard<std::mutex> l(mu);
    if (!why.empty() && failure.empty())
        failure = why;
    ++finished;
    cv.notify_all();
}

void Server::Impl::accept_loop()
{
    block_sigpipe();
    for (;;) {
        if (wait_fd(listen_fd, POLLIN, wake[0], Clock::time_point::max()) != Io::Ok)
            return;
        // SSL_read and SSL_write have no per-call flag like MSG_DONTWAIT, so the socket itself
        // must be non-blocking for the waits to notice the wake pipe.
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without TCP_NODELAY the kernel could hold back small pieces and join them, which would
        // undo the boundaries of a split send.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Joins threads that are through with their connection each time a new one arrives, so a
        // long-lived server does not pile them up.
        for (auto it = workers.begin(); it != workers.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([this, fd, done] {
                               block_sigpipe();
                               serve(fd);
                               *done = true;
                           }),
                           done});
    }
}

void Server::Impl::serve(int fd)
{
    // Owns the descriptor from here on, so every return below closes the connection.
    Conn c(fd, wake[0]);
    std::unique_ptr<Script> script;
    Model *m = nullptr;
    {
        std::unique_lock<std::mutex> l(mu);
        ++accepted;
        // A client may connect before the test calls play() or set_model(). It then gets no byte,
        // not even a TLS handshake, until one of them is called.
        cv.wait(l, [&] { return stopping || !scripts.empty() || model; });
        if (stopping)
            return;
        // Queued scripts go before the model, one per connection in the order played. The script
        // is moved out so that it can run without holding the lock.
        if (!scripts.empty()) {
            script.reset(new Script(std::move(scripts.front())));
            scripts.pop_front();
        } else {
            m = model;
        }
    }
    if (ctx) {
        std::string why;
        if (!c.accept_tls(ctx, why)) {
            // The script was already taken from the queue, so a failed handshake must count as its
            // end or wait_done would run into its time-out.
            if (script)
                script_over(why);
            return;
        }
    }
    if (script)
        run_script(c, *script);
    else
        run_model(c, *m);
}

void Server::Impl::run_script(Conn &c, const Script &s)
{
    std::string in; // received, not yet expected
    char buf[65536];
    int index = 0;
    for (const auto &a : s.actions) {
        ++index;
        std::string where = "action " + std::to_string(index) + " (" + kind_name(a->kind) + ")";
        switch (a->kind) {
        case Script::Action::Send: {
            size_t from = 0;
            std::vector<size_t> cuts = a->cuts;
            // The end of the text is added as last cut to a copy, so a send without cuts is one
            // piece and the action stays unchanged.
            cuts.push_back(a->bytes.size());
            for (size_t cut : cuts) {
                // Skips cuts that are zero, repeated, out of order or beyond the end. Cuts 0, 2,
                // 2, 9 on six bytes leave 2 and the added 6. Empty text writes nothing.
                if (cut <= from || cut > a->bytes.size())
                    continue;
                if (from > 0 && a->pause_ms > 0 && !sleep_ms(a->pause_ms, wake[0]))
                    return script_over(where + ": server stopped");
                Io r = c.write(a->bytes.data() + from, cut - from);
                if (r != Io::Ok)
                    return script_over(where + ": " + io_text(r) + " after " + std::to_string(from) +
                                       " of " + std::to_string(a->bytes.size()) + " bytes");
                from = cut;
            }
            break;
        }
        case Script::Action::Expect: {
            const std::string &want = a->bytes;
            // Covers the whole expected text, however many reads it takes.
            auto deadline = after(5000);
            for (;;) {
                // Compares just the part both sides have, so a wrong byte fails at once instead of
                // after the time-out. For "USER a\r\n", "USE" matches so far and reads on, while
                // "USER b" fails at six bytes.
                size_t n = std::min(in.size(), want.size());
                if (in.compare(0, n, want, 0, n) != 0) {
                    c.close();
                    return script_over(where + ": expected \"" + escape(want) + "\" but got \"" +
                                       escape(in.substr(0, std::max(n, size_t(1)) + 40)) + "\"");
                }
                if (in.size() >= want.size()) {
                    // Bytes beyond the expected text stay in the buffer for the next Expect, as a
                    // client may send several lines at once.
                    in.erase(0, want.size());
                    break;
                }
                size_t got = 0;
                Io r = c.read(buf, sizeof buf, got, deadline);
                if (r != Io::Ok) {
                    c.close();
                    return script_over(where + ": expected \"" + escape(want) + "\" but got \"" + escape(in) +
                                       "\", then " + io_text(r));
                }
                record(buf, got);
                in.append(buf, got);
            }
            break;
        }
        case Script::Action::Pause:
            if (!sleep_ms(a->pause_ms, wake[0]))
                return script_over(where + ": server stopped");
            break;
        case Script::Action::Close:
            c.close();
            return script_over("");
        case Script::Action::KeyUpdate:
        case Script::Action::Ticket: {
            Io r = c.send_no_data(a->kind == Script::Action::KeyUpdate);
            if (r != Io::Ok)
                return script_over(where + ": " + io_text(r));
            break;
        }
        }
    }
    // Reported before draining, so wait_done returns when the last action is through although the
    // connection is still open. What arrives later is recorded but not compared with anything.
    script_over("");
    drain(c);
}

// Keeps recording until the client closes or the server stops.
void Server::Impl::drain(Conn &c)
{
    char buf[65536];
    size_t got = 0;
    while (c.read(buf, sizeof buf, got, Clock::time_point::max()) == Io::Ok)
        record(buf, got);
}

// The model speaks first: open() fills the greeting, then each chunk read is fed in as it came,
// which need not be a whole line. The calls are made without holding mu, and the Model must
// outlive the connections using it.
void Server::Impl::run_model(Conn &c, Model &m)
{
    std::string out;
    auto conv = m.open(out);
    if (c.write(out.data(), out.size()) != Io::Ok)
        return;
    char buf[65536];
    size_t got = 0;
    while (c.read(buf, sizeof buf, got, Clock::time_point::max()) == Io::Ok) {
        record(buf, got);
        out.clear();
        m.feed(*conv, buf, got, out);
        if (!out.empty() && c.write(out.data(), out.size()) != Io::Ok)
            return;
    }
}

Server::Server(Tls tls) : impl_(new Impl)
{
    impl_->tls = tls;
    if (tls != Tls::None)
        impl_->ctx = make_tls_context(tls);
    if (::pipe2(impl_->wake, O_CLOEXEC) != 0)
        throw std::runtime_error("fake server: pipe failed");
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into a. Servers
    // running side by side thus do not collide.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        // The clean-up calls may change errno, so the cause is saved first for the message.
        int e = errno;
        if (fd >= 0)
            ::close(fd);
        ::close(impl_->wake[0]);
        ::close(impl_->wake[1]);
        if (impl_->ctx)
            SSL_CTX_free(impl_->ctx);
        errno = e;
        throw std::runtime_error(std::string("fake server: cannot listen: ") + std::strerror(errno));
    }
    impl_->listen_fd = fd;
    impl_->port = ntohs(a.sin_port);
    // Started last, because the loop uses the listening socket, the wake pipe and the TLS context
    // at once.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

Server::~Server()
{
    {
        std::lock_guard<std::mutex> l(impl_->mu);
        // Wakes the connections that wait in serve() for a script or model. They sit on the
        // condition variable, where the wake pipe cannot reach them.
        impl_->stopping = true;
        impl_->cv.notify_all();
    }
    // Wakes all threads that sit in poll. The value of the byte does not matter.
    char x = 1;
    while (::write(impl_->wake[1], &x, 1) < 0 && errno == EINTR) {
    }
    // The acceptor goes first because it alone adds workers, so the list no longer changes when it
    // is walked. Descriptors and TLS context are released after all joins, as the threads use them
    // until then.
    impl_->acceptor.join();
    for (auto &w : impl_->workers)
        w.thread.join();
    ::close(impl_->listen_fd);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
    if (impl_->ctx)
        SSL_CTX_free(impl_->ctx);
}

int Server::port() const { return impl_->port; }

// Queues a copy, so the caller may change or drop its script afterwards.
void Server::play(const Script &script)
{
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->scripts.push_back(script);
    ++impl_->played;
    impl_->cv.notify_all();
}

// The pointer is stored, not the model. After a null pointer, new connections wait for a script
// again, while those already talking to a model keep it.
void Server::set_model(Model *model)
{
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->model = model;
    impl_->cv.notify_all();
}

// True once every script queued so far is over, also if one failed, so failure() must be checked
// as well. With nothing played it returns true at once, and a time-out gives false.
bool Server::wait_done(int timeout_ms)
{
    std::unique_lock<std::mutex> l(impl_->mu);
    return impl_->cv.wait_for(l, std::chrono::milliseconds(timeout_ms),
                              [&] { return impl_->finished >= impl_->played; });
}

std::string Server::received() const
{
    std::lock_guard<std::mutex> l(impl_->mu);
    return impl_->received;
}

// Clears only the text; the counters and the stored failure stay.
void Server::clear_received()
{
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->received.clear();
}

std::string Server::failure() const
{
    std::lock_guard<std::mutex> l(impl_->mu);
    return impl_->failure;
}

// Counts a connection when its thread starts serving it, before any TLS handshake, so failed
// handshakes are included.
int Server::connections() const
{
    std::lock_guard<std::mutex> l(impl_->mu);
    return impl_->accepted;
}

// An empty function turns the sink off, since record() tests it before the call.
void Server::on_receive(std::function<void(const char *, size_t)> sink)
{
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->sink = std::move(sink);
}

} // namespace fake
