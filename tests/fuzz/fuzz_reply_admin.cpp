// Arbitrary server output as the replies to a call on the administrators'
// records: the access-control list, an administrator and a group with
// their parents and permissions, a domain's permissions and limits
// (reply_harness.h).
#include "reply_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return replyfuzz::run(replyfuzz::kAdminCalls, data, size);
}
