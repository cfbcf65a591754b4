// What the fake CLI's model knows of the usage limits of a domain's levels.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the limits contexts:
//   "domain:<d>/account:<a>/limits", "domain:<d>/accountclass:<c>/limits",
//   "domain:<d>/list:<l>/limits" (CONFIG LIMITS) and
//   "domain:<d>/accountdefaultlimits" (CONFIG accountDefaultLimits).
// The first SHOW seeds the settings the level has on the model's major
// version (keys a test stored before stay as they are, explicit): the
// sending and webmail limits everywhere; the password, welcome and
// recovery settings at the account levels (account, class, defaults), the
// password policy, anti-virus and anti-spam switches and the "services"
// row from version 5; the list's own two below a list; overQuotaThreshold
// everywhere but at an account from version 5; temporary aliases from
// version 6.  At an account and a class from version 5 every seeded
// setting inherits (shown with "[inherited]"; RESET <key> and SHOW ATTR
// <key> work); "SET enablePersonalOrganizer" sets enableWebPersonalOrganizer.
void install_limits(Model &m);

// The value every level inherits for `key` ("" when it has none).
std::string limits_inherited_value(const std::string &key);

} // namespace fake
