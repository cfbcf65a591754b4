// The property every scanner fuzzer checks: the tokens of a reply are the
// same whatever the cuts between the reads that brought it, and a reply
// ends as the library reads it.
//
// The first input byte is passed over (the seeds start with a line end);
// the rest is the reply.  A hash of the whole input chooses the cutting
// (every byte alone in a window, pieces of one size, pieces of
// pseudo-random sizes, or whole-line chunks that end at line ends and after
// "#> "), so that each seed meets some cutting, whatever its bytes.
//
// The reply is scanned whole, then cut, to its end:
//  - a reply whose tokens end with a closing token that took every byte
//    (the library stops there and never says that no byte follows) gives
//    those tokens without the scanner being told that the input ended, or,
//    when its last match only silence decides (a status with its prompt on
//    the same line, a prompt without its blank, a quote the reply ends in),
//    once the server fell silent behind its prompt;
//  - any other reply is ended by finish(), every byte matched then;
//  - cut, the tokens are those of the reply whole;
//  - cut once more with the server falling silent after every piece: a
//    pause that does not end the reply leaves the tokens as they are
//    without it, and a pause that ends it gives the tokens of the bytes so
//    far as a reply ended there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner_ops.h"

namespace fuzzdiff {

inline std::vector<std::string> cut(uint32_t mode, const std::string &reply) {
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

// The cutting of an input: FNV-1a of its bytes.
inline uint32_t cut_mode(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 16777619u;
    return h >> 8; // the low bits choose the kind, the next ones its size
}

inline bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string joined(const std::vector<std::string> &pieces) {
    std::string all;
    for (const std::string &piece : pieces)
        all += piece;
    return all;
}

// The tokens of a reply as the library reads it (see above).
template <typename Ops> std::string read(const std::vector<std::string> &pieces) {
    int left = 0;
    scanops::ScanEnd end;
    std::string ended = scanops::scan_ended<Ops>(pieces, true, &left, false, &end);
    // Bytes behind the closing token are the reader's "data behind the
    // prompt", or wait for more like any reply that has not ended.
    if ((end.last != 1 && end.last != 3) || left != 0 || end.unread_at_close != 0)
        return ended;
    if (scanops::scan<Ops>(pieces, false) == ended)
        return ended;
    // the server falls silent behind the reply's last byte
    if (scanops::scan<Ops>({joined(pieces)}, false, &left, true) != ended + scanops::kEndedBySilence)
        abort(); // a reply that ends with a closing token completes without finish()
    return ended;
}

template <typename Ops> int run(const uint8_t *data, size_t size) {
    if (size == 0 || size > (1u << 16))
        return 0;
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    int left = 0;
    std::string whole = read<Ops>({reply});
    scanops::scan<Ops>({reply}, true, &left);
    bool failed = ends_with(whole, "-1\n");
    if (left != 0 && !failed)
        abort(); // at the end of the input every byte is matched (unless the scanner failed)
    std::vector<std::string> pieces = cut(cut_mode(data, size), reply);
    if (read<Ops>(pieces) != whole)
        abort();
    scanops::ScanEnd end;
    std::string paused = scanops::scan_ended<Ops>(pieces, true, nullptr, true, &end);
    if (end.silence_at == 0 ? paused != whole
                            : paused != scanops::scan<Ops>({reply.substr(0, end.silence_at)}, true) +
                                            scanops::kEndedBySilence)
        abort(); // silence ends a reply where its bytes so far end it
    return 0;
}

} // namespace fuzzdiff
