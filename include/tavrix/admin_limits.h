/* The limits on what the administrators of one domain may do in it.
 *
 * The record is opened below a domain (servers of major version 5 and
 * later) and read with its two lists, the message storage locations that
 * subdomains may use and the reserved recipients.  Its settings and the
 * queued list changes (generated from admin/admin_limits.rec into
 * tavrix/admin_limits_rec.h) go to the server with admin_limits_save; the
 * functions below change a list on the server at once instead. */
#ifndef TAVRIX_ADMIN_LIMITS_H
#define TAVRIX_ADMIN_LIMITS_H

#include "tavrix/admin_limits_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/services.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* A new empty record (the version is not used); NULL when memory runs out. */
TVX_API admin_limits *admin_limits_create(int major);
/* The domain's limits, owned by the caller; NULL on failure and, without an
 * entry, on a server older than major version 5. */
TVX_PHP TVX_API admin_limits *admin_limits_get(domain *d, session *s);
/* The services the administrators may enable, lent by the record. */
TVX_PHP TVX_API services *admin_limits_available_services_get(admin_limits *record);

/* Add or remove a list entry on the server at once (the value travels in
 * single quotes: a CR, LF or single quote is refused and nothing is sent).
 * The record's list follows only when the server accepted the command; a
 * removal takes out the entry of exactly that text, which stays valid
 * until the record is destroyed.  The CLI stays in the limits context.
 * 0, or -1. */
TVX_PHP TVX_API int admin_limits_subdomain_message_storage_location_add(admin_limits *al, session *s, const char *path);
TVX_PHP TVX_API int admin_limits_subdomain_message_storage_location_remove(admin_limits *al, session *s, const char *path);
TVX_PHP TVX_API int admin_limits_reserved_rcpt_add(admin_limits *al, session *s, const char *rcpt);
TVX_PHP TVX_API int admin_limits_reserved_rcpt_remove(admin_limits *al, session *s, const char *rcpt);

TVX_END_DECLS

#endif
