// Round trips per second of a small command through the library, beside a
// minimal raw-socket client doing the same exchange with the same server.
//
//   bench_roundtrip [round_trips_per_round]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake/fake_server.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace {

const char kCommand[] = "SET x 1\r\n";
const char kReply[] = "+OK: done\r\n<pop3#> ";

using Clock = std::chrono::steady_clock;

fake::Script script(int n) {
    fake::Script s;
    for (int i = 0; i < n; i++)
        s.expect(kCommand).send(kReply);
    return s;
}

// Seconds for n round trips through do_command_with_scanner; -1 on failure.
double library_round(fake::Server &server, int n) {
    server.play(script(n));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    response_scanner *scanner = nullptr;
    if (!conn || responselex_init(&scanner) != 0)
        return -1;
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < n; i++)
        failures += do_command_with_scanner(scanner, conn, "SET x %s\r\n", "1") != 0;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    responselex_destroy(scanner);
    qor_tcp_close(conn);
    server.wait_done(5000);
    return failures ? -1 : s;
}

// The same exchange with nothing but send, recv and a check of the status;
// with_poll waits with poll before each recv, as a reader with a time-out
// must.
double raw_round(fake::Server &server, int n, bool with_poll = false) {
    server.play(script(n));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    char buf[4096];
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < n; i++) {
        if (send(fd, kCommand, sizeof kCommand - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kCommand - 1))
            return -1;
        size_t fill = 0;
        for (;;) {
            if (with_poll) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 10000) != 1)
                    return -1;
            }
            ssize_t r = recv(fd, buf + fill, sizeof buf - 1 - fill, 0);
            if (r <= 0)
                return -1;
            fill += static_cast<size_t>(r);
            if (fill >= 3 && memcmp(buf + fill - 3, "#> ", 3) == 0)
                break;
        }
        failures += strncmp(buf, "+OK: ", 5) != 0;
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    server.wait_done(5000);
    return failures ? -1 : s;
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 20000;
    if (n <= 0)
        n = 20000;
    fake::Server server;
    // Warm-up, then alternate the two clients so that drift in the machine's
    // load hits both alike.
    library_round(server, n / 10 + 1);
    raw_round(server, n / 10 + 1);
    double lib = 0, raw = 0, polled = 0;
    const int rounds = 3;
    for (int r = 0; r < rounds; r++) {
        double l = library_round(server, n);
        double w = raw_round(server, n);
        double p = raw_round(server, n, true);
        if (l < 0 || w < 0 || p < 0) {
            fprintf(stderr, "round %d failed\n", r);
            return 1;
        }
        lib += l;
        raw += w;
        polled += p;
    }
    double total = static_cast<double>(n) * rounds;
    printf("round trips: %d x %d\n", rounds, n);
    printf("library (do_command_with_scanner): %10.0f round trips/s  %6.2f us each\n", total / lib, lib / total * 1e6);
    printf("raw socket client:                 %10.0f round trips/s  %6.2f us each\n", total / raw, raw / total * 1e6);
    printf("raw client, poll before recv:      %10.0f round trips/s  %6.2f us each\n", total / polled,
           polled / total * 1e6);
    printf("library / raw throughput:          %10.3f\n", raw / lib);
    printf("library / raw-with-poll throughput:%10.3f\n", polled / lib);
    return 0;
}
