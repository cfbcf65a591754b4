// For the scanner benchmarks: cutting a reply into the whole-line chunks of
// at most 128 KiB that the transport hands to the scanners, and repeating a
// measured step for a while.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

inline std::vector<std::string> whole_line_chunks(const std::string &reply, size_t chunk = 131072) {
    std::vector<std::string> out;
    size_t from = 0;
    while (reply.size() - from > chunk) {
        size_t end = reply.rfind('\n', from + chunk - 1);
        out.push_back(reply.substr(from, end + 1 - from));
        from = end + 1;
    }
    out.push_back(reply.substr(from));
    return out;
}

struct Timed {
    int reps;
    double seconds;
};

// Runs `once` again and again until about `budget` seconds have passed.
template <typename F> Timed repeat_for(double budget, F once) {
    Timed t{0, 0};
    auto t0 = std::chrono::steady_clock::now();
    do {
        once();
        t.reps++;
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (t.seconds < budget);
    return t;
}

} // namespace bench
