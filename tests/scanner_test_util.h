// Helpers of the reply scanner tests: cutting a reply into the pieces that
// reads of the connection may bring.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

// Hands the chunks to a scanner in turn (feed(bytes, length)) and calls
// next() for its tokens until next() answers false: the scanner needs more
// bytes.  After the last chunk finish() says that nothing follows, and the
// tokens the scanner held back for more are read too.  A scanner that never
// asks for more fails the test instead of hanging it.
template <typename Feed, typename Next, typename Finish>
void feed_chunks(const std::vector<std::string> &chunks, Feed feed, Next next, Finish finish) {
    auto drain = [&] {
        for (int guard = 0;; guard++) {
            if (guard > 100000) {
                ADD_FAILURE() << "the scanner never asked for more bytes";
                return;
            }
            if (!next())
                break;
        }
    };
    for (const std::string &chunk : chunks) {
        feed(chunk.data(), static_cast<int>(chunk.size()));
        drain();
    }
    finish();
    drain();
}

// Every place where a read may end: anywhere at all.
inline std::vector<size_t> cut_points(const std::string &reply) {
    std::vector<size_t> cuts;
    for (size_t p = 1; p < reply.size(); p++)
        cuts.push_back(p);
    return cuts;
}

inline std::vector<std::string> split_at(const std::string &reply, const std::vector<size_t> &cuts) {
    std::vector<std::string> chunks;
    size_t from = 0;
    for (size_t cut : cuts) {
        chunks.push_back(reply.substr(from, cut - from));
        from = cut;
    }
    chunks.push_back(reply.substr(from));
    return chunks;
}

// Every way of cutting the reply to test: each single cut point, and all of
// them at once (one byte per read).
inline std::vector<std::vector<std::string>> splits(const std::string &reply) {
    std::vector<size_t> cuts = cut_points(reply);
    std::vector<std::vector<std::string>> out;
    for (size_t cut : cuts)
        out.push_back(split_at(reply, {cut}));
    out.push_back(split_at(reply, cuts));
    return out;
}

// Cuts at arbitrary places (a fixed pseudo-random sequence).
inline std::vector<std::string> random_split(const std::string &reply, uint32_t seed, size_t max_piece) {
    std::vector<size_t> cuts;
    uint32_t x = seed ? seed : 1;
    for (size_t p = 0;;) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p += 1 + x % max_piece;
        if (p >= reply.size())
            break;
        cuts.push_back(p);
    }
    return split_at(reply, cuts);
}

// Shows CR, LF and tabs in failure messages.
inline std::string visible(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

} // namespace scantest
