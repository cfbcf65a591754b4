// What the fake CLI's model knows of mailbox migration: "MIGRATE ..." in
// the migration context ("ENTER MIGRATION") and in a domain's context,
// answered with a notice, progress lines and the status; the ignoreFolders
// clause only from major version 6 on.
//
// State lives in the model's settings store: "migrations" holds one item
// per accepted MIGRATE (key: where it ran, value: the command with its
// remotePass value hidden).
#pragma once

#include "fake/model.h"

namespace fake {

void install_migration(Model &m);

} // namespace fake
