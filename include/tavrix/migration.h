/* Mailbox migration: a request to the server to migrate the mail of an
 * account on a remote IMAP server into a local account, started with one
 * MIGRATE command whose progress lines the library reads to the end.
 *
 * session_imap_migration_get opens a request in the server's migration
 * context; domain_migration_get (tavrix/maintenance.h) one in a domain's
 * context.  The script sets the local account, the remote host, port, user
 * and password (each one word: they travel unquoted), the three switches
 * and, on servers of major version 6 and later, folders to leave out; then
 * migration_migrate (major version 5 and later) or domain_migrate starts
 * it.  The values stay set, so one request can start several migrations.
 * The setters and getters are generated into migration_rec.h; a password
 * never reaches an error entry. */
#ifndef TAVRIX_MIGRATION_H
#define TAVRIX_MIGRATION_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/migration_rec.h"

TVX_BEGIN_DECLS

/* No version gate; the request belongs to the caller. */
TVX_PHP TVX_API migration *session_imap_migration_get(session *s);
/* Takes the chain over (freed at once on failure); sends nothing. */
TVX_API migration *migration_load(session *s, context_list *chain);
/* Appends a folder to leave out (servers of major version 6 and later, at
 * most 256 folders); -1 without an entry otherwise. */
TVX_PHP TVX_API int migration_set_ignored_folder(migration *m, const char *name);
/* Sends the MIGRATE command in the request's context and reads its reply;
 * refused without traffic unless the account, host, port, user and
 * password were set.  The CLI stays in the context. */
TVX_PHP TVX_API int migration_migrate(migration *m, session *s);
/* The same in the chain given (a domain's; it stays the caller's), the
 * older servers' form: the domain must have been set too, and no folder is
 * left out. */
TVX_API int domain_migration(migration *m, context_list *chain, session *s);

TVX_END_DECLS

#endif
