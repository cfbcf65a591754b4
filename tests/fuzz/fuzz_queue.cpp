// Arbitrary bytes, cut into chunks, through the queue and quarantine
// listing scanner (the second byte chooses the handle type).
#include <cstdlib>
#include <cstring>

#include "fuzz_chunks.h"
#include "server/queue_scanner.h"

namespace {

void check(int token, const char *text) {
    switch (token) {
    case 1:
    case 9:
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

template <typename Scanner>
void run(const std::vector<std::string> &chunks, int (*init)(Scanner **), int (*destroy)(Scanner *),
         void (*feed)(Scanner *, const char *, int), int (*lex)(Scanner *, const char **)) {
    Scanner *s = nullptr;
    if (init(&s) != 0)
        return;
    for (const std::string &chunk : chunks) {
        feed(s, chunk.data(), static_cast<int>(chunk.size()));
        const char *text = nullptr;
        for (int token; (token = lex(s, &text)) != 0; text = nullptr)
            check(token, text);
    }
    destroy(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<std::string> chunks = fuzzchunks::cut(data, size);
    if (data[0] & 0x80)
        run(chunks, quarantinelex_init, quarantinelex_destroy, quarantine_feed, quarantine_lex);
    else
        run(chunks, queuelex_init, queuelex_destroy, queue_feed, queue_lex);
    return 0;
}
