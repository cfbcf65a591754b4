// What the fake CLI's model knows of the user database service with its
// LDAP connectors and of the domain name resolver with its name servers.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands of these contexts and seeds the two
// services, one connector ("corp") and two name servers (priorities 10 and
// 20), each kept when the store already holds it.  State lives in the
// model's settings store:
//   "server/userdb"                          the service's settings
//   "server/userdb/ldapconnector:<name>"     one connector (major version 4
//                                            and later); its ADD context
//                                            lands with the service's
//                                            COMMIT, a committed "SET name"
//                                            moves it, REMOVE acts at once
//   "server/dnr"                             the resolver's settings
//   "server/dnr/nameserver:<priority>"       one name server; its ADD
//                                            context is refused for a
//                                            priority in use, DONE creates
//                                            it, a committed "SET priority"
//                                            moves it, REMOVE acts at once
// Both are service contexts of the model (START SERVICE, STOP SERVICE, and
// RESET back to the defaults).
void install_directory(Model &m);

} // namespace fake
