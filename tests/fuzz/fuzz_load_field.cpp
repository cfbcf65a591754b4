// Arbitrary bytes, cut into chunks, through the single-setting scanner.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_chunks.h"
#include "protocol/scanners.h"

// Feeds one scanner chunk by chunk and drains it to token 0 before the next feed, so that its
// state carries over the cuts. A token outside the expected set, or an output its token does not
// allow, aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    load_field_scanner *s = nullptr;
    if (load_fieldlex_init(&s) != 0)
        return 0;
    std::unique_ptr<char[]> key(new char[SCANNER_KEY_SIZE]);
    for (const std::string &chunk : fuzzchunks::cut(data, size)) {
        load_field_feed(s, chunk.data(), static_cast<int>(chunk.size()));
        for (;;) {
            // Reset for each token, so that nothing left from the token before can pass the checks
            // below.
            key[0] = '\0';
            const char *value = nullptr;
            int flag = -1;
            int token = load_field_lex(s, key.get(), &value, &flag);
            if (token == 0)
                break;
            if (strlen(key.get()) >= SCANNER_KEY_SIZE)
                abort();
            switch (token) {
            case 1:
            case 3:
            case 4:
            case 7:
                if (!value)
                    abort();
                (void)strlen(value);
                // Tokens 1, 3 and 4 share the value check, but their flag is not looked at.
                if (token == 7 && flag != 0 && flag != 1)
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
    load_fieldlex_destroy(s);
    return 0;
}
