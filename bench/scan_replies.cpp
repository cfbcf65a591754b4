// Speed of every reply scanner on large replies of its own kind.
//
// From memory: the reply fed in pieces of 64 KiB cut anywhere (as reads
// bring it), every token taken, against a plain pass over the same pieces
// that splits them into lines with memchr, measured side by side in the same
// run.  Each reply is scanned with 1,000 rows and with 1,000,000: the cost
// per byte of the two shows whether the scanner stays linear.  End to end:
// the large reply sent by the fake server over loopback and read through
// the scanner's own refill to its closing token, against the same reply from
// memory.  Times are the reading thread's processor time (end to end also
// the time it took), each the best of several runs interleaved with its
// baseline, over three passes through all the scanners: on a machine shared
// with other work the ratios hold better than the times, and a slow stretch
// of the machine costs a scanner one pass rather than its figures.
//
//   bench_scan_replies [name ...]     only the scanners whose name contains one of the words
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "admin/admin_scanners.h"
#include "domain/filter_scanner.h"
#include "domain/maillist_users.h"
#include "domain/migration_scanner.h"
#include "domain/registration_scanner.h"
#include "domain/repair_scanner.h"
#include "domain/storage_scanner.h"
#include "fake/fake_server.h"
#include "protocol/login_scanner.h"
#include "protocol/scanners.h"
#include "server/address_table.h"
#include "server/queue_scanner.h"
#include "server/show_config.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

const size_t kPiece = 65536;
const size_t kSmall = 1000;
const size_t kLarge = 1000000;
const double kTarget = 200; // MB/s
const int kPasses = 3;     // passes over all the scanners
const int kLargeRuns = 4;  // runs of each large reply in a pass

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The time this thread ran: on a machine shared with other work, a run is
// not charged for the time others held the processor.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------
// The scanners behind one set of calls.

struct Counts {
    size_t tokens = 0;
    size_t closes = 0; // token 1: a success status and its prompt
    size_t others = 0; // tokens 3 and 4 and failures: the reply did not read as meant
};

template <typename H> struct Api {
    int (*init)(H **);
    int (*destroy)(H *);
    void (*feed)(H *, const char *, int);
    int (*refill)(tcp_connection *, H *);
    int (*lex)(H *);
};

void count(Counts &c, int token) {
    c.tokens++;
    if (token == 1)
        c.closes++;
    else if (token == 3 || token == 4 || token < 0)
        c.others++;
}

// Feeds the reply in pieces, taking every token after each.
template <typename H> Counts from_memory(const Api<H> &api, const std::string &reply, size_t piece = kPiece) {
    H *h = nullptr;
    Counts c;
    if (api.init(&h) != 0) {
        c.others++;
        return c;
    }
    for (size_t at = 0; at < reply.size(); at += piece) {
        api.feed(h, reply.data() + at, static_cast<int>(std::min(piece, reply.size() - at)));
        for (int t; (t = api.lex(h)) != 0;) {
            count(c, t);
            if (t < 0)
                break;
        }
    }
    api.destroy(h);
    return c;
}

// Reads from the connection until `closes` closing tokens came.
template <typename H> Counts from_socket(const Api<H> &api, tcp_connection *conn, size_t closes) {
    H *h = nullptr;
    Counts c;
    if (api.init(&h) != 0) {
        c.others++;
        return c;
    }
    while (c.closes < closes) {
        int t = api.lex(h);
        if (t == 0) {
            if (api.refill(conn, h) != 0)
                break;
            continue;
        }
        count(c, t);
        if (t < 0)
            break;
    }
    api.destroy(h);
    return c;
}

char key_buffer[4096];
const char *text_out;
const char *second_out;
int flag_out;

#define TEXT_API(name) \
    Api<name##_scanner>{name##lex_init, name##lex_destroy, name##_feed, name##_refill, \
                        [](name##_scanner *h) { return name##_lex(h, &text_out); }}
#define TWO_TEXT_API(name) \
    Api<name##_scanner>{name##lex_init, name##lex_destroy, name##_feed, name##_refill, \
                        [](name##_scanner *h) { return name##_lex(h, &text_out, &second_out); }}
#define KEY_API(name) \
    Api<name##_scanner>{name##lex_init, name##lex_destroy, name##_feed, name##_refill, \
                        [](name##_scanner *h) { return name##_lex(h, key_buffer, &text_out); }}
#define PAIR_API(name) \
    Api<name##_scanner>{name##lex_init, name##lex_destroy, name##_feed, name##_refill, \
                        [](name##_scanner *h) { return name##_lex(h, key_buffer, &text_out, &flag_out); }}

// ---------------------------------------------------------------------------
// The replies: a head, `rows` rows and the closing status.

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
    char line[512];
    va_list ap;
    va_start(ap, f);
    int n = vsnprintf(line, sizeof line, f, ap);
    va_end(ap);
    return std::string(line, static_cast<size_t>(std::max(0, std::min(n, int(sizeof line) - 1))));
}

std::string ok(const char *prompt) { return std::string("+OK: Operation completed successfully\r\n") + prompt; }

using RowFn = std::function<std::string(size_t)>;

std::string build(const std::string &head, size_t rows, const RowFn &row, const std::string &tail) {
    std::string r = head;
    for (size_t i = 0; i < rows; i++)
        r += row(i);
    return r + tail;
}

// A reply of several sections, the rows shared out among them in turn.
std::string sections(const std::vector<std::string> &heads, size_t rows, const std::vector<RowFn> &row,
                     const std::string &tail) {
    std::string r;
    for (size_t s = 0; s < heads.size(); s++)
        r += build(heads[s], rows / heads.size() + (s < rows % heads.size()), row[s], "");
    return r + tail;
}

const char *kBanner = "Welcome to QUOREL's Command Line Interface\r\nYou must login first.\r\n"
                      "For a list of available commands, type HELP\r\n\r\n<login> ";

std::string queue_row(size_t i) {
    return format("%zu,MSG%08zu,sender%zu@example.com,SEND FAILURE,%zu,%zu,%zu,%s,rcpt%zu@example.org\r\n", i + 1, i, i,
                  1000 + i * 13, i % 9, i * 60, i % 3 ? "Dec 17 2026, 10:00:00" : "As soon as possible", i);
}
const char *kQueueHead = "No., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n";

struct Scanner {
    const char *name;
    std::function<std::string(size_t)> reply;
    bool close_per_row; // one closing token per row (logins), else one per reply
    std::function<Counts(const std::string &)> memory;
    std::function<Counts(tcp_connection *, size_t)> socket;
};

template <typename H>
Scanner scanner(const char *name, Api<H> api, std::function<std::string(size_t)> reply, bool close_per_row = false) {
    return Scanner{name, std::move(reply), close_per_row,
                   [api](const std::string &r) { return from_memory(api, r); },
                   [api](tcp_connection *conn, size_t closes) { return from_socket(api, conn, closes); }};
}

std::vector<Scanner> scanners() {
    std::vector<Scanner> all;
    all.push_back(scanner("status (response)", TEXT_API(response), [](size_t n) {
        return build("", n, [](size_t i) {
            return format("user%zu@example.com    Jane Q. Public   quota %zu MB   enabled\r\n", i, i % 9973);
        }, ok("<domain#> "));
    }));
    all.push_back(scanner("login", TEXT_API(login), [](size_t n) {
        return build("", n, [](size_t i) {
            return std::string(kBanner) + format("7.4.%zu build 1234\r\n+OK: Version retrieved\r\n<login> ", i % 10) +
                   "<password> For a list of available commands, type HELP\r\n+OK: Login successful\r\n<#> ";
        }, "");
    }, true));
    all.push_back(scanner("name list (list)", TEXT_API(list), [](size_t n) {
        return build("The list of Accounts for this domain:\r\nname   Total   Used\r\n------------------\r\n", n,
                     [](size_t i) {
                         return i % 2 ? format("user%zu   %zu   %zuMB\r\n", i, i % 100, i % 7)
                                      : format("user.%zu@example.com\r\n", i);
                     }, ok("<domain#> "));
    }));
    all.push_back(scanner("plain names (list)", TEXT_API(list), [](size_t n) {
        return build("The list of domains for the server:\r\n", n,
                     [](size_t i) { return format("d%zu.example.com\r\n", i); }, ok("<#> "));
    }));
    all.push_back(scanner("table (ip_rules)", TEXT_API(ip_rules), [](size_t n) {
        return build("The list of allow rules for this service:\r\nipSet | enable | priority\r\n"
                     "-------------------------------\r\n", n, [](size_t i) {
            unsigned a = unsigned(i >> 16 & 255), b = unsigned(i >> 8 & 255), c = unsigned(i & 255);
            return i % 2 ? format("10.%u.%u.%u - 10.%u.%u.255 | yes | %zu\r\n", a, b, c, a, b, i % 100)
                         : format("10.%u.%u.0 / 24 | no | %zu\r\n", a, b, i % 100);
        }, ok("<pop3#> "));
    }));
    all.push_back(scanner("address table", TEXT_API(address_table), [](size_t n) {
        return build("The list of Listeners for this service:\r\naddress | enable\r\n--------\r\n", n, [](size_t i) {
            return format("10.%u.%u.%u:%zu | %s\r\n", unsigned(i >> 16 & 255), unsigned(i >> 8 & 255),
                          unsigned(i & 255), 100 + i % 900, i % 3 ? "yes" : "no");
        }, ok("<pop3#> "));
    }));
    all.push_back(scanner("configuration text", TEXT_API(show_config), [](size_t n) {
        return build("", n, [](size_t i) {
            return format("domain.d%zu.example.com.setting%zu = \"text value %zu\"\r\n", i % 97, i, i);
        }, ok("<server#> "));
    }));
    all.push_back(scanner("queue", TEXT_API(queue), [](size_t n) {
        return build(std::string("QUOREL's queue:\r\n") + kQueueHead, n, queue_row, ok("<queue#> "));
    }));
    all.push_back(scanner("quarantine", TEXT_API(quarantine), [](size_t n) {
        return build(std::string("QUOREL's quarantine:\r\n") + kQueueHead, n, queue_row, ok("<quarantine#> "));
    }));
    all.push_back(scanner("storage list", TEXT_API(storage), [](size_t n) {
        return build("The list of storages registered to QUOREL:\r\n", n, [](size_t i) {
            return format("%04zX-%04zX-%04zX (file:///var/quorel/storage%zu/?type=local)\r\n", i >> 16 & 0xffff,
                          i & 0xffff, i % 4096, i);
        }, ok("<domain#> "));
    }));
    all.push_back(scanner("storage figures", TEXT_API(storage), [](size_t n) {
        return build("Storage         Max. file size  Max. file count  Total  Used  Expandable\r\n", n, [](size_t i) {
            return format("/var/quorel/storage%zu/  %zu  %zu  %zu  %zu  yes\r\n", i, 1048576 + i % 1000, 10000 + i % 77,
                          i * 4096, i * 1024);
        }, ok("<domain#> "));
    }));
    all.push_back(scanner("migration", TEXT_API(migration), [](size_t n) {
        return build("This operation might take some time. Please wait....\r\n" + format("%zu to migrate\r\n", n), n,
                     [](size_t i) { return format("Migrating INBOX/folder %zu\r\n", i); }, ok("<migration#> "));
    }));
    all.push_back(scanner("repair report", TEXT_API(repair_account), [](size_t n) {
        return build("", n, [](size_t i) {
            return i % 2 ? format("  - repaired account user.%zu created\r\n", i)
                         : format("Checking account user.%zu\r\n", i);
        }, ok("<domain#> "));
    }));
    all.push_back(scanner("filters", TEXT_API(filter), [](size_t n) {
        const char *rule = "----------------------------------------\r\n";
        return sections({std::string("List of Socket Filters:\r\nname | address | protocolFile\r\n") + rule,
                         std::string("List of Script Filters:\r\nname | type | file\r\n") + rule +
                             "ZIZorizArudir | system | -\r\n",
                         std::string("List of Integrated Filters:\r\nname | type\r\n") + rule,
                         std::string("List of Active Filters:\r\npriority | filterName | filterType\r\n") + rule},
                        n,
                        {[](size_t i) { return format("socket filter %zu | 10.0.0.%zu:%zu | proto.xml\r\n", i, i % 250, i); },
                         [](size_t i) { return format("script filter %zu | sieve | /etc/f%zu.sieve\r\n", i, i); },
                         [](size_t i) { return format("antivirus %zu | AV\r\n", i); },
                         [](size_t i) { return format("%zu | script filter %zu | script\r\n", i, i); }},
                        "The filters configuration at this level is: own\r\n" + ok("<filters#> "));
    }));
    all.push_back(scanner("settings (pairs)", PAIR_API(pairs), [](size_t n) {
        return build("general parameters for the server context:\r\nname | value\r\n--------------------------\r\n", n,
                     [](size_t i) {
                         switch (i % 4) {
                         case 0: return format("setting%zu = %zu\r\n", i, i * 7);
                         case 1: return format("setting%zu = \"text value %zu\"\r\n", i, i);
                         case 2: return format("setting%zu = yes [inherited]\r\n", i);
                         default: return format("Setting Name %zu | some words here\r\n", i);
                         }
                     }, ok("<server#> "));
    }));
    all.push_back(scanner("one setting (load_field)", PAIR_API(load_field), [](size_t n) {
        return build("", n, [](size_t i) {
            return i % 2 ? format("setting%zu = \"text value %zu\" [inherited]\r\n", i, i)
                         : format("setting%zu = %zu\r\n", i, i * 7);
        }, ok("<server#> "));
    }));
    all.push_back(scanner("registration", KEY_API(registration), [](size_t n) {
        return sections({"domain creation parameters:\r\n", "message storage locations:\r\n"}, n,
                        {[](size_t i) {
                             return format("  %s = /var/quorel/domains/d%zu.example.com\r\n",
                                           i % 2 ? "domain Location" : "domainObjectsLocation", i);
                         },
                         [](size_t i) { return format("/var/quorel/locations/store%zu\r\n", i); }},
                        ok("<create-domain#> "));
    }));
    all.push_back(scanner("mailing-list users", KEY_API(maillist_users), [](size_t n) {
        return build("The list of Users for this mail list:\r\nemail | name\r\n------------\r\n", n,
                     [](size_t i) { return format("user%zu@example.com | User Number %zu\r\n", i, i); },
                     ok("<list#> "));
    }));
    all.push_back(scanner("administrators (double)", TWO_TEXT_API(double), [](size_t n) {
        return build("Administrators:\r\nUserName        UserDisplayName\r\n--------        ---------------\r\n", n,
                     [](size_t i) { return format("admin%-11zu Admin Number %zu\r\n", i, i); }, ok("<aacl#> "));
    }));
    all.push_back(scanner("administrator (aacl)", TWO_TEXT_API(aacl), [](size_t n) {
        return build("User: admin1\r\nDisplay name: The First Admin\r\nParents: ops night\r\n"
                     "Permissions on Server:\r\n  Allow: (a b c)\r\n  Deny: ()\r\n", n, [](size_t i) {
            return format("Permissions on Domain \"d%zu.example.com\":\r\n  Allow: (a b)\r\n  Deny: (c)\r\n", i);
        }, ok("<admin-user#> "));
    }));
    all.push_back(scanner("group members (aacl_members)", TWO_TEXT_API(aacl_members), [](size_t n) {
        return build("Members of the admin-group ops:\r\nG:ops\r\n", n, [](size_t i) {
            switch (i % 4) {
            case 0: return format("  U:user%zu\r\n", i);
            case 1: return format("  G:group%zu\r\n", i);
            case 2: return format("    U:deep%zu\r\n", i);
            default: return format("    G:deeper%zu\r\n", i);
            }
        }, ok("<admin-group#> "));
    }));
    all.push_back(scanner("domain permissions", TWO_TEXT_API(domain_permissions), [](size_t n) {
        return build("", n, [](size_t i) {
            return format("Admin-%s \"admin%zu\":\r\n  Allow (a b)\r\n  Deny (c)\r\n", i % 2 ? "group" : "user", i);
        }, ok("<permissions#> "));
    }));
    return all;
}

// ---------------------------------------------------------------------------
// Measuring.

// The baseline: the same pieces split into lines with memchr.
size_t memchr_lines(const std::string &reply) {
    size_t lines = 0;
    for (size_t at = 0; at < reply.size(); at += kPiece) {
        const char *p = reply.data() + at;
        const char *end = p + std::min(kPiece, reply.size() - at);
        while ((p = static_cast<const char *>(memchr(p, '\n', size_t(end - p)))) != nullptr) {
            lines++;
            p++;
        }
    }
    return lines;
}

volatile size_t sink;

// The best time of one run of each, runs interleaved: at least `runs` each
// and about `budget` seconds in all.  `also` runs in every round too.
struct Pair {
    double scanner, baseline;
    Counts counts;
};
Pair best_of(const Scanner &s, const std::string &reply, int runs, double budget,
             const std::function<void()> &also = nullptr) {
    Pair p{1e30, 1e30, {}};
    auto t_all = Clock::now();
    for (int i = 0; i < runs || since(t_all) < budget; i++) {
        double t0 = cpu_now();
        sink = memchr_lines(reply);
        p.baseline = std::min(p.baseline, cpu_now() - t0);
        t0 = cpu_now();
        p.counts = s.memory(reply);
        p.scanner = std::min(p.scanner, cpu_now() - t0);
        if (also)
            also();
    }
    return p;
}

// One run end to end: the reading thread's time and the time it took, in
// seconds; 0 when no connection was made.
struct Times {
    double cpu, wall;
};
Times through_socket(const Scanner &s, const std::string &reply, size_t closes, Counts *out) {
    fake::Server server;
    server.play(fake::Script().send(reply));
    tcp_connection *conn = qor_tcp_open("127.0.0.1", server.port());
    if (!conn)
        return {0, 0};
    double c0 = cpu_now();
    auto t0 = Clock::now();
    *out = s.socket(conn, closes);
    Times t{cpu_now() - c0, since(t0)};
    qor_tcp_close(conn);
    return t;
}

double mbps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

bool wanted(const char *name, int argc, char **argv) {
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; i++)
        if (strstr(name, argv[i]))
            return true;
    return false;
}

struct Row {
    const char *name;
    double small, large, linear, socket, socket_wall, ratio_memchr;
};

// The best of `runs` reads of the whole reply from the fake server, in
// MB/s: `read(port, &seconds)` connects, reads and answers the byte count,
// timed from its connection on.
template <typename Read> double best_read(const std::string &reply, int runs, Read read) {
    double best = 0;
    for (int run = 0; run < runs; run++) {
        fake::Server server;
        server.play(fake::Script().send(reply));
        double seconds = 0;
        if (read(server.port(), &seconds) == reply.size())
            best = std::max(best, mbps(reply.size(), seconds));
    }
    return best;
}

// The socket baseline: recv into a buffer of the transport's size, on a
// socket of our own.
size_t raw_recv(int port, size_t want, double *seconds) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t bytes = 0;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0) {
        std::vector<char> buffer(131072);
        auto t0 = Clock::now();
        for (ssize_t n; bytes < want && (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            bytes += static_cast<size_t>(n);
        *seconds = since(t0);
    }
    if (fd >= 0)
        close(fd);
    return bytes;
}

// The transport alone: qor_tcp_read_bytes, nothing scanned.
size_t reads_only(int port, size_t want, double *seconds) {
    tcp_connection *conn = qor_tcp_open("127.0.0.1", port);
    if (!conn)
        return 0;
    auto t0 = Clock::now();
    size_t bytes = 0;
    for (int length = 0; bytes < want && qor_tcp_read_bytes(conn, &length);)
        bytes += static_cast<size_t>(length);
    *seconds = since(t0);
    qor_tcp_close(conn);
    return bytes;
}

// The group-members scanner on one long line of status-like texts that never
// close the reply: every start fails alike, and the line must be passed
// once, not once per start.  Cost per byte against a plain line.
double members_line(const std::string &unit, size_t bytes) {
    std::string line;
    while (line.size() < bytes)
        line += unit;
    std::string reply = "Members:\r\n" + line + "\r\n  U:joe\r\n+OK: done\r\n<admin-group#> ";
    Api<aacl_members_scanner> api = TWO_TEXT_API(aacl_members);
    double best = 1e30;
    auto t_all = Clock::now();
    for (int i = 0; i < 3 || since(t_all) < 0.2; i++) {
        double t0 = cpu_now();
        Counts c = from_memory(api, reply, reply.size());
        best = std::min(best, cpu_now() - t0);
        if (c.closes != 1 || c.others)
            printf("  !! long line: %zu closing tokens, %zu others\n", c.closes, c.others);
    }
    return best * 1e9 / double(reply.size());
}

} // namespace

int main(int argc, char **argv) {
    printf("reply scanners from memory, pieces of %zu KiB; baseline: memchr line split of the same pieces;\n"
           "socket: the large reply from the fake server on loopback through the scanner's refill;\n"
           "MB/s of the reading thread's processor time (socket also of the time it took)\n",
           kPiece / 1024);
    printf("  %-30s %9s %8s %9s %9s %8s %8s %9s %9s\n", "scanner", "rows", "MB", "MB/s", "x memchr", "ns/row",
           "tok/row", "socket", "(wall)");
    // Every scanner is measured in each of kPasses passes over all of them,
    // and keeps the best of each figure over the passes: a stretch in which
    // the machine runs slower (other work on its processors) then costs a
    // scanner one pass, not its figures.  Within a pass, the large reply end
    // to end and the small one from memory run in every round of the large
    // one from memory, so that all three take their best from the same
    // stretch of time: a drift of the machine between them would show as a
    // cost of the size or of the socket.
    struct Best {
        Pair small{1e30, 1e30, {}}, large{1e30, 1e30, {}};
        Times socket{1e30, 1e30};
        bool whole = true;
        size_t bytes[2] = {0, 0};
    };
    std::vector<const Scanner *> chosen;
    static const std::vector<Scanner> all = scanners();
    for (const Scanner &s : all)
        if (wanted(s.name, argc, argv))
            chosen.push_back(&s);
    std::vector<Best> bests(chosen.size());
    std::string first_large;
    for (int pass = 0; pass < kPasses; pass++) {
        for (size_t i = 0; i < chosen.size(); i++) {
            const Scanner &s = *chosen[i];
            Best &b = bests[i];
            const std::string replies[2] = {s.reply(kSmall), s.reply(kLarge)};
            const size_t closes[2] = {s.close_per_row ? kSmall : 1, s.close_per_row ? kLarge : 1};
            best_of(s, replies[0], 20, 0.1); // warms up; its best is not kept
            auto socket_run = [&] {
                Counts c;
                Times t = through_socket(s, replies[1], closes[1], &c);
                b.whole = b.whole && t.wall > 0 && c.closes == closes[1] && !c.others;
                if (t.wall > 0)
                    b.socket = {std::min(b.socket.cpu, t.cpu), std::min(b.socket.wall, t.wall)};
                Pair p = best_of(s, replies[0], 5, 0);
                b.small = {std::min(b.small.scanner, p.scanner), std::min(b.small.baseline, p.baseline), p.counts};
            };
            Pair large = best_of(s, replies[1], kLargeRuns, 0, socket_run);
            b.large = {std::min(b.large.scanner, large.scanner), std::min(b.large.baseline, large.baseline),
                       large.counts};
            b.bytes[0] = replies[0].size();
            b.bytes[1] = replies[1].size();
            if (first_large.empty())
                first_large = replies[1];
        }
        fprintf(stderr, "pass %d of %d done\n", pass + 1, kPasses);
    }
    std::vector<Row> rows;
    for (size_t i = 0; i < chosen.size(); i++) {
        const Scanner &s = *chosen[i];
        const Best &b = bests[i];
        Row row{s.name, 0, 0, 0, 0, 0, 0};
        const size_t closes[2] = {s.close_per_row ? kSmall : 1, s.close_per_row ? kLarge : 1};
        double per_byte[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            const Pair &p = k ? b.large : b.small;
            const size_t bytes = b.bytes[k];
            size_t n = k ? kLarge : kSmall;
            double m = mbps(bytes, p.scanner);
            bool read_whole = (k == 0 || b.whole) && p.counts.closes == closes[k] && !p.counts.others;
            std::string socket_figure;
            if (k) {
                row.socket = mbps(bytes, b.socket.cpu);
                row.socket_wall = mbps(bytes, b.socket.wall);
                socket_figure = format("%9.1f %9.1f", row.socket, row.socket_wall);
                row.ratio_memchr = p.baseline / p.scanner;
            }
            printf("  %-30s %9zu %8.2f %9.1f %9.3f %8.1f %8.2f %19s%s%s\n", k ? "" : s.name, n, bytes / 1e6, m,
                   p.baseline / p.scanner, p.scanner * 1e9 / double(n), double(p.counts.tokens) / double(n),
                   socket_figure.c_str(), m < kTarget ? "  < 200 MB/s" : "",
                   read_whole ? "" : "  !! the reply did not read as meant");
            per_byte[k] = p.scanner / double(bytes);
            (k ? row.large : row.small) = m;
        }
        row.linear = per_byte[1] / per_byte[0];
        rows.push_back(row);
    }
    if (!first_large.empty())
        printf("  socket alone, the first large reply: recv %.1f MB/s, qor_tcp_read_bytes %.1f MB/s\n",
               best_read(first_large, 3, [&](int port, double *t) { return raw_recv(port, first_large.size(), t); }),
               best_read(first_large, 3, [&](int port, double *t) { return reads_only(port, first_large.size(), t); }));

    printf("\ngroup members, one long line of status-like texts that never close the reply\n");
    double plain = members_line("x", 1 << 22), status = members_line("+OK:", 1 << 22);
    printf("  plain line %.2f ns/byte, \"+OK:\" repeated %.2f ns/byte: %.2fx\n", plain, status, status / plain);

    printf("\nsummary (goal: every scanner >= %.0f MB/s from memory, socket >= 0.90x memory, 1M/1k cost <= 1.2x)\n",
           kTarget);
    printf("  %-30s %9s %9s %9s %9s %9s %9s\n", "scanner", "MB/s 1k", "MB/s 1M", "x memchr", "1M/1k", "sock/mem",
           "(wall)");
    int fast = 0, linear = 0, near = 0;
    for (const Row &r : rows) {
        fast += std::min(r.small, r.large) >= kTarget;
        linear += r.linear <= 1.2;
        near += r.socket >= 0.9 * r.large;
        printf("  %-30s %9.1f %9.1f %9.3f %9.2f %9.2f %9.2f\n", r.name, r.small, r.large, r.ratio_memchr, r.linear,
               r.socket / r.large, r.socket_wall / r.large);
    }
    printf("  %d of %zu at >= %.0f MB/s; %d of %zu linear within 1.2x; %d of %zu end to end at >= 0.90x\n", fast,
           rows.size(), kTarget, linear, rows.size(), near, rows.size());
    return 0;
}
