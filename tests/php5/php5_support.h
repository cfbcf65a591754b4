// Shared pieces of the PHP 5 binding tests: the module under test loaded
// into the stand-in engine once per process, the binding's error globals,
// and the process's type registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "binding/common/registry.h"
#include "binding/php5/engine/harness.h"

namespace php5test {

// The binding's globals record, as the module lays it out.
struct Globals {
    const char *error_message;
    int error_code;
};

inline std::string module_path() { return TVX_PHP5_MODULE; }

// Loads the module under test at the first call (with the compiler globals'
// active class entry set, which start-up must clear); "" or the error.
inline const std::string &load() {
    static const std::string error = [] {
        static int sentinel;
        php5::set_active_class_entry(&sentinel);
        return php5::load_module(module_path());
    }();
    return error;
}

// The calling thread's globals record of the binding.
inline Globals *globals() {
#ifdef ZTS
    int *id = static_cast<int *>(php5::module_symbol("tavrix", "tavrix_globals_id"));
    if (!id || *id <= 0)
        return nullptr;
    return static_cast<Globals *>(ts_resource_ex(*id, nullptr));
#else
    return static_cast<Globals *>(php5::module_symbol("tavrix", "tavrix_globals"));
#endif
}

// The module record that the registry constant names.
inline swig_module_record *registry_head() {
    long value = 0;
    if (!php5::constant("swig_runtime_data_type_pointer", &value))
        return nullptr;
    return reinterpret_cast<swig_module_record *>(static_cast<uintptr_t>(value));
}

// The resource type id that a type record's client data names (the tests
// read the module's records; they do not link the registry themselves).
inline int resource_id(const swig_type_record *t) {
    return t && t->client_data ? *static_cast<const int *>(t->client_data) : 0;
}

inline std::vector<std::string> listed_types() {
    std::ifstream in(TVX_TYPES_FILE);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

// Loads the module before the first test (and before any fixture makes a
// request), as PHP loads its extensions before serving requests.
class LoadEnvironment : public ::testing::Environment {
public:
    void SetUp() override { load(); }
};

// Fails the test unless the module loaded.
#define PHP5_REQUIRE_MODULE() ASSERT_EQ(::php5test::load(), "") << "loading " << ::php5test::module_path()

} // namespace php5test
