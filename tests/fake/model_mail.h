// What the fake CLI's model knows of the mail services: SMTP incoming with
// its mapping data, the POP3 and IMAP proxies with their mapping and
// connection data, processing, remote POP, SMTP outgoing and mobility.
#pragma once

#include "fake/model.h"

namespace fake {

// Seeds the services' settings (kept when a context already holds some)
// and makes each a service context of the model (START/STOP SERVICE, RESET
// to the defaults); mobility is a plain context.  State lives in the
// model's settings store:
//   "server/smtp-incoming", "server/smtp-incoming/mappingdata"
//   "server/pop3-proxy", "server/imap-proxy", each with "/mappingdata"
//                          and "/connectiondata" (committed with the proxy)
//   "server/processing", "server/rpop", "server/smtp-outgoing"
//   "server/mobility"
// logType, logHost and userdbConnectorType of SMTP incoming and the
// logType and logHost of remote POP and SMTP outgoing are shown unquoted,
// an empty one as "logHost =".
void install_mail(Model &m);

// The default mapping data and connection data of a proxy context at
// `owner` (e.g. "server/webmail-proxy"), kept when already seeded.
void seed_mapping_data(Model &m, const std::string &owner);
void seed_connection_data(Model &m, const std::string &owner);

} // namespace fake
