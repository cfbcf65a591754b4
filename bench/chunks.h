// Cutting a reply into the whole-line chunks of at most 128 KiB that the
// transport hands to the scanners, for the scanner benchmarks.
#pragma once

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

} // namespace bench
