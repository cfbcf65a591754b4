// Arbitrary server output as the replies to the session's own calls: the
// login with the version, commands of the top level, a multi-line value and
// moves between contexts (reply_harness.h).
#include "reply_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return replyfuzz::run(replyfuzz::kProtocolCalls, data, size);
}
