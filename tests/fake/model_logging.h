// What the fake CLI's model knows of the logging service with its rules,
// the reporting service with its SNMP trap destinations, and the UDP
// listeners of both.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands of these contexts and seeds both
// services, three log rules (priorities 10, 20 and the default rule 1000),
// one trap destination ("192.0.2.162") and one UDP listener per service,
// each kept when the store already holds it.  Install it after
// install_listeners (its UDP listener contexts take precedence there).
// State lives in the model's settings store:
//   "server/log"                        the logging service's settings
//   "server/log/rule:<priority>"        one rule, the default rule 1000
//                                       among them ("SHOW RULE priority
//                                       1000" in the service's context);
//                                       its ADD context is refused for a
//                                       priority in use, DONE creates it,
//                                       a committed "SET priority" moves
//                                       it, "REMOVE RULE" acts at once
//   "server/report"                     the reporting service's settings
//   "server/report/trapdestinations"    the destinations, as keys; ADD and
//                                       REMOVE act at once
//   "server/<log|report>/listener:<a>"  one UDP listener (enable, address)
// Both services are service contexts of the model (START SERVICE, STOP
// SERVICE, and RESET back to the defaults).
void install_logging(Model &m);

} // namespace fake
