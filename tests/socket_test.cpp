// The TCP/TLS transport against the fake CLI server: addresses, connecting,
// reads as they arrive, writes and what a broken connection refuses.
#include "protocol/socket_impl.h"
#include "tavrix/error.h"
#include "tavrix/socket.h"

#include "fake/fake_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Entry {
    int code;
    std::string message;
};

std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back({e->code, e->message ? e->message : ""});
    return out;
}

std::string dump_entries() {
    std::string out;
    for (const Entry &e : entries())
        out += std::to_string(e.code) + " " + e.message + "\n";
    return out;
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const std::string kOutOfStep = "Error: connection is out of step with the server after an incomplete reply";
const std::string kLate = "Error: no reply within the time-out: the connection is out of step with the server";

// Data of exactly `total` bytes: CR LF terminated lines, then `tail`.
std::string lines_of(size_t total, const std::string &tail) {
    std::string out;
    size_t body = total - tail.size();
    int n = 0;
    while (out.size() < body) {
        size_t left = body - out.size();
        size_t len = left <= 100 ? left : (left - 100 < 2 ? 50 : 100);
        std::string line = std::to_string(n++) + ":";
        line.resize(len - 2, char('a' + n % 26));
        out += line + "\r\n";
    }
    return out + tail;
}

// Waits (at most 5 s) until the connection's socket has data, so that a
// read with a short time-out that follows takes the data at once and then
// sees the server's silence.  The scripts keep silent by waiting for the
// test's go-ahead ("expect"), never by pausing for a guessed time.
bool data_ready(tcp_connection *c) {
    pollfd p{qor_tcp_fd_get(c), POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

// Sends bytes past the transport (which may refuse to write).
bool send_raw(tcp_connection *c, const std::string &bytes) {
    return send(qor_tcp_fd_get(c), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Runs body(i) for every case at once, each in a thread of its own, so that
// the cases wait out the server's silences side by side.
template <typename Body>
void each_in_parallel(size_t count, Body body) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    for (auto &t : threads)
        t.join();
}

// A plain connection to the fake server, closed with the object.
struct Connection {
    tcp_connection *conn;
    Connection(const fake::Server &server, int timeout_ms) : conn(qor_tcp_open("127.0.0.1", server.port())) {
        if (conn)
            qor_tcp_timeout_set(conn, timeout_ms);
    }
    ~Connection() { qor_tcp_close(conn); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    explicit operator bool() const { return conn != nullptr; }
    operator tcp_connection *() const { return conn; }
};

class Transport : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override {
        for (tcp_connection *c : opened_)
            qor_tcp_close(c);
        errors_clear();
    }

    tcp_connection *open(const fake::Server &server, int timeout_ms) {
        tcp_connection *c = qor_tcp_open("127.0.0.1", server.port());
        EXPECT_NE(c, nullptr) << dump_entries();
        if (c) {
            qor_tcp_timeout_set(c, timeout_ms);
            opened_.push_back(c);
        }
        return c;
    }

    // A connection already closed by the test itself.
    void forget(tcp_connection *c) { opened_.erase(std::remove(opened_.begin(), opened_.end(), c), opened_.end()); }

    // Reads chunks until one ends with a prompt or a read gives NULL.
    static std::vector<std::string> read_until_prompt(tcp_connection *c) {
        std::vector<std::string> chunks;
        for (;;) {
            const char *chunk = qor_tcp_read(c);
            if (!chunk)
                break;
            chunks.emplace_back(chunk, static_cast<size_t>(c->fill));
            EXPECT_EQ(strlen(chunk), chunks.back().size());
            if (ends_with(chunks.back(), "#> "))
                break;
        }
        return chunks;
    }

    static std::string joined(const std::vector<std::string> &chunks) {
        std::string all;
        for (const std::string &c : chunks)
            all += c;
        return all;
    }

    std::vector<tcp_connection *> opened_;
};

// ---------------------------------------------------------------- addresses

TEST_F(Transport, ParsesOnlyNumericIpv4) {
    struct Case {
        const char *text;
        bool accepted;
        uint32_t address;
    };
    const Case cases[] = {
        {"10.0.0.1", true, 0x0A000001},
        {"127.0.0.1", true, 0x7F000001},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"001.2.3.4", true, 0x01020304},
        {"0.0.0.0", true, 0},
        {"010.020.030.040", true, 0x0A141E28}, // leading zeros are decimal
        // Exactly four groups: short forms would reach an address the
        // caller never named.
        {"1.2.3", false, 0},
        {"1.2", false, 0},
        {"7", false, 0},
        {"", false, 0},
        {".1.2.3", false, 0},
        {"1.2.3.4\n", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.256", false, 0},
        {"1234.1.1.1", false, 0},
        {"0001.2.3.4", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1..2", false, 0},
        {"1.2.3.", false, 0},
        {"1.2.3.4.", false, 0},
        {"1.2.3.4 ", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2. 3.4", false, 0},
        {"+1.2.3.4", false, 0},
        {"1.2.3.-4", false, 0},
        {"localhost", false, 0},
        {"::1", false, 0},
        {"1.2.3.4:80", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        errors_clear();
        uint32_t address = 0xDEADBEEF;
        int r = tcp_parse_ipv4(c.text, &address);
        if (c.accepted) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(errors_count(), 0);
        } else {
            EXPECT_EQ(r, -1);
            auto e = entries();
            ASSERT_EQ(e.size(), 1u);
            EXPECT_EQ(e[0].code, 2);
            EXPECT_EQ(e[0].message, "Invalid argument: ip");
        }
    }
}

// ---------------------------------------------------------------- connecting

TEST_F(Transport, RefusedOpensRecordWhy) {
    const int port = closed_port();
    struct Case {
        const char *name;
        const char *ip;
        int port;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no address", nullptr, port, {"Invalid argument: ip"}},
        {"bad address", "1.2.3.", port, {"Invalid argument: ip"}},
        {"host name", "localhost", port, {"Invalid argument: ip"}},
        {"port out of range", "127.0.0.1", 65536 + port, {"Invalid argument: port"}},
        {"nothing listens",
         "127.0.0.1",
         port,
         {"Could not connect: " + std::to_string(ECONNREFUSED) + ": " + strerror(ECONNREFUSED)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        EXPECT_EQ(qor_tcp_open(c.ip, c.port), nullptr);
        auto e = entries();
        ASSERT_EQ(e.size(), c.messages.size()) << dump_entries();
        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_EQ(e[i].message, c.messages[i]);
    }
}

TEST_F(Transport, PlainOpenKeepsAddressPortAndDefaults) {
    fake::Server server;
    server.play(fake::Script().send(fake::banner()));
    tcp_connection *c = qor_tcp_open("127.0.0.1", server.port());
    ASSERT_NE(c, nullptr) << dump_entries();
    opened_.push_back(c);
    EXPECT_STREQ(qor_tcp_ip_get(c), "127.0.0.1");
    EXPECT_EQ(qor_tcp_port_get(c), server.port());
    EXPECT_GE(qor_tcp_fd_get(c), 0);
    EXPECT_EQ(qor_tcp_timeout_get(c), 10000);
    EXPECT_EQ(qor_tcp_lastErr_get(c), nullptr);
    EXPECT_EQ(qor_tcp_broken_get(c), 0);
    EXPECT_EQ(c->ssl, nullptr);

    const char *chunk = qor_tcp_read(c);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(chunk), fake::banner());
    EXPECT_EQ(errors_count(), 0);
}

// ---------------------------------------------------------------- reading

// A read hands over what arrived, as it arrived: where a reply ends is for
// the scanner that reads it to say, so neither a prompt nor a line end nor
// the lack of one makes a read wait or cut.  The server stays silent until
// the test answers; a read that waited on would see it give up after 5 s.
TEST_F(Transport, ReadHandsOverWhatArrived) {
    struct Case {
        const char *name;
        std::string first, second;
    };
    const std::vector<Case> cases = {
        {"login prompt", fake::banner(), "late\r\n<#> "},
        {"password prompt", "<password> ", "late\r\n<#> "},
        {"top-level prompt", "+OK: Operation completed successfully\r\n<#> ", "late\r\n<#> "},
        {"context prompt", "+OK: done\r\n<domain_alias-3#> ", "late\r\n<#> "},
        {"continuation line", fake::continuation(), "late\r\n<#> "},
        {"prompt inside the data", "<#> in the middle\r\nx#>", " \r\n<#> "},
        {"partial line", "line one\r\npart", "\r\n<#> "},
        {"long partial line", "a\r\nb\n" + std::string(1000, 'z'), "\r\n<#> "},
        {"bare CR at the end", "ends in a bare CR\r", "\nc\r\n<#> "},
        {"no line end at all", "abc", "\ndef\r\n<#> "},
        {"NUL bytes", std::string("a\0b\r\n\0", 6), std::string("+OK: \0\r\n<#> ", 12)},
    };
    each_in_parallel(cases.size(), [&](size_t i) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.name);
        fake::Server server;
        server.play(fake::Script().send(k.first).expect("go").send(k.second));
        Connection c(server, 60000);
        ASSERT_TRUE(c);
        ASSERT_TRUE(data_ready(c));
        int length = -1;
        const char *bytes = qor_tcp_read_bytes(c, &length);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), k.first);
        EXPECT_EQ(bytes[length], '\0');
        ASSERT_EQ(qor_tcp_write_string(c, "go"), 0);
        bytes = qor_tcp_read_bytes(c, &length);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), k.second);
        EXPECT_EQ(qor_tcp_broken_get(c), 0);
    });
}

// However the server cuts a reply into writes, and however long it is, the
// reads join to it, none longer than the buffer.
TEST_F(Transport, ReadsJoinToTheReplyWhateverItsCuts) {
    const std::string reply = "+OK: Operation completed successfully\r\n<pop3#> ";
    struct Case {
        const char *name;
        std::string whole;
        fake::Script script;
    };
    auto sent = [](const std::string &text) { return fake::Script().send(text); };
    const std::string long_line = std::string(TCP_BUFFER_SIZE + 5, 'x') + "\r\n+OK: x\r\n<#> ";
    const std::string four = std::string(4 * TCP_BUFFER_SIZE + 3, 'x') + "\r\n+OK: x\r\n<#> ";
    const std::string behind = "short\r\n" + std::string(2 * TCP_BUFFER_SIZE, 'x') + "\r\n+OK: x\r\n<#> ";
    const std::string exact = lines_of(TCP_BUFFER_SIZE, "+OK: listed\r\n<#> ");
    const std::string one_more = lines_of(TCP_BUFFER_SIZE + 1, "+OK: listed\r\n<#> ");
    const std::string big = lines_of(200 * 1024, "+OK: listed\r\n<#> ");
    const Case cases[] = {
        // inside a line, between CR and LF, inside "#> "
        {"split", reply, fake::Script().send_split(reply, {3, 20, 38, 39, reply.size() - 2, reply.size() - 1}, 20)},
        {"byte by byte", reply, fake::Script().send_bytewise(reply, 2)},
        {"exactly the buffer", exact, sent(exact)},
        {"one byte more", one_more, sent(one_more)},
        {"200 KiB", big, sent(big)},
        {"line just over the buffer", long_line, sent(long_line)},
        {"line of four buffers", four, sent(four)},
        {"long line behind a short one", behind, sent(behind)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server server;
        server.play(k.script);
        tcp_connection *c = open(server, 5000);
        ASSERT_NE(c, nullptr);
        std::string joined;
        while (joined.size() < k.whole.size()) {
            int length = 0;
            const char *bytes = qor_tcp_read_bytes(c, &length);
            ASSERT_NE(bytes, nullptr) << "after " << joined.size() << " bytes";
            ASSERT_LE(length, TCP_BUFFER_SIZE);
            joined.append(bytes, static_cast<size_t>(length));
        }
        EXPECT_TRUE(joined == k.whole) << "got " << joined.size() << " of " << k.whole.size() << " bytes";
    }
}

// The server falls silent in the middle of a reply: the read that finds
// nothing records why and breaks the connection, so that the late rest is
// never taken for the answer to a next command.
TEST_F(Transport, SilenceRecordsTheLateReplyAndBreaksTheConnection) {
    fake::Server server;
    server.play(fake::Script()
                    .send("first\r\npartial")
                    .expect("go")
                    .send("late\r\n<#> ")
                    .expect("MARK"));
    tcp_connection *c = open(server, 100);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(data_ready(c));
    const char *chunk = qor_tcp_read(c);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(chunk), "first\r\npartial");

    EXPECT_EQ(qor_tcp_read(c), nullptr);
    auto late = entries();
    ASSERT_EQ(late.size(), 1u) << dump_entries();
    EXPECT_EQ(late[0].code, 16);
    EXPECT_EQ(late[0].message, kLate);
    EXPECT_EQ(qor_tcp_broken_get(c), 1);
    errors_clear();

    // Every write is refused and nothing goes out.
    EXPECT_EQ(qor_tcp_write_string(c, "SHOW\r\n"), -1);
    EXPECT_EQ(qor_tcp_write_format(c, "SET a %s\r\n", "1"), -1);
    EXPECT_EQ(qor_tcp_write_escaped(c, "x", 1), -1);
    EXPECT_EQ(qor_tcp_write_string(c, ""), -1);
    auto e = entries();
    ASSERT_EQ(e.size(), 4u);
    for (const Entry &entry : e) {
        EXPECT_EQ(entry.code, 16);
        EXPECT_EQ(entry.message, kOutOfStep);
    }

    // The late data is still there for whoever reads the socket itself.
    ASSERT_TRUE(send_raw(c, "go"));
    qor_tcp_timeout_set(c, 5000);
    chunk = qor_tcp_read(c);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(chunk), "late\r\n<#> ");

    // Whatever reached the server came after the refused writes.
    ASSERT_TRUE(send_raw(c, "MARK"));
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(server.received(), "goMARK");
}

TEST_F(Transport, SilentServerGivesNullWithTheLateEntry) {
    for (int timeout : {0, 100, -5}) { // a negative time-out waits no longer than 0
        SCOPED_TRACE(timeout);
        errors_clear();
        fake::Server server;
        server.play(fake::Script().pause(30000));
        tcp_connection *c = open(server, timeout);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(qor_tcp_timeout_get(c), timeout);
        EXPECT_EQ(qor_tcp_read(c), nullptr);
        ASSERT_EQ(errors_count(), 1);
        EXPECT_EQ(entries()[0].message, kLate);
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
    }
}

// A time-out changed on an open connection governs the very next wait,
// whatever the transport keeps in the socket.  The late data comes long
// after the new time-out: a read that still waited by the old one (or, for
// 0, without end) would get it.
TEST_F(Transport, ChangedTimeOutGovernsTheNextWait) {
    for (int changed : {100, 0}) {
        SCOPED_TRACE(changed);
        errors_clear();
        fake::Server server;
        server.play(fake::Script().send(fake::ok()).expect("go").pause(2000).send("late\r\n<#> ").pause(2000).close());
        tcp_connection *c = open(server, 5000);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(qor_tcp_read(c), nullptr); // waited with 5000
        qor_tcp_timeout_set(c, changed);
        ASSERT_EQ(qor_tcp_write_string(c, "go"), 0);
        EXPECT_EQ(qor_tcp_read(c), nullptr);
        ASSERT_EQ(errors_count(), 1) << dump_entries();
        EXPECT_EQ(entries()[0].message, kLate);
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
    }
}

// Signals arriving during a wait (PHP's own timers, a script's handlers)
// neither fail it nor stretch it past the time-out.
TEST_F(Transport, SignalsDoNotStretchAWait) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: waits see EINTR
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    fake::Server server;
    server.play(fake::Script().send(fake::ok()).expect("go").pause(2000).send("late\r\n<#> ").pause(2000).close());
    tcp_connection *c = open(server, 5000);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(qor_tcp_read(c), nullptr);
    qor_tcp_timeout_set(c, 300);
    ASSERT_EQ(qor_tcp_write_string(c, "go"), 0);

    std::atomic<bool> reading{true};
    pthread_t reader = pthread_self();
    std::thread ticker([&] {
        for (int i = 0; i < 150 && reading; ++i) { // at most 3 s
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const char *chunk = qor_tcp_read(c);
    reading = false;
    ticker.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(chunk, nullptr);
    ASSERT_EQ(errors_count(), 1) << dump_entries();
    EXPECT_EQ(entries()[0].message, kLate);
}

TEST_F(Transport, ServerClosingMakesTheReadFail) {
    struct Case {
        const char *name;
        fake::Script script;
        int good_reads;
    };
    const Case cases[] = {
        {"after a reply", fake::Script().send(fake::ok()).close(), 1},
        {"in the middle of a reply", fake::Script().send("+OK: partial li").close(), 1},
        {"before anything", fake::Script().close(), 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Server server;
        server.play(k.script);
        tcp_connection *c = open(server, 5000);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(server.wait_done());
        for (int i = 0; i < k.good_reads; ++i)
            EXPECT_NE(qor_tcp_read(c), nullptr);
        EXPECT_EQ(qor_tcp_read(c), nullptr);
        auto e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].code, 8);
        EXPECT_TRUE(starts_with(e[0].message, "Could not read from socket: ")) << e[0].message;
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
        EXPECT_EQ(qor_tcp_write_string(c, "SHOW\r\n"), -1);
        EXPECT_EQ(entries().back().message, kOutOfStep);
    }
}

// ---------------------------------------------------------------- writing

TEST_F(Transport, FormattedWriteSendsUpTo131071Characters) {
    const std::string fits(TCP_FORMAT_SIZE - 1, 'v');
    const std::string too_long(TCP_FORMAT_SIZE, 'v');
    fake::Server server;
    server.play(fake::Script().expect("SET name 'x y'\r\n").expect(fits).expect("END"));
    tcp_connection *c = open(server, 5000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(qor_tcp_write_format(c, "SET name '%s'\r\n", "x y"), 0);
    EXPECT_EQ(qor_tcp_write_format(c, "%s", fits.c_str()), 0);
    // Too long: nothing sent, no entry, and the connection stays usable.
    EXPECT_EQ(qor_tcp_write_format(c, "%s", too_long.c_str()), -1);
    EXPECT_EQ(qor_tcp_write_format(c, "%s!", fits.c_str()), -1);
    EXPECT_EQ(errors_count(), 0) << dump_entries();
    EXPECT_EQ(qor_tcp_broken_get(c), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "END"), 0);
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
}

TEST_F(Transport, EscapedWriteDoublesEveryLoneDotLine) {
    struct Case {
        const char *name;
        std::string value;
        std::string wire;
    };
    const Case cases[] = {
        {"first line", ".\r\nabc", "..\r\nabc"},
        {"last line", "abc\r\n.", "abc\r\n.."},
        {"only line", ".", ".."},
        {"consecutive lines", "a\r\n.\r\n.\r\nb", "a\r\n..\r\n..\r\nb"},
        {"value ending in CR LF", "a\r\n.\r\n", "a\r\n..\r\n"},
        {"bare LF ends a line too", "a\n.\nb", "a\n..\nb"},
        {"bare CR ends a line too", "a\r.\rb", "a\r..\rb"},
        {"mixed line ends", "\n\r.\r\n.\n.\r", "\n\r..\r\n..\n..\r"},
        {"several dots and leading dots unchanged", "..\r\n.x\r\nx.\r\n .\r\n...", "..\r\n.x\r\nx.\r\n .\r\n..."},
        {"empty value", "", ""},
        {"no dots", "line one\r\nline two", "line one\r\nline two"},
        {"NUL inside", std::string("a\0.\r\n.", 6), std::string("a\0.\r\n..", 7)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server server;
        server.play(fake::Script().expect(k.wire + "|"));
        tcp_connection *c = open(server, 5000);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(qor_tcp_write_escaped(c, k.value.data(), static_cast<int>(k.value.size())), 0);
        EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
        ASSERT_TRUE(server.wait_done());
        EXPECT_EQ(server.failure(), "");
    }
}

TEST_F(Transport, EscapedWriteOfLargeValuesAndShortLengths) {
    std::string many, many_wire;
    for (int i = 0; i < 20000; ++i) { // far more than one write's worth
        many += i % 3 ? "text line\r\n" : ".\r\n";
        many_wire += i % 3 ? "text line\r\n" : "..\r\n";
    }
    fake::Server server;
    server.play(fake::Script().expect(many_wire + "|").expect("..|.x|"));
    tcp_connection *c = open(server, 5000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(qor_tcp_write_escaped(c, many.data(), static_cast<int>(many.size())), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
    // Only `length` bytes count: their end is the value's end.
    EXPECT_EQ(qor_tcp_write_escaped(c, ".\r\nmore", 1), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
    EXPECT_EQ(qor_tcp_write_escaped(c, ".x.\r\n", 2), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
}

TEST_F(Transport, WriteToAClosedPeerFailsWithoutSigpipe) {
    signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end the test program
    fake::Server server;
    server.play(fake::Script().close());
    tcp_connection *c = open(server, 5000);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(server.wait_done());
    int result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        result = qor_tcp_write_string(c, "SHOW\r\n");
        if (result == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    auto e = entries();
    ASSERT_EQ(e.size(), 1u) << dump_entries();
    EXPECT_EQ(e[0].code, 9);
    EXPECT_TRUE(starts_with(e[0].message, "Could not write to socket: " + std::to_string(EPIPE)) ||
                starts_with(e[0].message, "Could not write to socket: " + std::to_string(ECONNRESET)))
        << e[0].message;
    EXPECT_EQ(qor_tcp_broken_get(c), 1);
    EXPECT_EQ(qor_tcp_write_string(c, "SHOW\r\n"), -1);
    EXPECT_EQ(entries().back().message, kOutOfStep);
}

TEST_F(Transport, WriteThatCannotGoOutTimesOut) {
    // The server reads nothing for a while: once the socket buffers are
    // full, the write waits no longer than the time-out (0: not at all).
    for (int timeout : {100, 0}) {
        SCOPED_TRACE(timeout);
        errors_clear();
        fake::Server server;
        server.play(fake::Script().pause(30000));
        tcp_connection *c = open(server, timeout);
        ASSERT_NE(c, nullptr);
        int small = 4096; // fills sooner
        setsockopt(qor_tcp_fd_get(c), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const std::string big(16 << 20, 'b');
        EXPECT_EQ(tcp_write_all(c, big.data(), static_cast<int>(big.size())), -1);
        auto e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].message,
                  "Could not write to socket: " + std::to_string(ETIMEDOUT) + ": " + strerror(ETIMEDOUT));
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
    }
}

TEST_F(Transport, WriteThatWaitsForRoomGoesOutWhole) {
    // The server starts reading late: the write finds the socket full many
    // times over and waits for room each time, well within the time-out.
    const std::string big(4 << 20, 'w');
    fake::Server server;
    server.play(fake::Script().pause(300).expect(big));
    tcp_connection *c = open(server, 3000);
    ASSERT_NE(c, nullptr);
    int small = 4096;
    setsockopt(qor_tcp_fd_get(c), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    EXPECT_EQ(tcp_write_all(c, big.data(), static_cast<int>(big.size())), 0);
    EXPECT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(errors_count(), 0) << dump_entries();
    EXPECT_EQ(qor_tcp_broken_get(c), 0);
}

TEST_F(Transport, MissingArgumentsAreRefusedWithoutSending) {
    fake::Server server;
    server.play(fake::Script().expect("|"));
    tcp_connection *c = open(server, 5000);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *name;
        int result;
        const char *message;
    };
    const Case cases[] = {
        {"read without connection", qor_tcp_read(nullptr) ? 0 : -1, "Invalid argument: tcp_connection"},
        {"write without connection", qor_tcp_write_string(nullptr, "x"), "Invalid argument: tcp_connection"},
        {"write without text", qor_tcp_write_string(c, nullptr), "Invalid argument: text"},
        {"format without format", qor_tcp_write_format(c, nullptr, "x"), "Invalid argument: format"},
        {"format without value", qor_tcp_write_format(c, "%s", nullptr), "Invalid argument: value"},
        {"escaped without value", qor_tcp_write_escaped(c, nullptr, 3), "Invalid argument: value"},
        {"escaped with a negative length", qor_tcp_write_escaped(c, "x", -1), "Invalid argument: value"},
    };
    auto e = entries();
    ASSERT_EQ(e.size(), std::size(cases)) << dump_entries();
    for (size_t i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].result, -1);
        EXPECT_EQ(e[i].message, cases[i].message);
    }
    // None of this touched the connection.
    EXPECT_EQ(qor_tcp_broken_get(c), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
}

// ---------------------------------------------------------------- small state

TEST_F(Transport, LastErrorKeepsTheTextUpToItsFirstCr) {
    fake::Server server;
    server.play(fake::Script());
    tcp_connection *c = open(server, 100);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *given;
        const char *kept;
    };
    const Case cases[] = {
        {"Unknown command\r\n<#> ", "Unknown command"},
        {"no line end", "no line end"},
        {"line\nfeed only\r", "line\nfeed only"},
        {"\r\n<#> ", ""},
        {"", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.given);
        std::string given = k.given;
        qor_tcp_lastErr_set(c, given.c_str());
        ASSERT_NE(qor_tcp_lastErr_get(c), nullptr);
        EXPECT_STREQ(qor_tcp_lastErr_get(c), k.kept);
        EXPECT_EQ(given, k.given); // the text given is left unchanged
    }
    // Setting it from its own current text.
    qor_tcp_lastErr_set(c, "again\r\n");
    qor_tcp_lastErr_set(c, qor_tcp_lastErr_get(c));
    EXPECT_STREQ(qor_tcp_lastErr_get(c), "again");
    qor_tcp_timeout_set(c, 250);
    EXPECT_EQ(qor_tcp_timeout_get(c), 250);
}

// ---------------------------------------------------------------- TLS

class Tls : public Transport {
protected:
    static void SetUpTestSuite() { setenv("SSL_CERT_FILE", fake::pki().ca_cert.c_str(), 1); }

    tcp_connection *init() {
        tcp_connection *c = qor_ssl_init();
        EXPECT_NE(c, nullptr);
        if (c)
            opened_.push_back(c);
        return c;
    }
};

TEST_F(Tls, InitMakesARecordWithAContextOnly) {
    tcp_connection *c = init();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(qor_tcp_fd_get(c), -1);
    EXPECT_NE(c->ssl_context, nullptr);
    EXPECT_EQ(c->ssl, nullptr);
    EXPECT_EQ(errors_count(), 0);
}

TEST_F(Tls, TrustedServerConverses) {
    fake::Server server(fake::Tls::Trusted);
    server.play(fake::Script().send(fake::banner()).expect("GET VERSION\r\n").send(fake::ok("<login> ")));
    tcp_connection *c = init();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries() << server.failure();
    EXPECT_NE(c->ssl, nullptr);
    EXPECT_STREQ(qor_tcp_ip_get(c), "127.0.0.1");
    EXPECT_EQ(qor_tcp_port_get(c), server.port());
    EXPECT_EQ(qor_tcp_timeout_get(c), 10000);
    qor_tcp_timeout_set(c, 5000);
    const char *chunk = qor_tcp_read(c);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(chunk), fake::banner());
    EXPECT_EQ(qor_tcp_write_string(c, "GET VERSION\r\n"), 0);
    chunk = qor_tcp_read(c);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::string(chunk), fake::ok("<login> "));
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(errors_count(), 0) << dump_entries();
}

TEST_F(Tls, UncheckablePeersAreRefused) {
    struct Case {
        const char *name;
        fake::Tls tls;
    };
    const Case cases[] = {
        {"unknown CA", fake::Tls::Untrusted},
        {"certificate for another address", fake::Tls::WrongIp},
        {"no TLS at all", fake::Tls::None},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Server server(k.tls);
        server.play(fake::Script().send(fake::banner()));
        tcp_connection *c = init();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), -1);
        auto e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].code, 7);
        EXPECT_TRUE(starts_with(e[0].message, "Could not connect: ")) << e[0].message;
        // The TLS objects and the socket are gone; the record stays.
        EXPECT_EQ(c->ssl, nullptr);
        EXPECT_EQ(c->ssl_context, nullptr);
        EXPECT_EQ(qor_tcp_fd_get(c), -1);
        // ... and cannot be opened again without a context.
        EXPECT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), -1);
        EXPECT_EQ(entries().back().message, "Invalid argument: tcp_connection");
    }
}

TEST_F(Tls, OpenArgumentsAndConnectFailures) {
    EXPECT_EQ(qor_secure_tcp_open(nullptr, 1, nullptr), -1);
    auto e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].message, "Invalid argument: ip");
    EXPECT_EQ(e[1].message, "Invalid argument: tcp_connection");

    struct Case {
        const char *ip;
        int port;
        std::string message;
    };
    const Case cases[] = {
        {"1.2.3.", 1, "Invalid argument: ip"},
        {"127.0.0.1", closed_port(),
         "Could not connect: " + std::to_string(ECONNREFUSED) + ": " + strerror(ECONNREFUSED)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ip);
        errors_clear();
        tcp_connection *c = init();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(qor_secure_tcp_open(k.ip, k.port, c), -1);
        e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].message, k.message);
        EXPECT_EQ(qor_tcp_fd_get(c), -1);
    }
}

TEST_F(Tls, DataAlreadyDecryptedIsReadWithoutWaiting) {
    // Reads end in the middle of TLS records; the record's rest, the prompt
    // included, is decrypted already and the socket holds nothing more.
    // Waiting on the socket would time out.
    const std::string reply = lines_of(TCP_BUFFER_SIZE + 100, "+OK: x\r\n<#> ");
    fake::Server server(fake::Tls::Trusted);
    server.play(fake::Script().send_split(reply, {100}, 20).pause(30000));
    tcp_connection *c = init();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries();
    qor_tcp_timeout_set(c, 3000);
    auto chunks = read_until_prompt(c);
    ASSERT_GE(chunks.size(), 2u) << dump_entries();
    EXPECT_TRUE(joined(chunks) == reply) << dump_entries();
}

TEST_F(Tls, LongReplyAndEscapedWriteOverTls) {
    const std::string reply = lines_of(200 * 1024, "+OK: listed\r\n<#> ");
    fake::Server server(fake::Tls::Trusted);
    server.play(fake::Script().send(reply).expect("a\r\n..\r\nb|"));
    tcp_connection *c = init();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries();
    qor_tcp_timeout_set(c, 5000);
    auto chunks = read_until_prompt(c);
    EXPECT_GE(chunks.size(), 2u);
    EXPECT_TRUE(joined(chunks) == reply);
    EXPECT_EQ(qor_tcp_write_escaped(c, "a\r\n.\r\nb", 7), 0);
    EXPECT_EQ(qor_tcp_write_string(c, "|"), 0);
    ASSERT_TRUE(server.wait_done());
    EXPECT_EQ(server.failure(), "");
}

TEST_F(Tls, ServerGoingAwayFailsReadsAndWritesWithoutSigpipe) {
    signal(SIGPIPE, SIG_DFL);
    {
        fake::Server server(fake::Tls::Trusted);
        server.play(fake::Script().close());
        tcp_connection *c = init();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries();
        ASSERT_TRUE(server.wait_done());
        int result = 0;
        for (int i = 0; i < 200 && result == 0; ++i) {
            result = qor_tcp_write_string(c, "SHOW\r\n");
            if (result == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(result, -1);
        auto e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].code, 9);
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
    }
    errors_clear();
    {
        fake::Server server(fake::Tls::Trusted);
        server.play(fake::Script().send("+OK: half a li").close());
        tcp_connection *c = init();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries();
        qor_tcp_timeout_set(c, 5000);
        ASSERT_TRUE(server.wait_done());
        const char *half = qor_tcp_read(c);
        ASSERT_NE(half, nullptr);
        EXPECT_EQ(std::string(half), "+OK: half a li");
        EXPECT_EQ(qor_tcp_read(c), nullptr);
        auto e = entries();
        ASSERT_EQ(e.size(), 1u) << dump_entries();
        EXPECT_EQ(e[0].code, 8);
        EXPECT_EQ(qor_tcp_broken_get(c), 1);
    }
}

// A write after a read that may have left bytes behind (it took all its
// room, or the connection is TLS) starts a command.  Bytes that no read
// took (in the socket, or decrypted and held by TLS) would be read as that
// command's reply: the write is refused with the entry of bytes behind a
// prompt, nothing is sent, and the connection is out of step.  A TLS
// record without data (a key update) is no such byte.  (A reply that ends
// at a pause of the server is the replies test's.)
TEST_F(Tls, BytesUnaskedBeforeACommandMarkTheConnectionOutOfStep) {
    struct Case {
        const char *name;
        fake::Tls tls;
        fake::Script server;
        int taken; // bytes of the reply a read takes (room of the read)
        bool refused;
    } cases[] = {
        {"plain, all taken", fake::Tls::None, fake::Script().send(fake::ok()), 1000, false},
        {"plain, bytes left in the socket", fake::Tls::None, fake::Script().send(fake::ok()), 5, true},
        {"TLS, all taken", fake::Tls::Trusted, fake::Script().send(fake::ok()), 1000, false},
        {"TLS, bytes held decrypted", fake::Tls::Trusted, fake::Script().send(fake::ok()), 5, true},
        {"TLS, a key update behind the reply", fake::Tls::Trusted, fake::Script().send(fake::ok()).tls_key_update(),
         1000, false},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.name);
        errors_clear();
        fake::Server server(k.tls);
        server.play(k.refused ? k.server.pause(300) : k.server.expect("NEXT\r\n"));
        tcp_connection *c = nullptr;
        if (k.tls == fake::Tls::None) {
            c = open(server, 3000);
        } else {
            c = init();
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(qor_secure_tcp_open("127.0.0.1", server.port(), c), 0) << dump_entries();
            qor_tcp_timeout_set(c, 3000);
        }
        ASSERT_NE(c, nullptr);
        char buf[1000];
        ASSERT_EQ(tcp_read_into(c, buf, k.taken), std::min<int>(k.taken, fake::ok().size())) << dump_entries();
        // Whatever the server sends behind the reply has come by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        errors_clear();
        EXPECT_EQ(qor_tcp_write_string(c, "NEXT\r\n"), k.refused ? -1 : 0);
        EXPECT_EQ(qor_tcp_broken_get(c), k.refused ? 1 : 0);
        std::vector<std::string> messages;
        for (const Entry &e : entries())
            messages.push_back(e.message);
        EXPECT_EQ(messages, k.refused ? std::vector<std::string>{"Invalid response: data behind the prompt"}
                                      : std::vector<std::string>{});
        ASSERT_TRUE(server.wait_done());
        EXPECT_EQ(server.failure(), "");
        EXPECT_EQ(server.received(), k.refused ? "" : "NEXT\r\n");
    }
}

} // namespace
