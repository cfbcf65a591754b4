// Arbitrary bytes, cut into chunks, through the table scanner.
#include <cstdlib>
#include <cstring>

#include "fuzz_chunks.h"
#include "protocol/scanners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ip_rules_scanner *s = nullptr;
    if (ip_ruleslex_init(&s) != 0)
        return 0;
    for (const std::string &chunk : fuzzchunks::cut(data, size)) {
        ip_rules_feed(s, chunk.data(), static_cast<int>(chunk.size()));
        for (;;) {
            const char *text = nullptr;
            int token = ip_rules_lex(s, &text);
            if (token == 0)
                break;
            switch (token) {
            case 1:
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
    ip_ruleslex_destroy(s);
    return 0;
}
