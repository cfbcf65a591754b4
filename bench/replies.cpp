// What reading a reply costs where the server sends it awkwardly:
//  - a 1 MiB value trickled in 1-byte, 16-byte and 64 KiB reads, against the
//    same reply in one read (cost per byte; the scanners must stay linear);
//  - a status line with its prompt on the same line, which only the
//    server's silence ends: a command so answered against one answered with
//    the prompt on its own line, through the fake server.
// Prints figures only.
//
//   bench_replies [seconds_per_figure]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunks.h"
#include "exchange.h"
#include "fake/fake_server.h"
#include "protocol/scanners.h"
#include "protocol/socket_impl.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace {

const size_t kValue = 1 << 20;

// Feeds the reply in pieces of `piece` bytes (0: whole), each followed by
// every token it completes; returns how many tokens `counts` counted.
template <typename Scanner, typename Count>
size_t in_pieces(const std::string &reply, size_t piece, int (*init)(Scanner **), int (*destroy)(Scanner *),
                 void (*feed)(Scanner *, const char *, int), Count counts) {
    Scanner *s = nullptr;
    init(&s);
    size_t counted = 0;
    if (piece == 0)
        piece = reply.size();
    for (size_t at = 0; at < reply.size(); at += piece) {
        feed(s, reply.data() + at, static_cast<int>(std::min(piece, reply.size() - at)));
        while (counts(s, counted) != 0) {
        }
    }
    destroy(s);
    return counted;
}

// The SHOW reply: its one value.
size_t show_in_pieces(const std::string &reply, size_t piece) {
    return in_pieces<pairs_scanner>(reply, piece, pairslex_init, pairslex_destroy, pairs_feed,
                                    [](pairs_scanner *s, size_t &values) {
                                        char key[SCANNER_KEY_SIZE];
                                        const char *value = nullptr;
                                        int flag = 0;
                                        int t = pairs_lex(s, key, &value, &flag);
                                        values += t == 7 && value;
                                        return t;
                                    });
}

// The status reply: its success status.
size_t status_in_pieces(const std::string &reply, size_t piece) {
    return in_pieces<response_scanner>(reply, piece, responselex_init, responselex_destroy, response_feed,
                                       [](response_scanner *s, size_t &closing) {
                                           int t = response_lex(s, nullptr);
                                           closing += t == 1;
                                           return t;
                                       });
}

void trickle(const char *what, const std::string &reply, size_t (*read)(const std::string &, size_t),
             double budget) {
    const size_t pieces[] = {0, 65536, 16, 1};
    double whole = 0;
    printf("%s, %zu bytes:\n", what, reply.size());
    for (size_t piece : pieces) {
        size_t got = 0;
        bench::Timed t = bench::repeat_for(budget, [&] { got += read(reply, piece); });
        if (got != static_cast<size_t>(t.reps)) {
            fprintf(stderr, "%s: wrong tokens in pieces of %zu\n", what, piece);
            exit(1);
        }
        double ns = t.seconds / t.reps / static_cast<double>(reply.size()) * 1e9;
        if (piece == 0)
            whole = ns;
        if (piece == 0)
            printf("  one read:            %7.2f ns/byte\n", ns);
        else
            printf("  reads of %5zu bytes: %7.2f ns/byte  %5.2fx one read\n", piece, ns, ns / whole);
    }
}

// Milliseconds per command answered with `reply`.
double per_command(const std::string &reply, int n) {
    fake::Server server;
    double s = bench::library_exchange(server, reply, n);
    return s < 0 ? -1 : s / n * 1000;
}

} // namespace

int main(int argc, char **argv) {
    double budget = argc > 1 ? atof(argv[1]) : 0.5;
    if (budget <= 0)
        budget = 0.5;
    const std::string value(kValue, 'v');
    trickle("SHOW with one 1 MiB value (pairs scanner)",
            "general parameters for the pop3 context:\r\n  greetingsText = \"" + value + "\"\r\n+OK: done\r\n<pop3#> ",
            show_in_pieces, budget);
    trickle("status line of 1 MiB (response scanner)", "+OK: " + value + "\r\n<pop3#> ", status_in_pieces, budget);

    const int n = 20;
    double next_line = per_command("+OK: done\r\n<pop3#> ", n);
    double same_line = per_command("+OK: done <pop3#> ", n);
    if (next_line < 0 || same_line < 0) {
        fprintf(stderr, "a command failed\n");
        return 1;
    }
    printf("status with its prompt on the same line (pause %d ms):\n", TCP_PAUSE);
    printf("  prompt on its own line:  %8.3f ms per command\n", next_line);
    printf("  prompt on the same line: %8.3f ms per command (%.1f ms more)\n", same_line, same_line - next_line);
    return 0;
}
