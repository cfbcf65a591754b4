// The public folders of a domain or of an account: their getters and their
// save, which sends nothing until something waits to be sent.
#define TVX_MODULE "public_folder"
#include "tavrix/public_folder.h"

#include "account_impl.h"
#include "domain_impl.h"
#include "public_folders_rec_impl.h"
#include "quotas_rec_impl.h"

namespace {

public_folders *folders_below(const void *owner, context_list *chain, session *s, const char *owner_name,
                              const char *enter) {
    context_list *own = tvx_child_getter_chain(owner, chain, s, owner_name, TVX_NO_GATE, true,
                                               CONTEXT_PUBLIC_FOLDERS, enter, "COMMIT\r\n");
    return own ? public_folders_load(s, own) : nullptr;
}

// Something waits to be sent: a new name, a mailbox change the server has
// not accepted yet, or quotas opened below the folder.
bool modified(public_folders *p) {
    return field_is_dirty(&p->fields[PUBLIC_FOLDERS_F_NAME]) || p->mboxes_queue.first || p->quotas_opened;
}

} // namespace

extern "C" {

public_folders *domain_public_folders_get(domain *d, session *s) {
    return folders_below(d, domain_chain(d), s, "domain", "CONFIG PUBLIC-FOLDER\r\n");
}

public_folders *account_public_folders_get(account *a, session *s) {
    return folders_below(a, account_chain(a), s, "account", "CONFIG PUBLIC-FOLDERS\r\n");
}

int public_folders_save(public_folders *p, session *s) {
    if (!p)
        ERR_ARG("public_folders");
    if (!s)
        ERR_ARG("session");
    if (!p || !s)
        return -1;
    if (!modified(p))
        return 0;
    // The name goes with every save that sends anything; one the server never
    // showed is not sent, so that the folder keeps the name it has.
    field *name = &p->fields[PUBLIC_FOLDERS_F_NAME];
    if (field_string_get(name))
        field_set_is_dirty(name);
    if (rec_save(&public_folders_desc, p, s) < 0)
        return -1;
    p->quotas_opened = 0;
    return 0;
}

quotas *public_folders_quotas_get(public_folders *p, session *s) {
    context_list *chain = tvx_child_getter_chain(p, p ? p->head.chain : nullptr, s, "public_folders", TVX_NO_GATE,
                                                 false, CONTEXT_QUOTAS, "CONFIG QUOTAS\r\n", "DONE\r\n");
    if (!chain)
        return nullptr;
    // Saving the quotas commits the folder too; its own save does the same.
    p->quotas_opened = 1;
    return quotas_load(s, chain);
}

} // extern "C"
