// Cost per byte of the group-members scanner on a reply whose one long
// line is made of status-like texts that never close the reply (a server
// gone wrong, or one aiming at the client), against a plain line of the same
// length measured in the same run.  Every start of a status on such a line
// fails alike; the scanner must pass the line once, not once per start.
#include <cstdio>
#include <string>

#include "admin/admin_scanners.h"
#include "chunks.h"

namespace {

// Scans `reply` whole; the tokens up to the closing status, or -1.
long scan(const std::string &reply) {
    aacl_members_scanner *s = nullptr;
    if (aacl_memberslex_init(&s) != 0)
        return -1;
    aacl_members_feed(s, reply.data(), static_cast<int>(reply.size()));
    aacl_members_finish(s);
    long tokens = 0;
    for (;;) {
        const char *text = nullptr;
        int t = aacl_members_lex(s, &text, nullptr);
        if (t <= 0 || t == 1 || t == 3)
            break;
        tokens++;
    }
    aacl_memberslex_destroy(s);
    return tokens;
}

std::string reply_with_line(const std::string &unit, size_t bytes) {
    std::string line;
    while (line.size() < bytes)
        line += unit;
    return "Members:\r\n" + line + "\r\n  U:joe\r\n+OK: done\r\n<admin-group#> ";
}

// Nanoseconds per byte over enough repetitions to run about 0.2 s.
double per_byte(const std::string &reply, const char *what) {
    long tokens = 0;
    bench::Timed t = bench::repeat_for(0.2, [&] { tokens = scan(reply); });
    double ns = t.seconds * 1e9 / (double(t.reps) * double(reply.size()));
    printf("  %-40s %9zu bytes %8ld tokens %8.2f ns/byte\n", what, reply.size(), tokens, ns);
    return ns;
}

} // namespace

int main() {
    // Both sizes lie beyond the caches: a long token is moved as flex's
    // buffer doubles, which costs more per byte than a short one.
    printf("group-members scanner, one long line\n");
    double plain_small = per_byte(reply_with_line("x", 1 << 20), "plain line, 1 MiB");
    double plain_large = per_byte(reply_with_line("x", 1 << 22), "plain line, 4 MiB");
    double status_small = per_byte(reply_with_line("+OK:", 1 << 20), "\"+OK:\" repeated, 1 MiB");
    double status_large = per_byte(reply_with_line("+OK:", 1 << 22), "\"+OK:\" repeated, 4 MiB");
    printf("  per-byte cost 4 MiB / 1 MiB: plain %.2fx, status-like %.2fx (linear: about 1)\n",
           plain_large / plain_small, status_large / status_small);
    printf("  status-like / plain line, 4 MiB: %.2fx\n", status_large / plain_large);
    return 0;
}
