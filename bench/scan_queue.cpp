// Speed of the queue listing: the listing scanner alone from memory (128
// KiB whole-line chunks, as the transport hands them over) beside the
// name-list scanner on the same number of rows as a baseline, and
// queue_load_items end to end from a loopback socket (scanner, rows and
// items).  Prints figures only.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "chunks.h"
#include "fake/fake_server.h"
#include "protocol/scanners.h"
#include "server/queue_scanner.h"
#include "tavrix/queue.h"
#include "tavrix/session.h"

namespace {

using Clock = std::chrono::steady_clock;

const size_t kChunk = 131072;
// Both replies in main hold this many rows, and measure and end_to_end divide by it and compare
// against it, so the three have to change together.
const size_t kMessages = 100000;

// Row i = 1 reads 2,MSG00000001, then a size of 1013, 1 retry, an age of 60 and a date. The date
// holds a comma of its own and stands in two rows of three; the others say "As soon as possible".
// A row must fit the 256-byte buffer, since snprintf would cut off its line break.
std::string queue_reply(size_t messages) {
    std::string r = "QUOREL's queue:\r\nNo., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n";
    char line[256];
    for (size_t i = 0; i < messages; i++) {
        snprintf(line, sizeof line, "%zu,MSG%08zu,sender%zu@example.com,SEND FAILURE,%zu,%zu,%zu,%s,rcpt%zu@example.org\r\n",
                 i + 1, i, i, 1000 + i * 13, i % 9, i * 60, i % 3 ? "Dec 17 2026, 10:00:00" : "As soon as possible", i);
        r += line;
    }
    return r + "+OK: Operation completed successfully\r\n<queue#> ";
}

// One bare name per row, so the baseline pays for little beyond finding lines.
std::string list_reply(size_t names) {
    std::string r = "The list of Accounts for this domain:\r\nname\r\n------------------\r\n";
    char line[160];
    for (size_t i = 0; i < names; i++) {
        snprintf(line, sizeof line, "user.%zu@example.com\r\n", i);
        r += line;
    }
    return r + "+OK: done\r\n<domain#> ";
}

std::vector<std::string> chunks_of(const std::string &reply) { return bench::whole_line_chunks(reply, kChunk); }

// Feeds one chunk, then takes tokens until 0, which asks for the next chunk. Rows and cells are
// counted across chunks, so a count does not depend on where the reply was cut.
size_t scan_queue(const std::vector<std::string> &chunks) {
    queue_scanner *s = nullptr;
    queuelex_init(&s);
    size_t rows = 0, cells = 0;
    for (const std::string &c : chunks) {
        queue_feed(s, c.data(), static_cast<int>(c.size()));
        for (int t; (t = queue_lex(s, nullptr)) != 0;) {
            // Token 8 is a cell and 9 the end of a row. An end with no cell since the last one
            // adds nothing to the rows.
            if (t == 8)
                cells++;
            else if (t == 9 && cells) {
                rows++;
                cells = 0;
            }
        }
    }
    queuelex_destroy(s);
    return rows;
}

size_t scan_list(const std::vector<std::string> &chunks) {
    list_scanner *s = nullptr;
    listlex_init(&s);
    size_t items = 0;
    for (const std::string &c : chunks) {
        list_feed(s, c.data(), static_cast<int>(c.size()));
        // The token numbers belong to each scanner: 8 is a whole name here, but one cell in
        // scan_queue.
        for (int t; (t = list_lex(s, nullptr)) != 0;)
            items += t == 8;
    }
    listlex_destroy(s);
    return items;
}

// Nanoseconds per row over about 0.3 s of repetitions.
double measure(size_t (*scan)(const std::vector<std::string> &), const std::string &reply, const char *what) {
    // The reply is cut before the clock starts, so only feeding and scanning are timed.
    std::vector<std::string> chunks = chunks_of(reply);
    size_t rows = 0;
    bench::Timed t = bench::repeat_for(0.3, [&] { rows = scan(chunks); });
    double per_row = t.seconds * 1e9 / (double(t.reps) * double(kMessages));
    printf("  %-36s %7zu rows %7.2f MB  %8.1f MB/s  %7.1f ns/row%s\n", what, rows, reply.size() / 1e6,
           double(reply.size()) * t.reps / t.seconds / 1e6, per_row, rows == kMessages ? "" : "  !! rows missing");
    return per_row;
}

void end_to_end(const std::string &reply) {
    fake::Server server;
    // The steps follow the client's order: login, entering the queue context, then the listing.
    // The reply is sent only once LIST has arrived.
    server.play(fake::Script().login().expect("ENTER QUEUE\r\n").send(fake::ok("<queue#> ")).expect("LIST\r\n").send(reply));
    session *s = session_open_timeout(0, "127.0.0.1", server.port(), "admin", "secret", 10000);
    queue *q = s ? server_config_queue(s) : nullptr;
    if (!q) {
        printf("  end to end: cannot open the queue\n");
        return;
    }
    // The clock starts with the queue already open, leaving login and ENTER QUEUE out, and stops
    // before the items are counted.
    auto t0 = Clock::now();
    int result = queue_load_items(q, s);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    size_t items = 0;
    queue_item_iterator *it = queue_item_iterator_begin(q);
    for (; queue_item_iterator_has_value(it); queue_item_iterator_next(it))
        items++;
    queue_item_iterator_destroy(it);
    printf("  %-36s %7zu items %6.2f MB  %8.1f MB/s  %7.1f ns/item%s\n", "queue_load_items, loopback socket", items,
           reply.size() / 1e6, reply.size() / seconds / 1e6, seconds * 1e9 / double(kMessages),
           result == 0 && items == kMessages ? "" : "  !! incomplete");
    queue_destroy(q);
    session_close(s);
    free(s);
}

} // namespace

int main() {
    printf("queue listing, %zu messages, 128 KiB whole-line chunks from memory\n", kMessages);
    double list = measure(scan_list, list_reply(kMessages), "name-list scanner (baseline)");
    std::string reply = queue_reply(kMessages);
    double rows = measure(scan_queue, reply, "queue listing scanner");
    // Both figures are nanoseconds per row, so 3.00x means that a queue row takes three times as
    // long as a name.
    printf("  per-row cost, queue listing (10 cells) / name list (1 name): %.2fx\n", rows / list);
    printf("queue listing end to end (fake server on loopback, plain TCP)\n");
    end_to_end(reply);
    return 0;
}
