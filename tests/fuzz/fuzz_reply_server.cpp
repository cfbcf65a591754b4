// Arbitrary server output as the replies to a call on the server's records:
// its settings and services, the user maps, the configuration text, the
// log rules, a service's listeners, a listener's allow and deny rules, the
// queue and the quarantine (reply_harness.h).
#include "reply_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return replyfuzz::run(replyfuzz::kServerCalls, data, size);
}
