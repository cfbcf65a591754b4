// The two-column listing scanner.
#include "fuzz_admin.h"

// Tokens 3, 4 and 8 must set their text and token 1 must leave it null; any other token aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzadmin::run<double_scanner, doublelex_init, doublelex_destroy, double_lex, double_feed>(
        data, size, [](int token) {
            if (token != 1 && token != 3 && token != 4 && token != 8)
                abort();
            return token != 1;
        });
}
