// Arbitrary bytes, cut into chunks, through the key/value scanner.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_chunks.h"
#include "protocol/scanners.h"

// Keeps one scanner over all chunks of the input and takes tokens until 0 before feeding more, so
// that a pair may be split by a cut. What each token hands out is checked against its number, and
// a mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pairs_scanner *s = nullptr;
    if (pairslex_init(&s) != 0)
        return 0;
    std::unique_ptr<char[]> key(new char[SCANNER_KEY_SIZE]);
    for (const std::string &chunk : fuzzchunks::cut(data, size)) {
        pairs_feed(s, chunk.data(), static_cast<int>(chunk.size()));
        for (;;) {
            key[0] = '\0';
            const char *value = nullptr;
            // Starts outside 0 and 1, so that a token 7 or 14 that leaves the flag unset aborts.
            int flag = -1;
            int token = pairs_lex(s, key.get(), &value, &flag);
            if (token == 0)
                break;
            if (strlen(key.get()) >= SCANNER_KEY_SIZE)
                abort();
            switch (token) {
            case 1:
            case 3:
            case 4:
                if (!value)
                    abort();
                (void)strlen(value);
                break;
            case 7:
                // A key may come without a value here, but its flag must still be 0 or 1.
                if (value)
                    (void)strlen(value);
                if (flag != 0 && flag != 1)
                    abort();
                break;
            case 14:
                if (flag != 0 && flag != 1)
                    abort();
                break;
            default:
                abort();
            }
        }
    }
    pairslex_destroy(s);
    return 0;
}
