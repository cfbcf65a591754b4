// Arbitrary server output through the name-list scanner, read whole and cut,
// read cut with the entries held ready taken at once, and against its
// reference form (the plain-lines rule as written).
#include "scan_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzdiff::run<scanops::List>(data, size);
    fuzzdiff::same_as_reference<scanops::List, scanops::ListReference>(data, size);
    if (size == 0 || size > (1u << 16))
        return 0;
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    if (scanops::scan<scanops::ListTakingNames>(fuzzdiff::cut(fuzzdiff::cut_mode(data, size), reply), true) !=
        scanops::scan<scanops::List>({reply}, true))
        abort();
    return 0;
}
