// What the fake CLI's model knows of a domain's administrator limits: the
// "CONFIG adminLimits" context below a domain (unknown before version 5),
// its default settings, and its two lists, the message storage locations
// of subdomains and the reserved recipients, listed and changed at once by
// ADD and REMOVE with the value either as one word or in single quotes.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  State lives in the model's
// settings store:
//   "domain:<d>/adminlimits"            the settings
//   "domain:<d>/adminlimits/locations"  one item per location (key = path)
//   "domain:<d>/adminlimits/rcpts"      one item per reserved recipient
void install_admin_limits(Model &m);

} // namespace fake
