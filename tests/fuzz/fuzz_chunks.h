// Cuts fuzz input into chunks the way the transport would, or anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzchunks {

// The first byte chooses the cutting: even values cut after every line end
// (the transport's whole-line chunks), odd ones cut into pieces of at most
// byte / 2 + 1 bytes.  The rest of the input is the reply.
inline std::vector<std::string> cut(const uint8_t *data, size_t size) {
    std::vector<std::string> chunks;
    if (size == 0)
        return chunks;
    unsigned mode = data[0];
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t from = 0;
    if (mode % 2 == 0) {
        for (size_t i = 0; i < reply.size(); i++) {
            if (reply[i] == '\r' || reply[i] == '\n') {
                chunks.push_back(reply.substr(from, i + 1 - from));
                from = i + 1;
            }
        }
    } else {
        size_t piece = mode / 2 + 1;
        for (; from + piece < reply.size(); from += piece)
            chunks.push_back(reply.substr(from, piece));
    }
    chunks.push_back(reply.substr(from));
    return chunks;
}

} // namespace fuzzchunks
