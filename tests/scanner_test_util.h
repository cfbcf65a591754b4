// Helpers of the reply scanner tests: cutting a reply into chunks the way
// the transport hands them over.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

// Hands the chunks to a scanner in turn (feed(bytes, length)) and calls
// next() for its tokens until next() answers false: the chunk is used up.
// A scanner that never uses up a chunk fails the test instead of hanging it.
template <typename Feed, typename Next>
void feed_chunks(const std::vector<std::string> &chunks, Feed feed, Next next) {
    for (const std::string &chunk : chunks) {
        feed(chunk.data(), static_cast<int>(chunk.size()));
        for (int guard = 0;; guard++) {
            if (guard > 100000) {
                ADD_FAILURE() << "the scanner never used up its chunk";
                return;
            }
            if (!next())
                break;
        }
    }
}

// Where the transport may end a chunk: after a CR or LF, or after a prompt
// ("#> ").  Cuts inside a status line that a scanner reads together with its
// prompt are left out: "-ERR:" lines always, "+OK:" lines too when
// ok_with_prompt is set.  The transport cuts there only after a whole
// time-out of silence, and the scanners then give the "not a status" result.
inline std::vector<size_t> cut_points(const std::string &reply, bool ok_with_prompt) {
    std::vector<bool> protect(reply.size() + 1, false);
    for (size_t i = 0; i < reply.size(); i++) {
        bool line_start = i == 0 || reply[i - 1] == '\n' || reply[i - 1] == '\r';
        bool err = reply.compare(i, 5, "-ERR:") == 0;
        bool ok = ok_with_prompt && reply.compare(i, 4, "+OK:") == 0;
        if (!line_start || !(err || ok))
            continue;
        size_t end = reply.find("#>", i);
        if (end == std::string::npos)
            continue;
        for (size_t p = i + 1; p <= end + 1; p++)
            protect[p] = true;
    }
    std::vector<size_t> cuts;
    for (size_t p = 1; p < reply.size(); p++) {
        bool line_end = reply[p - 1] == '\r' || reply[p - 1] == '\n';
        bool prompt = p >= 3 && reply.compare(p - 3, 3, "#> ") == 0;
        if ((line_end || prompt) && !protect[p])
            cuts.push_back(p);
    }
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
// them at once (one line per chunk).
inline std::vector<std::vector<std::string>> splits(const std::string &reply, bool ok_with_prompt) {
    std::vector<size_t> cuts = cut_points(reply, ok_with_prompt);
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
