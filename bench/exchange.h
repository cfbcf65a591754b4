// Commands through the library against the fake server, for the benchmarks
// that time whole exchanges.
#pragma once

#include <chrono>
#include <string>

#include "fake/fake_server.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace bench {

inline const char kSetCommand[] = "SET x 1\r\n";

// The server's side: n commands, each answered with `reply`.
inline fake::Script answer_each(const std::string &reply, int n) {
    fake::Script s;
    for (int i = 0; i < n; i++)
        s.expect(kSetCommand).send(reply);
    return s;
}

// Seconds for n round trips of "SET x 1" through do_command_with_scanner,
// each answered with `reply`, behind `untimed` ones left out of the time;
// -1 when one failed.
inline double library_exchange(fake::Server &server, const std::string &reply, int n, int untimed = 0) {
    server.play(answer_each(reply, untimed + n));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    response_scanner *scanner = nullptr;
    if (!conn || responselex_init(&scanner) != 0) {
        if (conn)
            qor_tcp_close(conn);
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    int failures = 0;
    for (int i = 0; i < untimed + n; i++) {
        if (i == untimed)
            t0 = std::chrono::steady_clock::now();
        failures += do_command_with_scanner(scanner, conn, "SET x %s\r\n", "1") != 0;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    responselex_destroy(scanner);
    qor_tcp_close(conn);
    server.wait_done(5000);
    return failures ? -1 : s;
}

} // namespace bench
