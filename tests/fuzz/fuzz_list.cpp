// Arbitrary server output through the name-list scanner, read whole and cut,
// and read cut with the entries held ready taken at once.
#include "fuzz_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzdiff::run<scanops::List>(data, size);
    if (size == 0 || size > (1u << 16))
        return 0;
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    if (scanops::scan<scanops::ListTakingNames>(fuzzdiff::cut(data[0], reply), true) !=
        scanops::scan<scanops::List>({reply}, true))
        abort();
    return 0;
}
