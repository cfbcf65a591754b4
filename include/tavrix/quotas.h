/* The storage quotas of a level (a domain's defaults for new accounts, an
 * account, an account class, a mailing list, public folders) with the
 * quotas of each mailbox of the level.
 *
 * The settings' accessors, their inheritance functions and the destroy
 * function are generated from the descriptions (domain/quotas.rec,
 * domain/mbox_quota.rec) into the headers included here; the public
 * folders' getter is in tavrix/public_folder.h.  64-bit settings cross as
 * doubles: their setters truncate toward zero and refuse NaN, infinities
 * and values outside the signed 64-bit range. */
#ifndef TAVRIX_QUOTAS_H
#define TAVRIX_QUOTAS_H

#include "tavrix/account_class_rec.h"
#include "tavrix/account_rec.h"
#include "tavrix/api.h"
#include "tavrix/domain.h"
#include "tavrix/maillist.h"
#include "tavrix/mbox_quota_rec.h"
#include "tavrix/quotas_rec.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct mbox_quota_iterator mbox_quota_iterator;

/* Open the quotas below their owner; the record belongs to the caller.  A
 * domain's defaults need major version 5 or later (NULL without an entry
 * before); an account's and a class's are refused while the owner waits to
 * be added. */
TVX_PHP TVX_API quotas *account_default_quotas_get(domain *d, session *s);
TVX_PHP TVX_API quotas *account_quotas_get(account *a, session *s);
TVX_PHP TVX_API quotas *account_class_quotas_get(account_class *c, session *s);
TVX_PHP TVX_API quotas *maillist_quotas_get(maillist *l, session *s);

/* Sends the changed settings, then every changed mailbox quota ("SET
 * MboxQuota"), then DONE and the owner's leave command.  A refused command
 * leaves the CLI in the quotas context with every change still marked. */
TVX_PHP TVX_API int quotas_save(quotas *record, session *s);

/* The level's mailbox quotas: lent by the record. */
TVX_PHP TVX_API mbox_quota *quotas_mbox_quota_get_by_name(quotas *record, const char *name);
TVX_PHP TVX_API mbox_quota_iterator *mbox_quota_iterator_begin(quotas *record);
TVX_PHP TVX_API int mbox_quota_iterator_has_value(mbox_quota_iterator *it);
TVX_PHP TVX_API mbox_quota *mbox_quota_iterator_value(mbox_quota_iterator *it);
TVX_PHP TVX_API int mbox_quota_iterator_next(mbox_quota_iterator *it);
TVX_PHP TVX_API int mbox_quota_iterator_destroy(mbox_quota_iterator *it);

TVX_END_DECLS

#endif
