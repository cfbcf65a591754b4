/* Maintenance of a loaded domain: each function sends one command in the
 * domain's context at once and leaves the CLI there.  Compacting and
 * upgrading its storages, synchronising its contacts, resetting its LDAP
 * synchronisation, purging folders, repairing accounts and migrating
 * mailboxes from a remote server.
 *
 * The storage identifiers, folders and account names travel unquoted: each
 * must be one word (no blank, tab, quote or line end).  The commands with a
 * forced flag append " forced" when it is non-zero. */
#ifndef TAVRIX_MAINTENANCE_H
#define TAVRIX_MAINTENANCE_H

#include "tavrix/api.h"
#include "tavrix/migration.h"
#include "tavrix/session.h"
#include "tavrix/storages.h"

TVX_BEGIN_DECLS

typedef struct domain domain;
typedef struct repaired_account repaired_account;

/* 0 when the server accepted the command, else -1 (its text through
 * session_lasterr). */
TVX_PHP TVX_API int compact_all_storages(domain *d, session *s, int forced);
TVX_PHP TVX_API int compact_storage(domain_storage *storage, domain *d, session *s, int forced);
TVX_PHP TVX_API int compact_storage_by_usid(const char *usid, domain *d, session *s, int forced);
TVX_PHP TVX_API int domain_storage_upgrade(domain *d, session *s, int forced);
TVX_PHP TVX_API int domain_sync_contacts(domain *d, session *s);
TVX_PHP TVX_API int domain_reset_ldapsynchronization(domain *d, session *s);
/* `more`, when not NULL, follows the folders after one blank. */
TVX_PHP TVX_API int domain_purge_account_folders(domain *d, session *s, const char *folders, const char *more);
TVX_PHP TVX_API int domain_purge_public_folders(domain *d, session *s, const char *folders, const char *more);

/* Repairs the accounts the name selects; the result names the last account
 * the server's report lists as repaired (NULL when none) and belongs to the
 * caller. */
TVX_PHP TVX_API repaired_account *domain_repair_account(const char *account_name, domain *d, session *s);
/* The name (lent), NULL for none or a missing record (no entry). */
TVX_PHP TVX_API const char *repaired_account_name_get(repaired_account *r);
/* 0, or -1 for a missing record (no entry). */
TVX_PHP TVX_API int repaired_account_destroy(repaired_account *r);

/* A migration request in the domain's context (servers of major version 5
 * and later; older ones record an entry and get NULL).  Nothing is sent. */
TVX_PHP TVX_API migration *domain_migration_get(session *s, domain *d);
/* Starts the request in the domain's context, the older servers' form
 * (domain_migration). */
TVX_PHP TVX_API int domain_migrate(migration *m, domain *d, session *s);

TVX_END_DECLS

#endif
