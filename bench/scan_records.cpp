// Speed of the key/value and name-list scanners on large replies: from
// memory in 128 KiB whole-line chunks, and end to end from a loopback socket
// through the connection's reads, against plain recv calls on a socket of
// our own measured in the same run.  Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chunks.h"
#include "fake/fake_server.h"
#include "protocol/scanners.h"
#include "tavrix/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Used for the chunks from memory and for the buffer in raw_recv, so the figures of both rest on
// pieces of at most the same size.
const size_t kChunk = 131072;

// Four row shapes take turns, so each run covers a bare number, a quoted text, a value marked as
// inherited and a name with spaces before a bar. Key 4 gives setting4 = 28 and key 5 gives
// setting5 = "text value 5". Each row is one setting, which is why main expects as many items as
// keys.
std::string show_reply(size_t keys) {
    std::string r = "general parameters for the server context:\r\nname | value\r\n--------------------------\r\n";
    char line[160];
    for (size_t i = 0; i < keys; i++) {
        switch (i % 4) {
        case 0: snprintf(line, sizeof line, "setting%zu = %zu\r\n", i, i * 7); break;
        case 1: snprintf(line, sizeof line, "setting%zu = \"text value %zu\"\r\n", i, i); break;
        case 2: snprintf(line, sizeof line, "setting%zu = yes [inherited]\r\n", i); break;
        default: snprintf(line, sizeof line, "Setting Name %zu | some words here\r\n", i); break;
        }
        r += line;
    }
    r += "+OK: done\r\n<server#> ";
    return r;
}

// Bare addresses alternate with rows of three columns: name 101 becomes user101 with 1 and 3MB.
// Either kind must count as one item, so the columns after the name may not add to the count.
std::string list_reply(size_t names) {
    std::string r = "The list of Accounts for this domain:\r\nname   Total   Used\r\n------------------\r\n";
    char line[160];
    for (size_t i = 0; i < names; i++) {
        if (i % 2)
            snprintf(line, sizeof line, "user%zu   %zu   %zuMB\r\n", i, i % 100, i % 7);
        else
            snprintf(line, sizeof line, "user.%zu@example.com\r\n", i);
        r += line;
    }
    r += "+OK: done\r\n<domain#> ";
    return r;
}

std::vector<std::string> chunks_of(const std::string &reply) { return bench::whole_line_chunks(reply, kChunk); }

// Takes every token a chunk completes before feeding the next; 0 means that the scanner wants more
// input. Only token 7, a setting, is counted, while headings and the closing status are read and
// passed over. The key buffer is the caller's and is reused for every call, so a key that has to
// outlast the next call must be copied.
size_t parse_pairs(const std::vector<std::string> &chunks) {
    pairs_scanner *s = nullptr;
    pairslex_init(&s);
    char key[SCANNER_KEY_SIZE];
    size_t items = 0;
    for (const std::string &c : chunks) {
        pairs_feed(s, c.data(), static_cast<int>(c.size()));
        for (;;) {
            const char *value = nullptr;
            int flag = 0;
            int t = pairs_lex(s, key, &value, &flag);
            if (t == 0)
                break;
            if (t == 7)
                items++;
        }
    }
    pairslex_destroy(s);
    return items;
}

// Works as parse_pairs does, but a name is token 8 here and its text comes back through a pointer
// alone, without a key buffer.
size_t parse_list(const std::vector<std::string> &chunks) {
    list_scanner *s = nullptr;
    listlex_init(&s);
    size_t items = 0;
    for (const std::string &c : chunks) {
        list_feed(s, c.data(), static_cast<int>(c.size()));
        for (;;) {
            const char *text = nullptr;
            int t = list_lex(s, &text);
            if (t == 0)
                break;
            if (t == 8)
                items++;
        }
    }
    listlex_destroy(s);
    return items;
}

// Nanoseconds per item over enough repetitions to run about 0.3 s.
double measure(size_t (*parse)(const std::vector<std::string> &), const std::string &reply, size_t want,
               const char *what) {
    std::vector<std::string> chunks = chunks_of(reply);
    size_t items = 0;
    bench::Timed t = bench::repeat_for(0.3, [&] { items = parse(chunks); });
    // A wrong count is reported but does not stop the run. The time per item is still divided by
    // the expected count, so the figures after such a line cannot be relied on.
    if (items != want)
        printf("  !! %s: %zu items read, %zu expected\n", what, items, want);
    double per_item = t.seconds * 1e9 / (double(t.reps) * double(want));
    // Megabytes are millions of bytes: a reply of 2 MB scanned 30 times in 0.3 s gives 200 MB/s.
    double mbps = double(reply.size()) * t.reps / t.seconds / 1e6;
    printf("  %-34s %9zu items %9.2f MB  %8.1f MB/s  %7.1f ns/item  (%zu chunks)\n", what, want,
           reply.size() / 1e6, mbps, per_item, chunks.size());
    return per_item;
}

// The baseline: the same reply read with recv into a buffer of the same
// size, on a socket of our own.  MB/s.
double raw_recv(const std::string &reply) {
    fake::Server server;
    // The script expects no command, so the server sends the reply without being asked and the
    // client only has to read.
    server.play(fake::Script().send(reply));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(server.port()));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket call skips connect, and the descriptor is closed only if there is one. The 0
    // returned cannot win the maximum that main takes.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        printf("  raw recv: cannot connect\n");
        if (fd >= 0)
            close(fd);
        return 0;
    }
    std::vector<char> buffer(kChunk);
    auto t0 = Clock::now();
    size_t bytes = 0;
    int reads = 0;
    // Counts bytes, since one recv may bring any part of the reply. It stops at the full size
    // instead of waiting for the connection to end; an error or an early end leaves the count
    // short, which is reported below.
    while (bytes < reply.size()) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        bytes += static_cast<size_t>(n);
        reads++;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    if (bytes != reply.size())
        printf("  !! recv: %zu of %zu bytes in %d reads\n", bytes, reply.size(), reads);
    return bytes / seconds / 1e6;
}

// The transport alone: the same reply read through qor_tcp_read_bytes, not
// scanned.  MB/s.
double reads_only(const std::string &reply) {
    fake::Server server;
    server.play(fake::Script().send(reply));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    if (!conn) {
        printf("  reads only: cannot connect\n");
        return 0;
    }
    auto t0 = Clock::now();
    size_t bytes = 0;
    int reads = 0;
    // The same loop as in raw_recv with the transport's call in place of recv, so the difference
    // between the two figures is the transport's own cost. The bytes are dropped and only their
    // length is used.
    while (bytes < reply.size()) {
        int length = 0;
        if (!qor_tcp_read_bytes(conn, &length))
            break;
        bytes += static_cast<size_t>(length);
        reads++;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (bytes != reply.size())
        printf("  !! qor_tcp_read_bytes: %zu of %zu bytes in %d reads\n", bytes, reply.size(), reads);
    qor_tcp_close(conn);
    return bytes / seconds / 1e6;
}

// The list scanner fed by list_refill, to the closing prompt.  MB/s.
double end_to_end(const std::string &reply, size_t want) {
    fake::Server server;
    server.play(fake::Script().send(reply));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    if (!conn) {
        printf("  end to end: cannot connect\n");
        return 0;
    }
    list_scanner *s = nullptr;
    listlex_init(&s);
    auto t0 = Clock::now();
    size_t items = 0;
    int reads = 0;
    bool done = false;
    // Each refill reads from the connection into the scanner, and a result other than 0 ends the
    // loop. Tokens are drained before the next refill, so no read is asked for once the closing
    // token has been seen.
    while (!done && list_refill(conn, s) == 0) {
        reads++;
        for (;;) {
            const char *text = nullptr;
            int t = list_lex(s, &text);
            if (t == 0)
                break;
            if (t == 8)
                items++;
            // Token 1 is the success status with its prompt; 3, 4 and negative values end the
            // reading too. The break leaves only the inner loop, so done is needed to end the
            // outer one.
            if (t == 1 || t == 3 || t == 4 || t < 0) {
                done = true;
                break;
            }
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Since done is also set by tokens other than success, the item count has to match as well
    // before the run passes as complete.
    printf("  %-34s %9zu items %9.2f MB  %8.1f MB/s  %7.1f ns/item  (%d reads)%s\n", "list, socket -> list_refill",
           items, reply.size() / 1e6, reply.size() / seconds / 1e6, seconds * 1e9 / double(want), reads,
           items == want && done ? "" : "  !! incomplete");
    listlex_destroy(s);
    qor_tcp_close(conn);
    return reply.size() / seconds / 1e6;
}

} // namespace

int main() {
    printf("key/value scanner (SHOW), 128 KiB whole-line chunks from memory\n");
    // The reply of 1,000 keys is about 29 KB and fits in one chunk, while 1,000,000 keys need over
    // 200, so the larger runs also show what crossing chunks costs.
    double p_small = measure(parse_pairs, show_reply(1000), 1000, "pairs, 1,000 keys");
    double p_large = measure(parse_pairs, show_reply(100000), 100000, "pairs, 100,000 keys");
    double p_huge = measure(parse_pairs, show_reply(1000000), 1000000, "pairs, 1,000,000 keys");
    // The ratios are per item, not per byte, and rows grow with their numbers: setting4 = 28 takes
    // 15 bytes with its line break, setting400000 = 2800000 takes 25. Somewhat more than 1 is
    // therefore expected even from a linear scanner.
    printf("  per-item cost 100,000 / 1,000 keys: %.2fx; 1,000,000 / 1,000: %.2fx (linear: about 1)\n",
           p_large / p_small, p_huge / p_small);

    printf("name-list scanner (LIST), 128 KiB whole-line chunks from memory\n");
    double l_small = measure(parse_list, list_reply(1000), 1000, "list, 1,000 names");
    double l_large = measure(parse_list, list_reply(1000000), 1000000, "list, 1,000,000 names");
    printf("  per-item cost 1,000,000 / 1,000 names: %.2fx (linear: about 1)\n", l_large / l_small);

    printf("name-list scanner end to end (fake server on loopback, plain TCP)\n");
    // The socket figures swing with the machine's load: the best of five
    // runs each, interleaved.
    std::string big = list_reply(1000000);
    // Starting from 0 lets max keep the fastest run and pass over one that could not connect.
    double raw = 0, reads = 0, listed = 0;
    for (int run = 0; run < 5; run++) {
        raw = std::max(raw, raw_recv(big));
        reads = std::max(reads, reads_only(big));
    }
    printf("  %-34s %9s       %9.2f MB  %8.1f MB/s   (best of 5)\n", "socket -> recv (baseline)", "", big.size() / 1e6,
           raw);
    printf("  %-34s %9s       %9.2f MB  %8.1f MB/s   (best of 5)\n", "socket -> qor_tcp_read_bytes", "",
           big.size() / 1e6, reads);
    // A single run, which prints its own line; the rate it returns serves only for the ratio
    // below.
    listed = end_to_end(big, 1000000);
    // The baseline stays 0 when no run connected, and the ratios would then divide by zero.
    if (raw > 0)
        printf("  reading from the socket: transport / recv %.2fx (about 1: the transport adds no cost); "
               "list end to end / recv %.2fx\n",
               reads / raw, listed / raw);
    return 0;
}
