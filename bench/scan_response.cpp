// Response scanning throughput: a large reply of listing lines and a final
// status, fed to the status scanner in 128 KiB chunks cut at line ends.
//
//   bench_scan_response [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrix/helper.h"

int main(int argc, char **argv) {
    size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 256;
    if (megabytes == 0)
        megabytes = 256;
    const size_t target = megabytes << 20;
    const size_t chunk_size = 128 * 1024;

    // Chunks as the transport hands them over: whole lines, at most 128 KiB.
    std::vector<std::string> chunks;
    std::string current;
    size_t total = 0;
    for (unsigned i = 0; total < target; i++) {
        std::string line = "user" + std::to_string(i) + "@example.com    Jane Q. Public   quota " +
                           std::to_string(i % 9973) + " MB   enabled\r\n";
        if (current.size() + line.size() > chunk_size) {
            total += current.size();
            chunks.push_back(std::move(current));
            current.clear();
        }
        current += line;
    }
    current += "+OK: Operation completed successfully\r\n<domain#> ";
    total += current.size();
    chunks.push_back(std::move(current));

    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return 1;
    int status = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &c : chunks) {
        response_feed(scanner, c.data(), static_cast<int>(c.size()));
        const char *text = nullptr;
        int token;
        while ((token = response_lex(scanner, &text)) != 0)
            status = token;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    responselex_destroy(scanner);
    if (status != 1) {
        fprintf(stderr, "the reply did not scan as a success (%d)\n", status);
        return 1;
    }
    printf("scanned %.1f MB in %zu chunks of up to 128 KiB: %.3f s, %.0f MB/s\n", static_cast<double>(total) / 1e6,
           chunks.size(), s, static_cast<double>(total) / 1e6 / s);
    return 0;
}
