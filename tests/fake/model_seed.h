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

// The first `count` seeds of a table.
inline Settings settings_of(const Seed *seeds, size_t count) {
    Settings s;
    for (size_t i = 0; i < count; i++)
        s.set(seeds[i].key, seeds[i].value, seeds[i].quoted);
    return s;
}

template <size_t N> Settings settings_of(const Seed (&seeds)[N]) { return settings_of(seeds, N); }

} // namespace fake
