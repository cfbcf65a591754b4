// Arbitrary server output through the table scanner, read whole and cut,
// and against its reference form (a plain row read cell by cell by the
// rules for cells).
#include "scan_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzdiff::same_as_reference<scanops::IpRules, scanops::IpRulesReference>(data, size);
    return fuzzdiff::run<scanops::IpRules>(data, size);
}
