// Arbitrary server output through the filter listing scanner, read whole
// and cut.
#include "fuzz_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzdiff::run<scanops::Filter>(data, size);
}
