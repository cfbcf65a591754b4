// The property every scanner fuzzer checks: the tokens of a reply are the
// same whatever the cuts between the reads that brought it.
//
// The first input byte chooses the cutting (every byte alone in a window,
// pieces of one size, pieces of pseudo-random sizes, or the old whole-line
// chunks that end at line ends and after "#> "); the rest is the reply.  The reply is
// scanned whole and cut, each time to its end, and the two token lists must
// agree; at the end every byte must have been matched.  Cut once more with
// the server falling silent after every piece, the tokens agree too, up to
// a pause that ends the reply with a closing token taking every byte at
// hand (the status line with its prompt that only silence ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner_ops.h"

namespace fuzzdiff {

inline std::vector<std::string> cut(unsigned mode, const std::string &reply) {
    std::vector<std::string> pieces;
    size_t from = 0;
    switch (mode % 4) {
    case 0: { // every byte alone in a window of 64, pieces of 64 around it
        // (byte by byte over the whole reply would cost its length squared)
        size_t window = reply.empty() ? 0 : (mode / 4 * 37) % reply.size();
        for (size_t piece; from < window; from += piece) {
            piece = std::min<size_t>(64, window - from);
            pieces.push_back(reply.substr(from, piece));
        }
        for (; from < reply.size() && from < window + 64; from++)
            pieces.push_back(reply.substr(from, 1));
        for (; from < reply.size(); from += 64)
            pieces.push_back(reply.substr(from, 64));
        return pieces;
    }
    case 1: { // pieces of one size
        size_t piece = mode / 4 + 2;
        for (; from + piece < reply.size(); from += piece)
            pieces.push_back(reply.substr(from, piece));
        break;
    }
    case 2: { // pseudo-random sizes
        uint32_t x = mode * 2654435761u + 1;
        while (from < reply.size()) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            size_t piece = 1 + x % 97;
            pieces.push_back(reply.substr(from, piece));
            from += piece;
        }
        return pieces;
    }
    default: // after line ends and after "#> "
        for (size_t i = 0; i < reply.size(); i++) {
            if (reply[i] == '\n' || reply[i] == '\r' || (i >= 2 && reply.compare(i - 2, 3, "#> ") == 0)) {
                pieces.push_back(reply.substr(from, i + 1 - from));
                from = i + 1;
            }
        }
        break;
    }
    pieces.push_back(reply.substr(from));
    return pieces;
}

template <typename Ops> int run(const uint8_t *data, size_t size) {
    if (size == 0 || size > (1u << 16))
        return 0;
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    int left = 0;
    std::string whole = scanops::scan<Ops>({reply}, true, &left);
    bool failed = whole.size() >= 3 && whole.compare(whole.size() - 3, 3, "-1\n") == 0;
    if (left != 0 && !failed)
        abort(); // at the end of the input every byte is matched (unless the scanner failed)
    std::vector<std::string> pieces = cut(data[0], reply);
    if (scanops::scan<Ops>(pieces, true) != whole)
        abort();
    std::string paused = scanops::scan<Ops>(pieces, true, nullptr, true);
    const std::string ended = scanops::kEndedBySilence;
    bool by_silence = paused.size() >= ended.size() &&
                      paused.compare(paused.size() - ended.size(), ended.size(), ended) == 0;
    if (!by_silence && paused != whole)
        abort();
    return 0;
}

} // namespace fuzzdiff
