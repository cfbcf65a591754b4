// The quotas record's deviations from the common protocol: where it
// inherits, its mailbox quotas (read after the settings, sent after the
// SETs) and the getters of its owners.
#define TVX_MODULE "quotas"
#include "tavrix/quotas.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "account_classes_impl.h"
#include "account_impl.h"
#include "maillist_impl.h"
#include "mbox_quota_rec_impl.h"
#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "quotas_rec_impl.h"

namespace {

bool under_class(const quotas *q) {
    return (context_chain_kinds(q->head.chain) & (1ull << CONTEXT_ACCOUNT_CLASS)) != 0;
}

// A domain's defaults for new accounts have no mailboxes; a class's are
// not listed.
bool has_mailboxes(const quotas *q) {
    return context_owner_kind(q->head.chain) != CONTEXT_DOMAIN && !under_class(q);
}

int free_entry(void *entry) {
    rec_destroy(&mbox_quota_desc, entry);
    return 0;
}

// A figure of "SHOW MBOXQUOTA": its leading decimal digits, saturating; a
// value that does not begin with a digit leaves the entry's value alone.
void read_figure(mbox_quota *e, int index, const char *value) {
    if (!value || !isdigit(static_cast<unsigned char>(*value)))
        return;
    errno = 0;
    long long n = strtoll(value, nullptr, 10); // LLONG_MAX past the range
    field_ll_set_number(&e->fields[index], n);
}

int read_mailbox(mbox_quota *e, tcp_connection *conn) {
    auto on_pair = [&](const char *key, const char *value, int) {
        if (strcasecmp(key, "messageCount") == 0)
            read_figure(e, MBOX_QUOTA_F_MESSAGE_COUNT, value);
        else if (strcasecmp(key, "messageSize") == 0)
            read_figure(e, MBOX_QUOTA_F_MESSAGE_SIZE, value);
        else {
            ERR_CLI_RESPONSE(key);
            return -1;
        }
        return 0;
    };
    const char *name = field_string_get(&e->fields[MBOX_QUOTA_F_NAME]);
    int r = read_pairs(conn, reply_command("SHOW MBOXQUOTA mboxName \"%s\"\r\n", name), TVX_MODULE, on_pair);
    rec_clear_marks(&mbox_quota_desc, e);
    return r;
}

bool entry_changed(mbox_quota *e) {
    for (int i = 0; i < MBOX_QUOTA_F_COUNT; i++)
        if (field_is_dirty(&e->fields[i]))
            return true;
    return false;
}

context_list *chain_of(account *a) { return account_chain(a); }
context_list *chain_of(account_class *c) { return c ? c->head.chain : nullptr; }
context_list *chain_of(maillist *l) { return maillist_chain(l); }
context_list *chain_of(domain *d) { return domain_chain(d); }

template <typename Owner>
quotas *quotas_below(Owner *owner, session *s, const char *owner_name, tvx_gate gate, bool refuse_while_adding,
                     const char *enter) {
    context_list *chain = tvx_child_getter_chain(owner, chain_of(owner), s, owner_name, gate, refuse_while_adding,
                                                 CONTEXT_QUOTAS, enter, "DONE\r\n");
    return chain ? quotas_load(s, chain) : nullptr;
}

} // namespace

// The mailbox quota list.
int quotas_init(void *record, int) {
    static_cast<quotas *>(record)->mbox_quotas = list_header_init(free_entry);
    return 0;
}

void mbox_quotas_free(void *record) { list_header_destroy(&static_cast<quotas *>(record)->mbox_quotas); }

// "LIST MBOXES", then "SHOW MBOXQUOTA" for each mailbox in list order; the
// first that fails fails the load.
int mbox_quotas_load(void *record, session *s) {
    auto *q = static_cast<quotas *>(record);
    if (!has_mailboxes(q))
        return 0;
    tcp_connection *conn = session_connection_get(s);
    const int major = version_major(s);
    auto on_name = [&](const char *name) {
        auto *e = static_cast<mbox_quota *>(rec_new(&mbox_quota_desc, major));
        if (!e)
            return -1;
        if (field_string_set(&e->fields[MBOX_QUOTA_F_NAME], name) < 0 || list_append(&q->mbox_quotas, e) != 0) {
            free_entry(e);
            return -1;
        }
        return 0;
    };
    if (read_name_list(conn, "LIST MBOXES\r\n", TVX_MODULE, on_name) < 0)
        return -1;
    for (mbox_quota *e : list_values<mbox_quota>(&q->mbox_quotas))
        if (read_mailbox(e, conn) < 0)
            return -1;
    return 0;
}

// Every changed mailbox quota, in list order, with both its figures.
int mbox_quotas_save(void *record, session *s, response_scanner *scanner) {
    auto *q = static_cast<quotas *>(record);
    if (!has_mailboxes(q))
        return 0;
    tcp_connection *conn = session_connection_get(s);
    for (mbox_quota *e : list_values<mbox_quota>(&q->mbox_quotas)) {
        if (!entry_changed(e))
            continue;
        const char *name = field_string_get(&e->fields[MBOX_QUOTA_F_NAME]);
        // The name travels unquoted: a listed name with a blank or a quote
        // could never be sent as the mailbox it names.
        if (!name || !value_fits_word(name)) {
            ERR_ARG("mboxName");
            return -1;
        }
        if (do_command_with_scanner4(scanner, conn, "SET MboxQuota mboxName %s messageCount %lld messageSize %lld\r\n",
                                     name, field_ll_get(&e->fields[MBOX_QUOTA_F_MESSAGE_COUNT]),
                                     field_ll_get(&e->fields[MBOX_QUOTA_F_MESSAGE_SIZE])) < 0)
            return -1;
    }
    return 0;
}

TVX_LIST_ITERATOR(mbox_quota, quotas, "quotas", mbox_quota, &owner->mbox_quotas);

extern "C" {

quotas *account_default_quotas_get(domain *d, session *s) {
    return quotas_below(d, s, "domain", tvx_gate{5, 0}, false, "CONFIG accountDefaultQuotas\r\n");
}

quotas *account_quotas_get(account *a, session *s) {
    return quotas_below(a, s, "account", TVX_NO_GATE, true, "CONFIG QUOTAS\r\n");
}

quotas *account_class_quotas_get(account_class *c, session *s) {
    return quotas_below(c, s, "account_class", TVX_NO_GATE, true, "CONFIG QUOTAS\r\n");
}

quotas *maillist_quotas_get(maillist *l, session *s) {
    return quotas_below(l, s, "maillist", TVX_NO_GATE, false, "CONFIG QUOTAS\r\n");
}

int quotas_save(quotas *q, session *s) {
    if (rec_save(&quotas_desc, q, s) < 0)
        return -1;
    // The commit applied the mailbox quotas too: they are the server's now.
    for (mbox_quota *e : list_values<mbox_quota>(&q->mbox_quotas))
        rec_clear_marks(&mbox_quota_desc, e);
    return 0;
}

mbox_quota *quotas_mbox_quota_get_by_name(quotas *q, const char *name) {
    if (!q)
        ERR_ARG("##type");
    if (!name)
        ERR_ARG("data");
    if (!q || !name)
        return nullptr;
    for (mbox_quota *e : list_values<mbox_quota>(&q->mbox_quotas)) {
        const char *n = field_string_get(&e->fields[MBOX_QUOTA_F_NAME]);
        if (n && strcasecmp(n, name) == 0)
            return e;
    }
    return nullptr;
}

} // extern "C"
