// Round trips per second of a small command through the library, beside a
// minimal raw-socket client doing the same exchange with the same server.
// The clients take turns in an order that rotates from round to round, so
// that none of them always runs first (on a warmer or colder machine).
//
//   bench_roundtrip [round_trips_per_round]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange.h"
#include "fake/fake_server.h"

namespace {

const char kReply[] = "+OK: done\r\n<pop3#> ";

using Clock = std::chrono::steady_clock;

// The same exchange with nothing but send, recv and a check of the status;
// with_poll waits with poll before each recv, as a reader with a time-out
// must.
double raw_round(fake::Server &server, int n, bool with_poll) {
    server.play(bench::answer_each(kReply, n));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    const size_t command = strlen(bench::kSetCommand);
    char buf[4096];
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < n; i++) {
        if (send(fd, bench::kSetCommand, command, MSG_NOSIGNAL) != static_cast<ssize_t>(command))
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

double run_client(int client, fake::Server &server, int n) {
    switch (client) {
    case 0: return bench::library_exchange(server, kReply, n);
    case 1: return raw_round(server, n, false);
    default: return raw_round(server, n, true);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 2000;
    if (n <= 0)
        n = 2000;
    fake::Server server;
    const int clients = 3;
    for (int c = 0; c < clients; c++) // warm-up
        run_client(c, server, n / 10 + 1);
    // Many short rounds, each client first, second and third in turn: the
    // median round of each client is little moved by a busy machine.
    const int rounds = 30;
    std::vector<double> seconds[clients];
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < clients; i++) {
            int c = (r + i) % clients;
            double s = run_client(c, server, n);
            if (s < 0) {
                fprintf(stderr, "round %d, client %d failed\n", r, c);
                return 1;
            }
            seconds[c].push_back(s);
        }
    }
    // The clients of one round ran side by side: their ratio, round by
    // round, is the least touched by the machine's drift.
    std::vector<double> to_raw, to_polled;
    for (int r = 0; r < rounds; r++) {
        to_raw.push_back(seconds[1][r] / seconds[0][r]);
        to_polled.push_back(seconds[2][r] / seconds[0][r]);
    }
    double lib = median(seconds[0]) / n, raw = median(seconds[1]) / n, polled = median(seconds[2]) / n;
    printf("round trips: %d rounds x %d, clients in rotating order; median round\n", rounds, n);
    printf("library (do_command_with_scanner): %10.0f round trips/s  %6.2f us each\n", 1 / lib, lib * 1e6);
    printf("raw socket client:                 %10.0f round trips/s  %6.2f us each\n", 1 / raw, raw * 1e6);
    printf("raw client, poll before recv:      %10.0f round trips/s  %6.2f us each\n", 1 / polled, polled * 1e6);
    printf("library / raw throughput:          %10.3f (median of the rounds' ratios)\n", median(to_raw));
    printf("library / raw-with-poll throughput:%10.3f (median of the rounds' ratios)\n", median(to_polled));
    return 0;
}
