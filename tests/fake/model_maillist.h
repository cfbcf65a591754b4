// What the fake CLI's model knows of mailing lists, groups and folder
// recipients: opening an existing one and adding a new one, default
// settings, a list's removed headers and subscribers (with the subscriber
// sub-context entered by "ADD USER" and "UPDATE USER" and left with DONE or
// BACK), a group's member addresses and its LDAP reset, and the registry
// information of all three.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  Header, member and subscriber
// changes take effect at once (a subscriber's once its DONE was accepted);
// an added object exists once its ADD context commits, and a committed
// rename moves it, and everything below it, under its new name.  Groups are
// unknown below major version 5.  State lives in the model's settings store:
//   "domain:<d>/list:<n>"                 a list's settings
//   "domain:<d>/list:<n>/removeheaders"   one item per removed header (key = name)
//   "domain:<d>/list:<n>/users"           one item per subscriber (key = address, value = name)
//   "domain:<d>/group:<n>"                a group's settings
//   "domain:<d>/group:<n>/addresses"      one item per member address
//   "domain:<d>/folderrcpt:<n>"           a folder recipient's settings
// A test makes an existing object by storing its name ("name") at its path;
// the first SHOW fills in the other settings.
void install_maillist(Model &m);

} // namespace fake
