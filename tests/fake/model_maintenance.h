// What the fake CLI's model knows of a domain's maintenance: in a domain's
// context "COMPACT ALL", "COMPACT Storage usid <id>" (the identifier must be
// one of the domain's storages, see model_storages.h), "UPGRADE Storage",
// each with an optional "forced"; "SYNCCONTACTS", "RESET
// ldapSynchronization", "PURGE account|public folders ...", and "REPAIR
// ACCOUNTS <pattern>", whose report names each account of the domain that
// the pattern matches.
//
// State lives in the model's settings store: "maintenance" holds one item
// per accepted command (key: the domain's path, value: the command).
#pragma once

#include "fake/model.h"

namespace fake {

void install_maintenance(Model &m);

} // namespace fake
