/* Registry information: a read-only snapshot of what the server's registry
 * knows about an account, a mailing list, a group or a folder recipient.
 * The owners' getters open it; the generated registry_information_rec.h
 * declares its getters and registry_information_destroy. */
#ifndef TAVRIX_REGISTRY_INFORMATION_H
#define TAVRIX_REGISTRY_INFORMATION_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/registry_information_rec.h"

TVX_BEGIN_DECLS

/* Sends "SHOW REGISTRYINFORMATION" in the context the chain names (the
 * owner's own) and fills the record; takes the chain over (frees it when
 * the record cannot be made).  NULL without an entry for a missing session
 * or chain. */
TVX_API registry_information *registry_information_load(session *s, context_list *chain);

TVX_END_DECLS

#endif
