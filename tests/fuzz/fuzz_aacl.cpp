// The scanner of an administrator's SHOW reply and effective permissions.
#include "fuzz_admin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzadmin::run<aacl_scanner, aacllex_init, aacllex_destroy, aacl_lex, aacl_feed>(data, size, [](int token) {
        switch (token) {
        case 1:
        case 20:
            return false;
        case 3: case 4: case 8: case 15: case 16: case 17: case 18: case 21:
            return true;
        default:
            abort();
        }
    });
}
