// Arbitrary server output through the storage listing scanner, read whole
// and cut, and against its reference form (a figures row read by the plain
// rules: its path, then its words one a match).
#include "scan_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzdiff::same_as_reference<scanops::Storage, scanops::StorageReference>(data, size);
    return fuzzdiff::run<scanops::Storage>(data, size);
}
