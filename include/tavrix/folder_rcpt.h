/* Folder recipients of a domain: a recipient name tied to a mail folder.
 *
 * A script opens an existing one with domain_update_folder_rcpt or starts a
 * new one with domain_add_folder_rcpt, changes its settings and sends them
 * with folder_rcpt_save, which commits its context.  The generated header
 * folder_rcpt_rec.h declares the other accessors and the loader. */
#ifndef TAVRIX_FOLDER_RCPT_H
#define TAVRIX_FOLDER_RCPT_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain.h"
#include "tavrix/registry_information.h"
#include "tavrix/session.h"
#include "tavrix/folder_rcpt_rec.h"

TVX_BEGIN_DECLS

/* The name travels unquoted: it must be one word. */
TVX_PHP TVX_API folder_rcpt *domain_update_folder_rcpt(domain *d, session *s, const char *name);
TVX_PHP TVX_API folder_rcpt *domain_add_folder_rcpt(domain *d, session *s, const char *name);

/* Once committed, the name enters the context as one word. */
TVX_PHP TVX_API int folder_rcpt_name_set(folder_rcpt *r, const char *name);

TVX_PHP TVX_API registry_information *folder_rcpt_registry_information_get(folder_rcpt *r, session *s);

TVX_END_DECLS

#endif
