// What the fake CLI's model knows of a domain's registration: the blocks
// that SHOW answers in the CREATE DOMAIN, CREATE SUBDOMAIN and EDIT DOMAIN
// contexts, the message storage locations and the registry information of
// a domain.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above.  A block shows the values of the
// enter command under the settings committed for the domain (SETs of single
// quoted values shown without their quotes); "ADD MessagesLocation" and
// "REMOVE MessagesLocation" act at once.  State lives in the model's
// settings store:
//   "registration:<name>"              the committed SETs
//   "registration:<name>/locations"    one item per message storage location
// A domain's registry information is "SHOW REGISTRYINFORMATION" in
// "domain:<name>".
void install_registration(Model &m);

} // namespace fake
