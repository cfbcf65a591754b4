// What the fake CLI's model knows of the FTP backup service.
#pragma once

#include "fake/model.h"

namespace fake {

// Teaches the model "CONFIG FTP-BACKUP" below the server (a service context
// of the model: settings seeded once, START/STOP SERVICE, RESET to the
// defaults) and the backup commands
// of that context.  State lives in the model's settings store:
//   "server/ftp-backup"        the service's settings
//   "ftp-backup-store:<label>" one backup; its setting "domain" names the
//                              domain it belongs to ("" for the server's)
//   "ftp-mount:<point>"        one mounted file system; its setting
//                              "options" holds the rest of the mount command
// REMOVE BACKUP refuses an unknown label, or a domain the backup does not
// belong to; PURGE BACKUPS removes every backup, or a domain's; a mount
// point can be mounted once and unmounted once.
void install_ftp_backup(Model &m);
void add_backup(Model &m, const std::string &label, const std::string &domain);

} // namespace fake
