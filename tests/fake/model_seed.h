// Default settings of a context written as a table of seeds.
#pragma once

#include <cstddef>

#include "fake/model.h"

namespace fake {

// One setting: its key, its value and whether SHOW quotes it.
struct Seed {
    const char *key, *value;
    bool quoted;
};

template <size_t N> Settings settings_of(const Seed (&seeds)[N]) {
    Settings s;
    for (const Seed &x : seeds)
        s.set(x.key, x.value, x.quoted);
    return s;
}

} // namespace fake
