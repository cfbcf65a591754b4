// What the fake CLI's model knows of accounts and forwarders: opening an
// existing one and adding a new one, default settings, aliases and target
// addresses, the registry information, the contact card and webmail data
// defaults, and the account commands that act at once.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  Alias and address changes take
// effect at once; an added account or forwarder exists once its ADD context
// commits.  A committed rename moves the object, and everything below it,
// under its new name.  "UPLOAD WMFILTER" is not known.  State lives in the model's
// settings store:
//   "domain:<d>/account:<n>"               the account's settings
//   "domain:<d>/account:<n>/aliases"       one item per alias (key = alias)
//   "domain:<d>/account:<n>/contactinfo"   the contact card
//   "domain:<d>/account:<n>/webmaildata"   the webmail data
//   "domain:<d>/forwarder:<n>"             a forwarder's name and switch
//   "domain:<d>/forwarder:<n>/addresses"   one item per target address
void install_account(Model &m);

} // namespace fake
