// What the fake CLI's model knows of a domain's storages: "LIST storages"
// and "SHOW StorageInformation" in a domain's context (servers of major
// version 5 and later).
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  State lives in the model's
// settings store: "domain:<name>/storages" holds one item per storage, its
// key the identifier and its value "PATH MAXFILESIZE MAXFILECOUNT TOTAL
// USED" (the figures as the server prints them).
void install_storages(Model &m);

} // namespace fake
