// Feeds arbitrary server output to the reply scanners: once as a single
// chunk and once cut the way the transport cuts it (after line ends and
// after prompts), draining every token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/login_scanner.h"
#include "tavrix/helper.h"

namespace {

void drain_response(response_scanner *s, const char *data, size_t size) {
    response_feed(s, data, static_cast<int>(size));
    for (;;) {
        const char *text = nullptr;
        int token = response_lex(s, &text);
        if (token == 0)
            break;
        if (token < 1 || token > 3)
            abort();
        if (token == 3 && (!text || strlen(text) > size))
            abort();
    }
}

void drain_login(login_scanner *s, const char *data, size_t size) {
    login_feed(s, data, static_cast<int>(size));
    for (;;) {
        const char *text = nullptr;
        int token = login_lex(s, &text);
        if (token == 0)
            break;
        if ((token == 3 || token == 4 || token == 8) && (!text || strlen(text) > size))
            abort();
    }
}

// Where the transport ends a chunk: after a line end, or after a prompt.
bool chunk_ends_at(const uint8_t *data, size_t size, size_t i) {
    if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n')))
        return true;
    return i >= 2 && data[i] == ' ' && data[i - 1] == '>' && data[i - 2] == '#';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const char *text = reinterpret_cast<const char *>(data);

    response_scanner *rs = nullptr;
    login_scanner *ls = nullptr;
    if (responselex_init(&rs) != 0 || loginlex_init(&ls) != 0) {
        responselex_destroy(rs);
        loginlex_destroy(ls);
        return 0;
    }

    drain_response(rs, text, size);
    drain_login(ls, text, size);

    size_t start = 0;
    for (size_t i = 0; i < size; i++) {
        if (chunk_ends_at(data, size, i) || i + 1 == size) {
            drain_response(rs, text + start, i + 1 - start);
            drain_login(ls, text + start, i + 1 - start);
            start = i + 1;
        }
    }

    responselex_destroy(rs);
    loginlex_destroy(ls);
    return 0;
}
