// The mailing list record: its opening functions, the hooks of its loader,
// the save, the name rules and the records opened from a list.
#define TVX_MODULE "maillist"
#include "protocol/services_impl.h"
#include "maillist_impl.h"

#include <cstring>

#include "domain_impl.h"
#include "word_setting.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr const char *kUpdateFormat = "UPDATE LIST NAME %s\r\n";

} // namespace

// Hooks of the generated record.
int maillist_init(void *record, int) {
    // Headers and subscribers have separate lists but share queue and removed. The destroy
    // functions of those two therefore work out the entry's type themselves: the queue's from the
    // command kind, the removed list's from the type the entry is alive under.
    auto *l = static_cast<maillist *>(record);
    l->headers = list_header_init(tvx_named_destroy);
    l->users = list_header_init(list_user_destroy);
    l->queue = list_header_init(maillist_command_destroy);
    l->removed = list_header_init(maillist_removed_destroy);
    return 0;
}

void maillist_destroy_extra(void *record) {
    auto *l = static_cast<maillist *>(record);
    // An entry with a queued removal has already left its child list, so destroying users or
    // headers would not reach it; it is freed here, once, with its command.
    list_header_destroy(&l->queue); // frees the entries that removals own
    list_header_destroy(&l->users);
    list_header_destroy(&l->headers);
    list_header_destroy(&l->removed);
}

extern "C" {

maillist *domain_update_maillist(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "maillist_name"}};
    context_list *chain = domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_DOMAIN_OBJECT, kUpdateFormat, values, 1);
    return chain ? maillist_load(s, chain) : nullptr;
}

maillist *domain_add_maillist(domain *d, session *s, const char *name, const char *password, const char *admin_email) {
    // Rows fill the %s marks in order, so name, password and address must stay in this sequence:
    // "news", "pw" and "boss" give ADD LIST NAME news passwd pw adminEmail boss.
    const tvx_child_value values[] = {
        {name, "maillist_name"}, {password, "maillist passw"}, {admin_email, "maillist admin email"}};
    context_list *chain = domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_DOMAIN_OBJECT,
                                             "ADD LIST NAME %s passwd %s adminEmail %s\r\n", values, 3);
    // In an ADD context the subscriber reader returns before sending LIST users, while the header
    // reader has no such test.
    return chain ? maillist_load(s, chain) : nullptr;
}

int maillist_name_set(maillist *l, const char *name) {
    return tvx_word_set(&maillist_desc, l, MAILLIST_F_NAME, name, "name", kUpdateFormat);
}

services *maillist_services_get(maillist *l) {
    // The field is read directly below, so a missing list has to be refused here; the getters that
    // follow pass theirs on through maillist_chain, which accepts NULL.
    if (!l) {
        ERR_ARG("maillist");
        return nullptr;
    }
    return services_lend(l->fields[MAILLIST_F_SERVICES].value.services);
}

webmaildata *maillist_webmaildata_get(maillist *l, session *s) {
    // The false turns off the refusal for a list still waiting to be added. The two commands enter
    // and leave the sub-context.
    context_list *chain = tvx_child_getter_chain(l, maillist_chain(l), s, "maillist", TVX_NO_GATE, false,
                                                 CONTEXT_WEBMAIL_DATA, "CONFIG WEBMAILDATA\r\n", "DONE\r\n");
    return chain ? webmaildata_load(s, chain) : nullptr;
}

registry_information *maillist_registry_information_get(maillist *l, session *s) {
    // No context or commands of its own are named here, unlike the web mail data above.
    context_list *chain = tvx_child_getter_chain(l, maillist_chain(l), s, "maillist", TVX_NO_GATE, false,
                                                 CONTEXT_NONE, nullptr, nullptr);
    return chain ? registry_information_load(s, chain) : nullptr;
}

} // extern "C"
