// What the fake CLI's model knows of the server context: its settings, the
// POP3, IMAP and CLI services (settings, RESET, START and STOP SERVICE),
// the user maps and the configuration text.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model the commands above and seeds default settings (kept
// when a context already holds some).  State lives in the model's settings
// store:
//   "server"                     the server's settings
//   "server/pop3", "server/imap", "server/cli"
//   "server/usermap:<name>"      one user map, created by its ADD context
//                                once the server context commits, removed
//                                at once by "REMOVE Usermap name <name>"
// "SHOW config" lists every setting stored under "server", one line each.
void install_server(Model &m);

} // namespace fake
