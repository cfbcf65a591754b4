/* The usage limits of one level of a domain: its defaults for new accounts
 * (servers of major version 5 and later), an account, an account class or a
 * mailing list.  Each getter opens the level's limits context below its
 * owner and reads the record, which belongs to the caller (limits_destroy);
 * its save and every successful _inherit also leave the owner's context.
 * The accessors are generated from domain/limits.rec into
 * tavrix/limits_rec.h. */
#ifndef TAVRIX_LIMITS_H
#define TAVRIX_LIMITS_H

#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/api.h"
#include "tavrix/domain.h"
#include "tavrix/limits_rec.h"
#include "tavrix/maillist.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* NULL without an entry on servers before major version 5. */
TVX_PHP TVX_API limits *account_default_limits_get(domain *d, session *s);
/* Refused while the account waits to be added. */
TVX_PHP TVX_API limits *account_limits_get(account *a, session *s);
/* Refused while the class waits to be added. */
TVX_PHP TVX_API limits *account_class_limits_get(account_class *c, session *s);
TVX_PHP TVX_API limits *maillist_limits_get(maillist *l, session *s);

TVX_END_DECLS

#endif
