// The scanner of an administrator group's members.
#include "fuzz_admin.h"

// Token 1 must come without text and tokens 3, 15, 16 and 19 with it; any other token aborts
// inside the check itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzadmin::run<aacl_members_scanner, aacl_memberslex_init, aacl_memberslex_destroy, aacl_members_lex,
                          aacl_members_feed>(data, size, [](int token) {
        if (token != 1 && token != 3 && token != 15 && token != 16 && token != 19)
            abort();
        return token != 1;
    });
}
