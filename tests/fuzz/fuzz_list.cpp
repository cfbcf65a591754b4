// Arbitrary bytes, cut into chunks, through the name-list scanner.
#include <cstdlib>
#include <cstring>

#include "fuzz_chunks.h"
#include "protocol/scanners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    list_scanner *s = nullptr;
    if (listlex_init(&s) != 0)
        return 0;
    for (const std::string &chunk : fuzzchunks::cut(data, size)) {
        list_feed(s, chunk.data(), static_cast<int>(chunk.size()));
        for (;;) {
            const char *text = nullptr;
            int token = list_lex(s, &text);
            if (token == 0)
                break;
            switch (token) {
            case 1:
            case 14:
                if (text)
                    abort();
                break;
            case 3:
            case 4:
            case 8:
                if (!text)
                    abort();
                (void)strlen(text);
                break;
            default:
                abort();
            }
        }
    }
    listlex_destroy(s);
    return 0;
}
