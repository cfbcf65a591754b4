// Arbitrary server output through the queue and quarantine listing scanner
// (both handle types), read whole and cut.
#include "fuzz_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzdiff::run<scanops::Queue>(data, size);
    return fuzzdiff::run<scanops::Quarantine>(data, size);
}
