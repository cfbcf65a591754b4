// Round trips per second of a small command through the library, beside a
// minimal raw-socket client doing the same exchange with the same server.
// The clients take turns in every order in turn, so that none of them
// always runs first (on a warmer or colder machine) nor always behind the
// same other client: a round's time depends on the round before it (the
// previous connection's end, the server's thread for the next one), and
// in a mere rotation each client would always follow the same one.
//
// Each round is a new connection, and the first exchange on it is left out
// of the round's time, for every client alike: it waits for the server to
// start serving the connection (a thread of its own), which says nothing of
// a client and would otherwise count once per round (for both clients,
// which only brings their ratio nearer 1).  Where the machine
// puts the server's thread against the client's decides much of a round
// trip's time (on a busy machine a round can take twice the time of the
// next): many short rounds give each client as many draws of it, so that
// their median ratio holds from run to run.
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
    server.play(bench::answer_each(kReply, n + 1));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    const size_t command = strlen(bench::kSetCommand);
    char buf[4096];
    Clock::time_point t0;
    int failures = 0;
    for (int i = 0; i <= n; i++) {
        if (i == 1)
            t0 = Clock::now();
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
    case 0: return bench::library_exchange(server, kReply, n, 1);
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
    int n = argc > 1 ? atoi(argv[1]) : 400;
    if (n <= 0)
        n = 400;
    fake::Server server;
    const int clients = 3;
    for (int c = 0; c < clients; c++) // warm-up
        run_client(c, server, n / 10 + 1);
    // Many short rounds, the clients in each of the six orders in turn: the
    // median round of each client is little moved by a busy machine.
    const int rounds = 150;
    const int orders[6][clients] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    std::vector<double> seconds[clients];
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < clients; i++) {
            int c = orders[r % 6][i];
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
    printf("round trips: %d rounds x %d, clients in every order in turn; median round\n", rounds, n);
    printf("library (do_command_with_scanner): %10.0f round trips/s  %6.2f us each\n", 1 / lib, lib * 1e6);
    printf("raw socket client:                 %10.0f round trips/s  %6.2f us each\n", 1 / raw, raw * 1e6);
    printf("raw client, poll before recv:      %10.0f round trips/s  %6.2f us each\n", 1 / polled, polled * 1e6);
    printf("library / raw throughput:          %10.3f (median of the rounds' ratios)\n", median(to_raw));
    printf("library / raw-with-poll throughput:%10.3f (median of the rounds' ratios)\n", median(to_polled));
    return 0;
}
