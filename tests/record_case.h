// The pieces of the table tests that run one conversation per record.
#pragma once

#include <functional>
#include <string>

namespace support {

// A record opened and changed by a case: save() saves it, free() frees what
// the case opened.
struct Opened {
    std::function<int()> save;
    std::function<void()> free;
};

// A value the model must hold afterwards.
struct Stored {
    std::string path, key, value;
};

} // namespace support
