// Arbitrary bytes, cut into chunks, through one scanner of delegated
// administration; every token must hand out what admin_scanners.h says.
#pragma once

#include <cstdlib>
#include <cstring>

#include "admin/admin_scanners.h"
#include "fuzz_chunks.h"

namespace fuzzadmin {

// Tokens whose text is set; token 8 of the two-column scanner may lack its
// second column, and only token 8 carries one.
template <typename H, int (*Init)(H **), int (*Destroy)(H *), int (*Lex)(H *, const char **, const char **),
          void (*Feed)(H *, const char *, int)>
int run(const uint8_t *data, size_t size, bool (*has_text)(int token)) {
    H *h = nullptr;
    if (Init(&h) != 0)
        return 0;
    for (const std::string &chunk : fuzzchunks::cut(data, size)) {
        Feed(h, chunk.data(), static_cast<int>(chunk.size()));
        for (;;) {
            const char *text = nullptr;
            const char *second = nullptr;
            int token = Lex(h, &text, &second);
            if (token == 0)
                break;
            if (has_text(token) != (text != nullptr))
                abort();
            if (text)
                (void)strlen(text);
            if (second && token != 8)
                abort();
            if (second)
                (void)strlen(second);
        }
    }
    Destroy(h);
    return 0;
}

} // namespace fuzzadmin
