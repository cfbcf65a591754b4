// The reference forms of the scanners with a fast path (tests/fuzz/README.md):
// each scanner's own code built once more with TVX_SCAN_REFERENCE, its
// names <name>_ref_*, so that it acts by the scanner's plain rules; and
// the property that both give the same tokens.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_differential.h"

// The calls of a reference form, as the scanner's own are declared.
#define REFERENCE_DECLARATIONS(name, lex_arguments)                                            \
    typedef name##_scanner name##_ref_scanner;                                                 \
    int name##_reflex_init(name##_scanner **handle);                                           \
    int name##_reflex_destroy(name##_scanner *handle);                                         \
    void name##_ref_feed(name##_scanner *handle, const char *bytes, int length);               \
    void name##_ref_finish(name##_scanner *handle);                                            \
    void name##_ref_pause(name##_scanner *handle);                                             \
    int name##_ref_unread(name##_scanner *handle);                                             \
    int name##_ref_lex lex_arguments;

extern "C" {
REFERENCE_DECLARATIONS(list, (list_scanner * handle, const char **text))
REFERENCE_DECLARATIONS(ip_rules, (ip_rules_scanner * handle, const char **text))
REFERENCE_DECLARATIONS(storage, (storage_scanner * handle, const char **text))
}

#undef REFERENCE_DECLARATIONS

namespace scanops {
SCANOPS_TEXT_SCANNER(ListReference, list_ref, 3, 4, 8)
SCANOPS_TEXT_SCANNER(IpRulesReference, ip_rules_ref, 3, 4, 8)
SCANOPS_TEXT_SCANNER(StorageReference, storage_ref, 3, 4, 8)
} // namespace scanops

namespace fuzzdiff {

// The scanner and its reference form give the same tokens for the reply
// (the input without its first byte), read whole and cut as the
// differential property cuts it, and with the server falling silent after
// every piece.
template <typename Ops, typename Reference> void same_as_reference(const uint8_t *data, size_t size) {
    if (size == 0 || size > (1u << 16))
        return;
    std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> pieces = cut(cut_mode(data, size), reply);
    if (read<Ops>({reply}) != read<Reference>({reply}) || read<Ops>(pieces) != read<Reference>(pieces) ||
        scanops::scan<Ops>(pieces, true, nullptr, true) != scanops::scan<Reference>(pieces, true, nullptr, true))
        abort();
}

} // namespace fuzzdiff
