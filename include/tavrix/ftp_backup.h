/* The FTP backup service: its record (settings generated from
 * server/ftp_backup.rec into ftp_backup_rec.h), its entry points on the
 * server record, its listeners and access control, and the backup commands,
 * which act on the server at once in the service's context.
 *
 * Every text of a backup command travels in double quotes on one command
 * line and must hold no CR, LF or double quote; an optional text that is
 * NULL (or, for the mount command, empty) is left out. */
#ifndef TAVRIX_FTP_BACKUP_H
#define TAVRIX_FTP_BACKUP_H

#include "tavrix/api.h"
#include "tavrix/ftp_backup_rec.h"
#include "tavrix/listener.h"
#include "tavrix/server.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* "CONFIG FTP-BACKUP" below the server, left with COMMIT; the caller owns
 * the record. */
TVX_PHP TVX_API ftp_backup *server_config_ftp_backup(server *record, session *s);
TVX_PHP TVX_API int server_start_ftp_backup_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_ftp_backup_service(server *record, session *s);

/* The service's access control (major version 5 and later, else NULL). */
TVX_API access_control *ftp_backup_get_access_control(ftp_backup *record, session *s);
/* The service's TCP listeners; the caller owns the collection. */
TVX_PHP TVX_API listeners *ftp_backup_listeners_get(ftp_backup *record, session *s);

/* FILESYSTEM unmount "<mount point>". */
TVX_PHP TVX_API int filesystem_unmount(ftp_backup *record, session *s, const char *mount_point);
/* REMOVE BACKUP "<label>" [from domain "<domain>"] (the domain form for any
 * domain text, the empty one included). */
TVX_PHP TVX_API int ftp_backup_remove_backup(ftp_backup *record, session *s, const char *label, const char *domain);
/* PURGE BACKUPS [from domain "<domain>"]; without a domain every backup. */
TVX_PHP TVX_API int ftp_backup_purge_backups(ftp_backup *record, session *s, const char *domain);
/* FILESYSTEM mount "<mount point>" [since "..."] [backupLabel "..."]
 * [noremoved] [domain "..."] [object "..." [folder "..."] | publicFolder
 * "..."]; an object or folder needs a domain. */
TVX_PHP TVX_API int ftp_backup_filesystem_mount(ftp_backup *record, session *s, const char *mount_point, const char *since, const char *backup_label, int no_removed, const char *domain, const char *object, const char *folder);

TVX_END_DECLS

#endif
