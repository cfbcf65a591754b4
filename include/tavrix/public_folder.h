/* The public folders of a domain or of an account: the folder's name and
 * its mailboxes, with the mailbox changes waiting for the save.
 *
 * The accessors, the mailbox list's functions and iterators and the destroy
 * function are generated from the description (domain/public_folders.rec)
 * into the header included here. */
#ifndef TAVRIX_PUBLIC_FOLDER_H
#define TAVRIX_PUBLIC_FOLDER_H

#include "tavrix/account_rec.h"
#include "tavrix/api.h"
#include "tavrix/domain.h"
#include "tavrix/public_folders_rec.h"
#include "tavrix/quotas_rec.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* Open the public folders below their owner ("CONFIG PUBLIC-FOLDER" under a
 * domain, "CONFIG PUBLIC-FOLDERS" under an account, left with COMMIT);
 * refused while the owner waits to be added.  The record belongs to the
 * caller. */
TVX_PHP TVX_API public_folders *domain_public_folders_get(domain *d, session *s);
TVX_API public_folders *account_public_folders_get(account *a, session *s);
/* Sends nothing (0) unless the name changed, a mailbox change waits or the
 * folder's quotas were opened; otherwise the name, then the waiting mailbox
 * changes in order (each accepted one leaves the queue), then COMMIT, or
 * BACK after a refusal, which keeps what was not accepted for the next save. */
TVX_PHP TVX_API int public_folders_save(public_folders *record, session *s);
/* The quotas of the folder ("CONFIG QUOTAS", left with DONE and the folder's
 * COMMIT); the folder's next save commits it.  The record belongs to the
 * caller. */
TVX_PHP TVX_API quotas *public_folders_quotas_get(public_folders *record, session *s);

TVX_END_DECLS

#endif
