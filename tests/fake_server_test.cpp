// Self-checks of the fake CLI server, driven by a plain POSIX (or OpenSSL)
// client rather than by the library.
#include "fake/fake_server.h"
#include "fake/model.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>
#include <thread>

namespace {

// A blocking loopback client with a bounded read.
class Client {
public:
    // A failed connect leaves fd_ at -1, which connected() reports, instead of throwing. The
    // receive buffer has to be set before connect, since the window is negotiated during the
    // handshake; 0 keeps the system's default.
    explicit Client(int port, const char *ip = "127.0.0.1", int receive_buffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer) // a small window keeps a large reply in the server's hands
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() { close(); }
    bool connected() const { return fd_ >= 0; }

    // TLS on top, trusting only ca_file and checking the address.
    bool start_tls(const std::string &ca_file, const char *ip = "127.0.0.1")
    {
        // Runs on the socket that is already connected. On failure the context and session stay in
        // the members and close() frees them, so the early return leaks nothing.
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        if (SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) != 1)
            return false;
        // With SSL_VERIFY_PEER and no callback, a chain or address that does not verify makes
        // SSL_connect fail.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        // The expected address must be set before the handshake, because it is checked together
        // with the chain.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), ip);
        SSL_set_fd(ssl_, fd_);
        bool ok = SSL_connect(ssl_) == 1;
        // A refused handshake leaves entries in the thread's OpenSSL error queue, where they could
        // confuse later calls, so they are dropped here.
        ERR_clear_error();
        return ok;
    }

    void send(const std::string &s)
    {
        // One call may take just part of the data, so the loop advances by what was accepted. A
        // failed write ends it without an error, and the test notices through the reply or the
        // server's record. MSG_NOSIGNAL turns a write to a closed plain socket into an error
        // instead of SIGPIPE.
        size_t off = 0;
        while (off < s.size()) {
            long n = ssl_ ? SSL_write(ssl_, s.data() + off, int(s.size() - off))
                          : ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += size_t(n);
        }
    }

    // Reads until the data ends with `end` (or holds `size` bytes), EOF or 3 s of silence.
    std::string read_until(const std::string &end, size_t size = 0)
    {
        std::string got;
        char buf[65536];
        for (;;) {
            // This compares the tail of the data and does not search inside it, so an ending in
            // the middle of a larger chunk does not stop the read. Callers expecting several
            // replies must name the last one's ending.
            if (!end.empty() && got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0)
                return got;
            if (size && got.size() >= size)
                return got;
            // TLS may already hold decrypted bytes from an earlier record. The socket can then be
            // silent although data is ready, and polling it would wait for nothing.
            if (!(ssl_ && SSL_pending(ssl_))) {
                pollfd p = {fd_, POLLIN, 0};
                // Silence returns what has arrived and leaves eof_ unset, so a test can tell a
                // quiet server from a closed connection.
                if (::poll(&p, 1, 3000) <= 0)
                    return got;
            }
            long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                // An error such as a reset counts as the end too, not just an orderly close.
                eof_ = true;
                return got;
            }
            got.append(buf, size_t(n));
        }
    }
    bool eof() const { return eof_; }

    void close()
    {
        // The session goes before its context and the socket last. Clearing the members makes a
        // second call harmless, which matters because tests call close() themselves and the
        // destructor calls it again. No TLS shutdown is sent, so the server sees the plain
        // connection end.
        if (ssl_)
            SSL_free(ssl_);
        if (ctx_)
            SSL_CTX_free(ctx_);
        ssl_ = nullptr;
        ctx_ = nullptr;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    bool eof_ = false;
};

// Polls a condition for up to 3 s.
template <class F> bool eventually(F f)
{
    // 300 tries 10 ms apart make about 3 s, plus the time the condition itself takes. The last
    // call below covers a change during the final sleep.
    for (int i = 0; i < 300; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

// The client side of the standard login; returns the last reply.
std::string log_in(Client &c, const std::string &user = "admin", const std::string &password = "secret")
{
    EXPECT_EQ(c.read_until("<login> "), fake::banner());
    c.send("GET VERSION\r\n");
    c.read_until("<login> ");
    c.send("USER " + user + "\r\n");
    // Waiting for "> " fits the password prompt, a context prompt and the login prompt alike, so a
    // refusal returns at once instead of running into the timeout. A reply other than the password
    // prompt is handed back before the password is sent.
    std::string r = c.read_until("> ");
    if (r != "<password> ")
        return r;
    c.send(password + "\r\n");
    return c.read_until("> ");
}

// ---------------------------------------------------------------- texts

TEST(FakeTexts, ShapesTheClientRelies)
{
    // The login scanner needs whitespace in front of "<login>"; replies end in
    // the endings at which the client's read stops.
    std::string b = fake::banner();
    // Ten characters are the line break plus the eight of "<login> " with its trailing blank.
    EXPECT_EQ(b.substr(b.size() - 10), "\r\n<login> ");
    EXPECT_EQ(fake::ok("<pop3#> ").substr(0, 5), "+OK: ");
    EXPECT_EQ(fake::ok("<pop3#> ").substr(fake::ok("<pop3#> ").size() - 10), "\r\n<pop3#> ");
    EXPECT_EQ(fake::err("No such domain"), "-ERR: No such domain\r\n<#> ");
    std::string c = fake::continuation();
    EXPECT_EQ(c.substr(0, 5), "+OK: ");
    EXPECT_EQ(c.substr(c.size() - 10), ".<CRLF>)\r\n");
    EXPECT_EQ(fake::version_reply("5.4.2 build 7"), "5.4.2 build 7\r\n+OK: Version retrieved\r\n<login> ");
    EXPECT_EQ(fake::version_reply(""), "+OK: Version retrieved\r\n<login> ");
    // The length 8 is given explicitly and covers the bytes from a to \xff. Line breaks, tabs,
    // backslashes and quotes get short escapes, and the other two bytes become two-digit hex.
    EXPECT_EQ(fake::escape(std::string("a\r\n\t\\\"\x01\xff", 8)), "a\\r\\n\\t\\\\\\\"\\x01\\xff");
}

// ---------------------------------------------------------------- scripts

TEST(FakeScript, LoginPlaysAndRecordsExactBytes)
{
    fake::Server s;
    // login() stands for the whole dialogue, from banner and version to the welcome, and the two
    // actions after it continue on the same connection.
    s.play(fake::Script().login("root", "pw", "6.1.0 build 9").expect("SAVE CONFIG\r\n").send(fake::ok()));
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.read_until("<login> "), fake::banner());
    c.send("GET VERSION\r\n");
    EXPECT_EQ(c.read_until("<login> "), "6.1.0 build 9\r\n+OK: Version retrieved\r\n<login> ");
    c.send("USER root\r\n");
    EXPECT_EQ(c.read_until("> "), "<password> ");
    c.send("pw\r\n");
    EXPECT_EQ(c.read_until("<#> "), fake::welcome());
    c.send("SAVE CONFIG\r\n");
    EXPECT_EQ(c.read_until("<#> "), fake::ok());
    // The script's end is awaited before its outcome is read, since the server plays it on another
    // thread.
    ASSERT_TRUE(s.wait_done());
    EXPECT_EQ(s.failure(), "");
    // The record is the raw input, so the password line is in it, unlike in the model's log.
    EXPECT_EQ(s.received(), "GET VERSION\r\nUSER root\r\npw\r\nSAVE CONFIG\r\n");
    EXPECT_EQ(s.connections(), 1);
}

TEST(FakeScript, FailureNamesTheActionAndBothTexts)
{
    struct Case {
        const char *name;
        std::string sent;
        bool close_client;
        std::string failure;
    };
    // Actions count from 1, so the banner is 1 and the expect is 2. The first text goes wrong at
    // its 11th byte. "GET" is a correct beginning, so the server keeps waiting and fails when the
    // client closes. The single byte \x01 fails at once, without waiting for the 13 bytes
    // expected.
    const Case cases[] = {
        {"wrong byte", "GET VERSIOM\r\n", false,
         "action 2 (expect): expected \"GET VERSION\\r\\n\" but got \"GET VERSIOM\\r\\n\""},
        {"short then closed", "GET", true,
         "action 2 (expect): expected \"GET VERSION\\r\\n\" but got \"GET\", then the client closed the connection"},
        {"wrong at once", "\x01", false, "action 2 (expect): expected \"GET VERSION\\r\\n\" but got \"\\x01\""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server s;
        s.play(fake::Script().send(fake::banner()).expect("GET VERSION\r\n").send("never sent"));
        Client c(s.port());
        // The banner is read first so that closing the client later does not discard unread data,
        // which could reset the connection.
        c.read_until("<login> ");
        c.send(k.sent);
        if (k.close_client)
            c.close();
        ASSERT_TRUE(s.wait_done());
        EXPECT_EQ(s.failure(), k.failure);
        EXPECT_EQ(s.received(), k.sent);
        // This check makes sense while the client's socket is still open. In the other case the
        // test has closed it itself.
        if (!k.close_client) {
            // A mismatch closes the connection and sends nothing more.
            EXPECT_EQ(c.read_until("never sent"), "");
            EXPECT_TRUE(c.eof());
        }
    }
}

TEST(FakeScript, SplitAndBytewiseSendsDeliverTheSameBytes)
{
    const std::string reply = "line one\r\n+OK: done\r\n<server#> ";
    struct Case {
        const char *name;
        fake::Script script;
    };
    // The reply is 31 bytes long. The second case cuts at 29 and 30, so that ">" and the final
    // blank arrive on their own. The third gives cuts out of order, a repeated 3, the start of the
    // text and a position past its end, and must still deliver each byte once.
    const Case cases[] = {
        {"inside a line", fake::Script().send_split(reply, {4}, 5)},
        {"inside the prompt", fake::Script().send_split(reply, {reply.size() - 2, reply.size() - 1}, 5)},
        {"unordered and out-of-range cuts", fake::Script().send_split(reply, {20, 3, 3, 0, 999}, 1)},
        {"bytewise", fake::Script().send_bytewise(reply, 0)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server s;
        s.play(k.script);
        Client c(s.port());
        EXPECT_EQ(c.read_until("#> "), reply);
        ASSERT_TRUE(s.wait_done());
        EXPECT_EQ(s.failure(), "");
    }
}

TEST(FakeScript, LargeReplyToAClientThatReadsLate)
{
    std::string big;
    // The current size is part of the key, so no two lines are equal and a lost or repeated block
    // would show in the comparison.
    while (big.size() < 300 * 1024)
        big += "key" + std::to_string(big.size()) + " = \"some value\"\r\n";
    big += fake::ok();
    fake::Server s;
    // The final expect shows that the server still reads and stays in step after the long send.
    s.play(fake::Script().expect("SHOW\r\n").send(big).expect("BACK\r\n"));
    Client c(s.port());
    c.send("SHOW\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the socket buffers fill
    EXPECT_EQ(c.read_until("<#> ", big.size()), big);
    c.send("BACK\r\n");
    ASSERT_TRUE(s.wait_done());
    EXPECT_EQ(s.failure(), "");
}

TEST(FakeScript, ClientGoneDuringSendIsReportedNotFatal)
{
    // A client that closes with data unread makes the next write fail at
    // once (reset); one that closed cleanly makes a later write fail with
    // EPIPE.  Over TLS that write goes through write(2): unless the server's
    // thread blocks SIGPIPE, it kills the test process.
    const std::string piece = "+OK: first piece\r\n";
    struct Case {
        const char *name;
        fake::Tls tls;
        fake::Script script;
        size_t read; // bytes the client reads before it closes
    };
    // The 8 MiB replies cannot fit in the socket buffers, so the server is still writing when the
    // client leaves after 1000 bytes. In the split cases the cuts are at 18 and 26: the client
    // takes the 18 bytes of the first piece and closes, "second" is written to a closed peer, and
    // "third" meets the error.
    const Case cases[] = {
        {"plain, unread data", fake::Tls::None, fake::Script().send(std::string(8 << 20, 'x')), 1000},
        {"tls, unread data", fake::Tls::Trusted, fake::Script().send(std::string(8 << 20, 'x')), 1000},
        {"plain, writes after a clean close", fake::Tls::None,
         fake::Script().send_split(piece + "second\r\nthird\r\n", {piece.size(), piece.size() + 8}, 100),
         piece.size()},
        {"tls, writes after a clean close", fake::Tls::Trusted,
         fake::Script().send_split(piece + "second\r\nthird\r\n", {piece.size(), piece.size() + 8}, 100),
         piece.size()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server s(k.tls);
        s.play(k.script);
        {
            // The inner block ends the client's life, and so closes its socket, before wait_done
            // asks for the outcome.
            Client c(s.port(), "127.0.0.1", 16384);
            if (k.tls != fake::Tls::None) {
                ASSERT_TRUE(c.start_tls(fake::pki().ca_cert));
            }
            // One read may return more than was asked for, hence at least and not exactly.
            EXPECT_GE(c.read_until("", k.read).size(), k.read);
        }
        ASSERT_TRUE(s.wait_done());
        // Searching backwards from position 0 tests for a prefix. The byte count that follows
        // depends on buffering, so it is left out of the comparison.
        EXPECT_EQ(s.failure().rfind("action 1 (send): the client closed the connection after ", 0), 0u)
            << s.failure();
    }
}

TEST(FakeScript, CloseAndPause)
{
    fake::Server s;
    s.play(fake::Script().pause(50).send("+OK: x\r\n").close());
    Client c(s.port());
    // The ending "never" does not occur in the data, so the read goes on until the server closes,
    // which the next check confirms.
    EXPECT_EQ(c.read_until("never"), "+OK: x\r\n");
    EXPECT_TRUE(c.eof());
    ASSERT_TRUE(s.wait_done());
    EXPECT_EQ(s.failure(), "");
}

TEST(FakeScript, ScriptsServeConnectionsInOrderAndLateScriptsAreWaitedFor)
{
    fake::Server s;
    s.play(fake::Script().send("first\r\n").close());
    Client a(s.port());
    EXPECT_EQ(a.read_until("never"), "first\r\n");
    // The second client connects while no script is queued. The server must hold the connection
    // and hand it the script that play adds afterwards.
    Client b(s.port());
    s.play(fake::Script().send("second\r\n").expect("bye\r\n"));
    EXPECT_EQ(b.read_until("\r\n"), "second\r\n");
    // The script is satisfied by "bye" and its line break. The rest arrives with no action left to
    // read it and must still be recorded, perhaps after wait_done has returned, so the record is
    // polled.
    b.send("bye\r\nextra bytes after the script");
    ASSERT_TRUE(s.wait_done());
    // The server keeps recording after the script's end.
    EXPECT_TRUE(eventually([&] { return s.received() == "bye\r\nextra bytes after the script"; })) << s.received();
    EXPECT_EQ(s.connections(), 2);
    s.clear_received();
    EXPECT_EQ(s.received(), "");
}

TEST(FakeScript, DestructorStopsWaitingConnections)
{
    // An expect that will never be met and a connection with nothing to do:
    // the destructor must end both at once (no hang, nothing leaked).
    auto s = std::make_unique<fake::Server>();
    s->play(fake::Script().expect("never sent\r\n"));
    // The first connection takes the one script and the second is left without any, which gives
    // the destructor both kinds of waiting to end.
    Client a(s->port());
    Client b(s->port());
    a.send("nev");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "nev" is a correct beginning of the expected text, so the script is neither finished nor
    // failed and the 10 ms wait runs out.
    EXPECT_FALSE(s->wait_done(10));
    s.reset();
    EXPECT_EQ(a.read_until("never"), "");
    EXPECT_TRUE(a.eof());
}

// ---------------------------------------------------------------- TLS

TEST(FakeTls, OnlyTheTrustedCertificatePassesAClientThatChecksCaAndAddress)
{
    struct Case {
        const char *name;
        fake::Tls tls;
        bool handshake;
    };
    const Case cases[] = {
        {"trusted", fake::Tls::Trusted, true},
        {"certificate for another address", fake::Tls::WrongIp, false},
        {"unknown CA", fake::Tls::Untrusted, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Server s(k.tls);
        s.play(fake::Script().login());
        Client c(s.port());
        // Comparing with the expected outcome also makes the test fail if a wrong certificate is
        // accepted.
        ASSERT_EQ(c.start_tls(fake::pki().ca_cert), k.handshake);
        if (k.handshake) {
            EXPECT_EQ(log_in(c), fake::welcome());
            ASSERT_TRUE(s.wait_done());
            EXPECT_EQ(s.failure(), "");
            // The record holds the decrypted commands, so tests over TLS compare the same text as
            // plain ones.
            EXPECT_EQ(s.received(), "GET VERSION\r\nUSER admin\r\nsecret\r\n");
        } else {
            // The server side of a failed handshake ends the script, it does not hang.
            c.close();
            ASSERT_TRUE(s.wait_done());
            EXPECT_EQ(s.failure().rfind("TLS handshake failed", 0), 0u) << s.failure();
            EXPECT_EQ(s.received(), "");
        }
    }
}

TEST(FakeTls, PlainClientOnTlsPortAndLargeTlsReply)
{
    fake::Server s(fake::Tls::Trusted);
    std::string big(200 * 1024, 'v');
    big += "\r\n" + fake::ok();
    s.play(fake::Script().send("x"));                              // a plain client: handshake fails
    // The second script belongs to the next connection. The first is used up by the plain client
    // although its handshake fails.
    s.play(fake::Script().expect("SHOW\r\n").send(big).expect("BACK\r\n"));
    {
        Client plain(s.port());
        plain.send("GET VERSION\r\n");
        // A size of 1 ends the read at the first byte, so the client waits just until the server
        // has reacted with some data or a close.
        plain.read_until("never", 1);
    }
    Client c(s.port());
    ASSERT_TRUE(c.start_tls(fake::pki().ca_cert));
    c.send("SHOW\r\n");
    EXPECT_EQ(c.read_until("<#> ", big.size()), big);
    c.send("BACK\r\n");
    ASSERT_TRUE(s.wait_done());
    // The failure of the first connection is still reported after the second script has succeeded.
    EXPECT_EQ(s.failure().rfind("TLS handshake failed", 0), 0u) << s.failure();
    // Bytes that arrived during the failed handshake are not part of the record.
    EXPECT_EQ(s.received(), "SHOW\r\nBACK\r\n");
}

// ---------------------------------------------------------------- model

// A logged-in conversation with a model.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model must be in place before the client connects, because the login that follows is
        // answered by it.
        server.set_model(&model);
        model.add_domain("example.com", "/data/example.com");
        client.reset(new Client(server.port()));
        ASSERT_EQ(log_in(*client), fake::welcome());
    }
    // Sends one command, returns the reply up to the prompt.
    std::string say(const std::string &command, const std::string &end = "#> ")
    {
        // The default ending fits the context prompts, which close with "#> ", but not "<login> ".
        // Commands answered without a prompt, such as ESET, have to pass another ending.
        client->send(command + "\r\n");
        return client->read_until(end);
    }
    // The prompt at the end of a reply.
    static std::string prompt_of(const std::string &reply)
    {
        // The last "<" is taken because a reply's text may contain one as well. A reply without
        // any is returned whole, so a comparison with a prompt fails visibly.
        size_t lt = reply.rfind('<');
        return lt == std::string::npos ? reply : reply.substr(lt);
    }

    // Members are destroyed in reverse order: the client closes first, then the server stops its
    // connections, and the model they use goes last. Declaring the server before the model would
    // leave it a dangling pointer.
    fake::Model model;
    fake::Server server;
    std::unique_ptr<Client> client;
};

TEST(FakeModel, LoginVariants)
{
    struct Case {
        const char *name;
        std::string user, password;
        bool send_version;
        std::string version_answer, password_answer;
    };
    // A wrong user still gets the password prompt, and the refusal comes after the password with
    // the same text as for a wrong one. The last case drops the version line but keeps the
    // acknowledgement.
    const Case cases[] = {
        {"accepted", "admin", "secret", true, fake::version_reply("7.4.1 build 1234"), fake::welcome()},
        {"wrong password", "admin", "nope", true, fake::version_reply("7.4.1 build 1234"),
         "-ERR: Invalid user name or password\r\n<login> "},
        {"wrong user", "root", "secret", true, fake::version_reply("7.4.1 build 1234"),
         "-ERR: Invalid user name or password\r\n<login> "},
        {"no version line", "admin", "secret", false, "+OK: Version retrieved\r\n<login> ", fake::welcome()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Model model;
        model.send_version = k.send_version;
        fake::Server s;
        s.set_model(&model);
        Client c(s.port());
        EXPECT_EQ(c.read_until("<login> "), fake::banner());
        c.send("GET VERSION\r\n");
        EXPECT_EQ(c.read_until("<login> "), k.version_answer);
        c.send("USER " + k.user + "\r\n");
        EXPECT_EQ(c.read_until("> "), "<password> ");
        c.send(k.password + "\r\n");
        EXPECT_EQ(c.read_until("> "), k.password_answer);
        // Refused logins stay at the login prompt.
        c.send("SAVE CONFIG\r\n");
        // The expected welcome tells whether the session is open. SAVE CONFIG then serves as the
        // probe: it succeeds and counts one save, or is refused and counts none.
        bool in = k.password_answer == fake::welcome();
        EXPECT_EQ(c.read_until("> "), in ? fake::ok() : "-ERR: You must login first.\r\n<login> ");
        EXPECT_EQ(model.saves(), in ? 1 : 0);
        EXPECT_EQ(model.received(), "GET VERSION\r\nUSER " + k.user + "\r\n" + k.password + "\r\nSAVE CONFIG\r\n");
        // The log keeps the commands but not the password.
        std::vector<std::string> log = {"GET VERSION", "USER " + k.user, "(password)", "SAVE CONFIG"};
        EXPECT_EQ(model.log(), log);
    }
}

TEST_F(ModelTest, EnterCommandsGiveTheirPrompts)
{
    struct Case {
        std::vector<std::string> before; // entered first
        std::string command, reply;
    };
    const std::string ok = "+OK: Operation completed successfully\r\n";
    // The fixture stores one domain and nothing else. Domains are checked for existence, while the
    // account jdoe and the group g open without having been added. The two script filter cases
    // differ in the name: a quoted name with a blank is not recognised, "spam" is.
    const Case cases[] = {
        {{}, "CONFIG SERVER", ok + "<server#> "},
        {{"CONFIG SERVER"}, "CONFIG POP3", ok + "<pop3#> "},
        {{"CONFIG SERVER"}, "CONFIG SMTP-OUTGOING", ok + "<smtp-outgoing#> "},
        {{"CONFIG SERVER", "CONFIG POP3"}, "ADD listener address 0.0.0.0:110", ok + "<listener#> "},
        {{"CONFIG SERVER", "CONFIG POP3", "UPDATE LISTENER ADDRESS 0.0.0.0:110"}, "CONFIG SSLCONTROL",
         ok + "<sslcontrol#> "},
        {{"CONFIG SERVER", "CONFIG POP3"}, "CONFIG AccessControl", ok + "<accesscontrol#> "},
        {{}, "UPDATE DOMAIN NAME 'example.com'", ok + "<domain#> "},
        {{}, "update domain name 'example.com'", ok + "<domain#> "},
        {{}, "UPDATE DOMAIN NAME 'other.org'", "-ERR: Domain 'other.org' does not exist\r\n<#> "},
        {{}, "EDIT DOMAIN NAME 'example.com'", ok + "<edit-domain#> "},
        {{}, "EDIT DOMAIN DOMAINLOCATION '/data/example.com'", ok + "<edit-domain#> "},
        {{}, "CREATE DOMAIN NAME 'new.org' DOMAINLOCATION '/data/new.org' POSTMASTERPASSWD 'pm'",
         ok + "<create-domain#> "},
        {{}, "CREATE DOMAIN NAME 'example.com' DOMAINLOCATION '/x' POSTMASTERPASSWD 'pm'",
         "-ERR: Domain 'example.com' already exists\r\n<#> "},
        {{}, "CREATE SUBDOMAIN PREFIX 'sub' PARENTDOMAIN 'example.com' POSTMASTERPASSWD 'pm'",
         ok + "<create-subdomain#> "},
        {{"UPDATE DOMAIN NAME 'example.com'"}, "ADD ACCOUNT Name jdoe passwd pw", ok + "<account#> "},
        {{"UPDATE DOMAIN NAME 'example.com'", "UPDATE ACCOUNT NAME jdoe"}, "CONFIG LIMITS", ok + "<limits#> "},
        {{"UPDATE DOMAIN NAME 'example.com'"}, "ADD LIST NAME l passwd p adminEmail a@b", ok + "<list#> "},
        {{"UPDATE DOMAIN NAME 'example.com'", "UPDATE GROUP NAME g"}, "CONFIG FILTERS", ok + "<filters#> "},
        {{"UPDATE DOMAIN NAME 'example.com'", "UPDATE GROUP NAME g", "CONFIG FILTERS"},
         "UPDATE SCRIPTFILTER NAME \"spam check\"", "-ERR: Unknown command\r\n<filters#> "},
        {{"UPDATE DOMAIN NAME 'example.com'", "UPDATE GROUP NAME g", "CONFIG FILTERS"},
         "UPDATE SCRIPTFILTER NAME \"spam\"", ok + "<scriptfilter#> "},
        {{}, "ENTER AACL", ok + "<aacl#> "},
        {{"ENTER AACL"}, "ADD admin-user NAME bob PASSWORD pw", ok + "<admin-user#> "},
        {{}, "ENTER MIGRATION", ok + "<migration#> "},
        {{}, "ENTER QUARANTINE", ok + "<quarantine#> "},
        {{"ENTER QUEUE"}, "ENTER COMMANDS", ok + "<queue-commands#> "},
        // Contexts that only exist below others, and leaving the top level.
        {{}, "CONFIG POP3", "-ERR: Unknown command\r\n<#> "},
        {{}, "ENTER COMMANDS", "-ERR: Unknown command\r\n<#> "},
        {{"CONFIG SERVER"}, "UPDATE DOMAIN NAME 'example.com'", "-ERR: Unknown command\r\n<server#> "},
        {{}, "BACK", "-ERR: Already in the top level context\r\n<#> "},
        {{}, "COMMIT", "-ERR: Already in the top level context\r\n<#> "},
    };
    // The digit 3 is allowed for "pop3". A prompt with another digit would need this pattern
    // widened.
    const std::regex prompt_shape("<[A-Za-z_3-]*#> ");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        // The commands in before must be enter commands, whose replies start with "+OK:". A BACK
        // reply starts with its own text and would fail here.
        for (const std::string &b : k.before)
            ASSERT_EQ(say(b).substr(0, 4), "+OK:") << b;
        std::string reply = say(k.command);
        EXPECT_EQ(reply, k.reply);
        EXPECT_TRUE(std::regex_match(prompt_of(reply), prompt_shape)) << reply;
        // Back to the top level, one BACK per context.
        while (prompt_of(reply) != "<#> ")
            reply = say("BACK");
    }
}

TEST_F(ModelTest, LeavingCommitsOrDiscards)
{
    // The third argument decides whether SHOW prints quotes. It is false for the number and left
    // at its default for the banner, which explains the two forms in the reply below.
    model.context("server/pop3").set("maxConnThreads", "20", false);
    model.context("server/pop3").set("banner", "hello");
    say("CONFIG SERVER");
    say("CONFIG POP3");
    EXPECT_EQ(say("SHOW"), "general parameters for the pop3 context:\r\n"
                           "maxConnThreads = 20\r\n"
                           "banner = \"hello\"\r\n" +
                               fake::ok("<pop3#> "));
    // The key is sent in capitals on purpose: it must change the existing setting, which keeps its
    // spelling and its place in the list, and not add a second one.
    EXPECT_EQ(say("SET MAXCONNTHREADS 30"), fake::ok("<pop3#> "));
    EXPECT_EQ(say("SET banner \"hi there\""), fake::ok("<pop3#> "));
    EXPECT_EQ(say("SET newKey \"v\""), fake::ok("<pop3#> "));
    // The context sees its own changes before they are committed.
    EXPECT_EQ(say("SHOW"), "general parameters for the pop3 context:\r\n"
                           "maxConnThreads = 30\r\n"
                           "banner = \"hi there\"\r\n"
                           "newKey = \"v\"\r\n" +
                               fake::ok("<pop3#> "));
    EXPECT_EQ(say("BACK"), "switching back to previous context.\r\n" + fake::ok("<server#> "));
    // The store still holds 20 although the context showed 30, because SET stages the value and
    // BACK drops it.
    EXPECT_EQ(model.context("server/pop3").get("maxConnThreads"), "20");
    say("CONFIG POP3");
    say("SET maxConnThreads 31");
    EXPECT_EQ(say("COMMIT"), "committing changes and switching back to previous context.\r\n" +
                                 fake::ok("<server#> "));
    EXPECT_EQ(model.context("server/pop3").get("maxConnThreads"), "31");
    // The value was set without quotes and must stay that way after the commit, or a later SHOW
    // would print it as a string.
    EXPECT_FALSE(model.context("server/pop3").find("maxConnThreads")->quoted);

    // A context whose changes need the parent's commit: lost with the parent's BACK.
    say("BACK");
    say("UPDATE DOMAIN NAME 'example.com'");
    say("UPDATE ACCOUNT NAME jdoe");
    say("CONFIG LIMITS");
    say("SET maxSize 5");
    EXPECT_EQ(say("DONE"), "saving changes and switching back to previous context.\r\n" + fake::ok("<account#> "));
    // DONE has handed the limits to the account context, but nothing is stored yet. The BACK that
    // follows throws them away, so 5 never reaches the store.
    EXPECT_FALSE(model.has_context("domain:example.com/account:jdoe/limits"));
    say("BACK");
    say("UPDATE ACCOUNT NAME jdoe");
    say("CONFIG LIMITS");
    say("SET maxSize 6");
    say("DONE");
    // This commits the account context, which is the parent that the limits wait for. The check
    // comes before the domain context is left, so no further commit is needed.
    say("COMMIT");
    EXPECT_EQ(model.context("domain:example.com/account:jdoe/limits").get("maxSize"), "6");
    say("COMMIT");

    // A created domain exists once its creation context commits.
    say("CREATE DOMAIN NAME 'new.org' DOMAINLOCATION '/data/new.org' POSTMASTERPASSWD 'pm'");
    EXPECT_FALSE(model.has_domain("new.org"));
    say("COMMIT");
    EXPECT_TRUE(model.has_domain("new.org"));
    // The location given in the creation command is recorded too, so the domain can be found by
    // it.
    EXPECT_EQ(model.domain_at("/data/new.org"), "new.org");
}

TEST_F(ModelTest, EsetTakesADotTerminatedBody)
{
    say("CONFIG SERVER");
    say("CONFIG WEBMAIL");
    // The server asks for the body without printing a prompt, so the read must stop at a line
    // break instead of "#> ".
    EXPECT_EQ(say("ESET footer", "\r\n"), fake::continuation());
    // Doubled single-dot lines come back as one dot; other lines stay as sent.
    client->send("..\r\nline ..\r\n.x\r\n\r\n..\r\n.\r\n");
    EXPECT_EQ(client->read_until("#> "), fake::ok("<webmail#> "));
    say("COMMIT");
    // Of the six lines sent, the last "." ends the body. The two lines ".." become ".", while
    // "line ..", ".x" and the empty line stay as they are. The lines are joined by line breaks
    // with none after the last.
    EXPECT_EQ(model.context("server/webmail").get("footer"), ".\r\nline ..\r\n.x\r\n\r\n.");
    // Empty value.
    say("CONFIG WEBMAIL");
    say("ESET footer", "\r\n");
    // One empty line before the dot is how an empty value is sent. The line break in front of the
    // dot belongs to the terminator and not to the value.
    client->send("\r\n.\r\n");
    EXPECT_EQ(client->read_until("#> "), fake::ok("<webmail#> "));
    say("COMMIT");
    EXPECT_EQ(model.context("server/webmail").get("footer"), "");
}

TEST_F(ModelTest, StrictKeysRefuseUnknownSettings)
{
    model.strict_keys = true;
    model.context("server").set("hostName", "mail");
    say("CONFIG SERVER");
    // Strict keys still compare without regard to case, so "hostname" is accepted for "hostName".
    EXPECT_EQ(say("SET hostname \"mx\""), fake::ok("<server#> "));
    EXPECT_EQ(say("SET hostnam \"mx\""), "-ERR: Unknown attribute 'hostnam'\r\n<server#> ");
    // The refusal comes right after the command, with a prompt and no request for a body. A client
    // that sent a body anyway would have its lines taken as commands.
    EXPECT_EQ(say("ESET nothing"), "-ERR: Unknown attribute 'nothing'\r\n<server#> ");
    say("COMMIT");
    // One item means that the refused key was not staged and the other spelling did not add an
    // entry.
    EXPECT_EQ(model.context("server").items.size(), 1u);
    EXPECT_EQ(model.context("server").get("hostName"), "mx");
}

TEST_F(ModelTest, RefusalChangesNoState)
{
    // The last argument limits the refusal to one use, so the second COMMIT goes through. Without
    // it the refusal stays, as the two CONFIG POP3 attempts show. The command is matched in any
    // case.
    model.refuse("commit", "Cannot commit now", 1);
    model.refuse("CONFIG POP3", "Service locked");
    say("CONFIG SERVER");
    EXPECT_EQ(say("CONFIG POP3"), "-ERR: Service locked\r\n<server#> ");
    EXPECT_EQ(say("CONFIG POP3"), "-ERR: Service locked\r\n<server#> ");
    say("SET x 1");
    EXPECT_EQ(say("COMMIT"), "-ERR: Cannot commit now\r\n<server#> ");
    // Neither opening the context nor the refused commit has stored anything. The staged x
    // survives the refusal and is written by the retry.
    EXPECT_FALSE(model.has_context("server"));
    EXPECT_EQ(say("COMMIT"), "committing changes and switching back to previous context.\r\n" + fake::ok());
    EXPECT_EQ(model.context("server").get("x"), "1");
}

TEST_F(ModelTest, TopLevelCommands)
{
    struct Case {
        std::string command, reply;
    };
    const std::string ok = fake::ok();
    // The cases run in order in one session and build on each other. The wrong old password is
    // tried before the change, and the second DELETE fails because the first one removed the
    // domain. An empty command gets the bare prompt, with no status line.
    const Case cases[] = {
        {"DISABLE DOMAIN NAME 'example.com'", ok},
        {"DISABLE DOMAIN NAME 'other.org'", "-ERR: Domain 'other.org' does not exist\r\n<#> "},
        {"ENABLE DOMAIN NAME \"example.com\"", ok},
        {"ENABLE DOMAIN DOMAINLOCATION \"/data/example.com\"", ok},
        {"ENABLE DOMAIN DOMAINLOCATION \"/nowhere\"", "-ERR: No domain at '/nowhere'\r\n<#> "},
        {"PURGE account folders Trash", ok},
        {"PURGE public folders Trash 30", ok},
        {"PURGE account folders", "-ERR: Unknown command\r\n<#> "},
        {"CHANGE password oldPassword 'wrong' newPassword 'x'", "-ERR: Invalid old password\r\n<#> "},
        {"CHANGE password oldPassword 'secret' newPassword 'n3w'", ok},
        {"SAVE CONFIG", ok},
        {"DELETE DOMAIN NAME 'example.com' DONTKEEPCOPY", ok},
        {"DELETE DOMAIN NAME 'example.com'", "-ERR: Domain 'example.com' does not exist\r\n<#> "},
        {"FROB", "-ERR: Unknown command\r\n<#> "},
        {"", "<#> "},
    };
    for (const Case &k : cases)
        EXPECT_EQ(say(k.command), k.reply) << k.command;
    // These checks look at the state after the whole sequence: the new password is in force, one
    // save was counted and the domain is gone.
    EXPECT_EQ(model.password, "n3w");
    EXPECT_EQ(model.saves(), 1);
    EXPECT_FALSE(model.has_domain("example.com"));
    // Top-level commands are not known inside a context.
    say("CONFIG SERVER");
    EXPECT_EQ(say("SAVE CONFIG"), "-ERR: Unknown command\r\n<server#> ");
}

TEST_F(ModelTest, DisableThenEnableTracksState)
{
    say("DISABLE DOMAIN NAME 'example.com'");
    EXPECT_FALSE(model.domain_enabled("example.com"));
    say("ENABLE DOMAIN NAME \"example.com\"");
    EXPECT_TRUE(model.domain_enabled("example.com"));
}

TEST_F(ModelTest, HandlersAndAddedContexts)
{
    model.on("LIST aliases", [](fake::Request &r) {
        if (r.path != "domain:example.com")
            return std::string(); // let the built-ins answer elsewhere
        return "alias1\r\nalias2\r\n" + r.ok();
    });
    fake::ContextRule rule;
    // The captured word replaces $1 in the key, so "CONFIG GADGET blue" is stored under
    // "gadget:blue". The empty parent places the context at the top level.
    rule.pattern = R"(CONFIG\s+GADGET\s+(\w+))";
    rule.prompt = "gadget";
    rule.key = "gadget:$1";
    rule.parent = "";
    // Rules and handlers are added after the client has logged in, and they apply to the open
    // session from its next command.
    model.add_context(rule);
    // At the top level the handler declines. The built-in commands do not know this one either, so
    // the client sees the usual error.
    EXPECT_EQ(say("LIST aliases"), "-ERR: Unknown command\r\n<#> ");
    say("UPDATE DOMAIN NAME 'example.com'");
    // The pattern was given as "LIST aliases" and the command comes in capitals, so handlers match
    // in any case.
    EXPECT_EQ(say("LIST ALIASES"), "alias1\r\nalias2\r\n" + fake::ok("<domain#> "));
    say("BACK");
    EXPECT_EQ(say("CONFIG GADGET blue"), fake::ok("<gadget#> "));
    say("SET size 3");
    say("COMMIT");
    EXPECT_EQ(model.context("gadget:blue").get("size"), "3");
}

TEST_F(ModelTest, CommandsSplitAnywhereOrBatched)
{
    // Bytes arrive one at a time, then two commands in one write.
    for (char ch : std::string("CONFIG SERVER\r\n")) {
        // One byte per write, with a pause between them, lets the server see incomplete commands.
        // It must collect them up to the line break before it answers.
        client->send(std::string(1, ch));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client->read_until("#> "), fake::ok("<server#> "));
    client->send("CONFIG POP3\r\nBACK\r\n");
    // The full prompt is named because the first reply also ends with "#> ". With the shorter
    // ending the read could stop after that reply if the second had not arrived yet.
    EXPECT_EQ(client->read_until("<server#> "), fake::ok("<pop3#> ") + "switching back to previous context.\r\n" +
                                                    fake::ok("<server#> "));
    // Server and model keep separate records of the input, and both must hold the same bytes
    // however they were split.
    EXPECT_EQ(server.received(), model.received());
}

TEST(FakeModel, ServesConcurrentConnections)
{
    fake::Model model;
    fake::Server s;
    s.set_model(&model);
    // Both clients stay connected at the same time, so the second login succeeds only if the first
    // connection does not hold the server.
    Client a(s.port()), b(s.port());
    EXPECT_EQ(log_in(a), fake::welcome());
    EXPECT_EQ(log_in(b), fake::welcome());
    a.send("CONFIG SERVER\r\n");
    EXPECT_EQ(a.read_until("#> "), fake::ok("<server#> "));
    // Each connection has its own context stack.
    b.send("BACK\r\n");
    EXPECT_EQ(b.read_until("#> "), "-ERR: Already in the top level context\r\n<#> ");
    EXPECT_EQ(s.connections(), 2);
}

// ---------------------------------------------------------------- program

// fakecli_server run as a child process, stopped by closing its stdin.
class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        // The first pipe feeds the child's standard input and the second carries its output back.
        // If one cannot be made, the process id stays -1 and the port 0, which the tests check
        // before they connect.
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // execv wants pointers to writable characters but does not change them, hence the
            // casts. The strings belong to args, which lives until the process image is replaced.
            std::vector<char *> argv = {const_cast<char *>(FAKECLI_SERVER)};
            for (auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            // The null pointer marks the end of the argument list for execv.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        std::string line;
        char ch;
        // Reading byte by byte stops exactly after the first line. It also makes the constructor
        // wait until the child has announced its port, so a client can connect right away.
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        ::close(out[0]);
        // Without a "PORT " line, for example when the program could not be started, the port
        // keeps its 0.
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::atoi(line.c_str() + 5);
    }
    ~Program() { stop(); }
    int port() const { return port_; }
    // Closes stdin (or sends the signal) and returns the exit status.
    int stop(int signal = 0)
    {
        // After the first stop the process id is 0, so the destructor's call does nothing for a
        // test that stopped the program itself.
        if (pid_ <= 0)
            return -1;
        // The signal goes out before standard input is closed, and closing comes before the wait.
        // A child that runs until its input ends would otherwise keep waitpid blocked.
        if (signal)
            ::kill(pid_, signal);
        ::close(stdin_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        // This is the raw status from waitpid. It equals 0 for a normal exit with code 0; other
        // outcomes have to be decoded with the WIF macros.
        return status;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

std::string slurp(const std::string &path)
{
    // Binary mode keeps carriage returns as they were written. A file that cannot be opened gives
    // an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tvx-fake-test-XXXXXX";
        // The assertion stops the setup before dir is assigned when no directory could be made.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The list holds the names that these tests can leave behind. Missing ones are ignored,
        // but a file with another name would keep the directory from being removed, so new files
        // must be added here.
        for (const char *f : {"ca.pem", "server.pem", "server.key", "other-ip.pem", "other-ip.key", "untrusted.pem",
                              "untrusted.key", "record", "script"})
            ::unlink((dir + "/" + f).c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(ProgramTest, ModelOverTlsWithRecordAndPkiCopy)
{
    Program p({"--tls", "trusted", "--pki-dir", dir, "--record", dir + "/record", "--model", "--version",
               "5.4.2 build 7", "--user", "root", "--password", "pw", "--domain", "example.com", "--until-stdin-eof"});
    ASSERT_GT(p.port(), 0);
    Client c(p.port());
    // The child makes its own certificates, so the CA of this process would not verify them. The
    // copy it placed in dir is the one to trust.
    ASSERT_TRUE(c.start_tls(dir + "/ca.pem"));
    EXPECT_EQ(c.read_until("<login> "), fake::banner());
    c.send("GET VERSION\r\n");
    EXPECT_EQ(c.read_until("<login> "), fake::version_reply("5.4.2 build 7"));
    c.send("USER root\r\n");
    c.read_until("> ");
    c.send("pw\r\n");
    EXPECT_EQ(c.read_until("> "), fake::welcome());
    c.send("DISABLE DOMAIN NAME 'example.com'\r\n");
    EXPECT_EQ(c.read_until("> "), fake::ok());
    c.close();
    // The record is read after the child has ended, when its output is complete.
    EXPECT_EQ(p.stop(), 0);
    EXPECT_EQ(slurp(dir + "/record"), "GET VERSION\r\nUSER root\r\npw\r\nDISABLE DOMAIN NAME 'example.com'\r\n");
}

TEST_F(ProgramTest, ScriptFileWithEscapes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it. The doubled backslashes put escapes such as \r and \x3d into
    // the file as text for the program to translate. The blank before the last line break of the
    // send line belongs to the prompt.
    std::ofstream(dir + "/script") << "# a comment\n"
                                      "\n"
                                      "login admin pw\n"
                                      "expect SHOW\\r\\n\n"
                                      "send_bytewise a\\x3d\\\"b\\\"\\r\\n\n"
                                      "pause 10\n"
                                      "send +OK: done\\r\\n<#> \n"
                                      "close\n";
    Program p({"--script", dir + "/script", "--no-version", "--until-stdin-eof"});
    ASSERT_GT(p.port(), 0);
    Client c(p.port());
    c.read_until("<login> ");
    c.send("GET VERSION\r\n");
    EXPECT_EQ(c.read_until("<login> "), fake::version_reply(""));
    c.send("USER admin\r\n");
    c.read_until("> ");
    c.send("pw\r\n");
    EXPECT_EQ(c.read_until("> "), fake::welcome());
    c.send("SHOW\r\n");
    // The comment, the blank line and the pause add nothing to the output. \x3d has become "=" and
    // \" a plain quote, and the read ends with the script's close.
    EXPECT_EQ(c.read_until("never"), "a=\"b\"\r\n+OK: done\r\n<#> ");
    EXPECT_TRUE(c.eof());
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, StopSignalsEndItCleanly)
{
    for (int sig : {SIGTERM, SIGINT}) {
        // Started without --until-stdin-eof, so the run is about the signal that stop sends.
        Program p({"--model"});
        ASSERT_GT(p.port(), 0);
        Client c(p.port()); // an open connection does not hold it up
        EXPECT_EQ(c.read_until("<login> "), fake::banner());
        int status = p.stop(sig);
        // A process killed by the signal would not count as exited. The check therefore requires
        // that the program catches the signal and ends by itself with code 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

} // namespace
