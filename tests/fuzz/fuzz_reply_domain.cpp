// Arbitrary server output as the replies to a call on a domain's records:
// activation requests, storages, quotas, the name lists, registration,
// filters, migration, a mailing list and the repair report
// (reply_harness.h).
#include "reply_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return replyfuzz::run(replyfuzz::kDomainCalls, data, size);
}
