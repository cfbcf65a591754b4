// What the fake CLI's model knows of the web services: webmail, web
// administration and the webmail proxy, with their URL redirects and (not
// the web administration) host-name resolvers.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands of these contexts and seeds the three
// services with their defaults and items, each kept when the store already
// holds it.  State lives in the model's settings store:
//   "server/webmail", "server/webadmin", "server/webmail-proxy"
//                                     the services' settings
//   "<service>/urlredirects"          the redirects: key the address, value
//                                     "<host> <port>"; listed as a table,
//                                     ADD refused for an address in use
//                                     (without regard to case), REMOVE and
//                                     UPDATE for an unknown one; all act at
//                                     once
//   "<service>/hostnameresolvers"     the resolvers: key the host (case
//                                     counts), value the domain; as above
//   "server/webmail-proxy/mappingdata", ".../connectiondata"
//                                     the proxy's mapping and connection
//                                     data, as the mail proxies have them
//                                     (seed_mapping_data, model_mail.h)
// The three are service contexts of the model (START SERVICE, STOP SERVICE,
// and RESET back to the default settings; RESET leaves the items alone).
void install_web(Model &m);

} // namespace fake
