// Arbitrary server output through the subscriber table scanner, read whole
// and cut.
#include "domain/maillist_users.h"
#include "fuzz_differential.h"

namespace {

struct MaillistUsers {
    using handle = maillist_users_scanner;
    static int init(handle **h) { return maillist_userslex_init(h); }
    static void destroy(handle *h) { maillist_userslex_destroy(h); }
    static void feed(handle *h, const char *b, int n) { maillist_users_feed(h, b, n); }
    static void finish(handle *h) { maillist_users_finish(h); }
    static void pause(handle *h) { maillist_users_pause(h); }
    static int unread(handle *h) { return maillist_users_unread(h); }
    static int next(handle *h, std::string &out) {
        char key[MAILLIST_USERS_KEY_SIZE] = "";
        const char *value = nullptr;
        int token = maillist_users_lex(h, key, &value);
        if (token == 0) {
            if (value)
                abort();
            return 0;
        }
        out += std::to_string(token);
        if (token == 7) {
            // An address is never empty and fits its buffer; a name is
            // never empty and holds no line end.
            if (!*key || strnlen(key, sizeof key) == sizeof key || (value && (!*value || strpbrk(value, "\r\n"))))
                abort();
            scanops::text(out, key, true);
            scanops::text(out, value, false);
        } else {
            scanops::token_text(out, token, value, {3, 4});
        }
        return token;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzdiff::run<MaillistUsers>(data, size);
}
