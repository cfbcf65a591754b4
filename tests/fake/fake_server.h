// The fake CLI server: a real TCP/TLS peer on 127.0.0.1 that speaks the
// server side of the CLI and records every byte it receives.
//
// Two ways to drive it:
//  - a script: a fixed list of actions (send bytes, expect bytes, pause,
//    close) played on the first accepted connection; tests assert on
//    received() afterwards;
//  - the model (set_model): a stateful imitation of the CLI (login, context
//    stack, root commands, records added by later work) answering whatever
//    the client sends, on every accepted connection.
//
// Scripts queue up: each play() is used by one connection, in accept order.
// A connection that finds no script is answered by the model; without a
// model it waits for a play() or set_model().  After its last action a
// script's connection keeps reading (and recording) until the client closes.
// Over TLS a failed handshake ends that connection's script with a failure
// "TLS handshake failed (...)".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake {

// Throwaway certificates, made once per process in a temporary directory
// (removed at exit).
struct Pki {
    std::string dir;
    std::string ca_cert;          // trusted test CA (point SSL_CERT_FILE here)
    std::string server_cert, server_key;       // signed by ca_cert, IP SAN 127.0.0.1
    std::string other_ip_cert, other_ip_key;   // signed by ca_cert, IP SAN 127.0.0.2 only
    std::string untrusted_cert, untrusted_key; // IP SAN 127.0.0.1, signed by an unknown CA
};
const Pki &pki();

enum class Tls { None, Trusted, WrongIp, Untrusted };

// Protocol texts of the server side.
std::string banner();                      // welcome lines ending in "<login> "
std::string ok(const std::string &prompt = "<#> ");       // "+OK: ...\r\n" + prompt
std::string err(const std::string &text, const std::string &prompt = "<#> "); // "-ERR: text\r\n" + prompt
std::string continuation();                // the ESET continuation line (ends ".<CRLF>)\r\n")
// The answer to "GET VERSION" (no version line when version is empty).
std::string version_reply(const std::string &version);
// The answer to an accepted password, ending in the root prompt.
std::string welcome();

// Printable form of bytes for failure messages: \r, \n, \t, \\, \" and \xNN.
std::string escape(const std::string &bytes);

class Script {
public:
    // Write the bytes in one write.
    Script &send(const std::string &bytes);
    // Write the bytes in pieces cut at the given offsets, pausing between.
    Script &send_split(const std::string &bytes, const std::vector<size_t> &cuts, int pause_ms = 20);
    // Write the bytes one at a time.
    Script &send_bytewise(const std::string &bytes, int pause_ms = 1);
    // Read exactly these bytes from the client; a mismatch fails the script
    // (see failure()) and closes the connection.  Gives up after 5 s.
    Script &expect(const std::string &bytes);
    Script &pause(int ms);
    // Over TLS: a record that carries no data, sent at once: a TLS 1.3 key
    // update (no update asked of the client) or a new session ticket.
    Script &tls_key_update();
    Script &tls_session_ticket();
    // Close the connection.
    Script &close();
    // The standard login: banner, version, user, password, welcome.
    // An empty version sends no version line.
    Script &login(const std::string &user = "admin", const std::string &password = "secret",
                  const std::string &version = "7.4.1 build 1234");

    struct Action;
    std::vector<std::shared_ptr<Action>> actions;
};

class Model; // the stateful CLI, tests/fake/model.h

class Server {
public:
    explicit Server(Tls tls = Tls::None);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int port() const;
    // Plays the script on the next accepted connection.
    void play(const Script &script);
    // Answers every accepted connection from the model (shared, not owned).
    void set_model(Model *model);
    // Waits until the script has been played to its end (or failed).
    bool wait_done(int timeout_ms = 5000);
    // Everything received so far, over all connections.
    std::string received() const;
    void clear_received();
    // Empty when the script went as expected; otherwise what differed.
    std::string failure() const;
    // Connections accepted so far.
    int connections() const;
    // Called with every chunk received (from the connection's thread);
    // fakecli_server uses it for --record.
    void on_receive(std::function<void(const char *, size_t)> sink);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fake
