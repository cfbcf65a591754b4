// What the fake CLI's model knows of the TCP listeners of the services,
// their SSL control, the services' access control and the IP allow and
// deny rules of both.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands of these contexts and seeds two listeners
// of POP3 and IMAP and one of the CLI service (kept when the store already
// holds them).  State lives in the model's settings store:
//   "server/<svc>/listener:<address>"        one listener (any service
//                                            directly below the server);
//                                            ADD creates it on COMMIT, a
//                                            committed "SET address" moves it
//   ".../listener:<address>/sslcontrol"      its SSL control, committed with
//                                            the listener
//   "server/<svc>/access-control"            the service's limits (version 5
//                                            and later), committed with the
//                                            service
//   "<owner>/allowrule:<range>"              an allow rule of a listener or
//                                            an access control, a context of
//                                            its own ("DONE" commits it)
//   "<owner>/denyrule:<range>"               a deny rule; ADD, UPDATE and
//                                            REMOVE DenyRule act at once
// Ranges are "start-end" or "network/netmask"; listings show them with the
// separator as a cell of its own ("10.0.0.1 - 10.0.0.9 | yes | 500").
void install_listeners(Model &m);

} // namespace fake
