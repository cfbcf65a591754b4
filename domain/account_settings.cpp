// The settings records that accounts, account classes and a domain's
// defaults for new accounts share: their getters.
#define TVX_MODULE "account_class"
#include "account_classes_impl.h"

#include "account_rec_impl.h"
#include "send_recv_restrictions_rec_impl.h"
#include "webmailadvertising_rec_impl.h"

namespace {

// Gives null for a missing owner, so the getters can pass owner and chain together without testing
// the owner first.
context_list *class_chain(account_class *c) { return c ? c->head.chain : nullptr; }
context_list *account_chain_of(account *a) { return a ? a->head.chain : nullptr; }

// The three levels open both records the same way: below their owner, with
// their own enter command, left with DONE.
send_recv_restrictions *restrictions_below(const void *owner, context_list *chain, session *s, const char *owner_name,
                                           const char *enter) {
    // The false argument lets restrictions be opened at all three levels even while the owner is
    // being added. owner_name is the name given for the owner in that call.
    context_list *own = tvx_child_getter_chain(owner, chain, s, owner_name, TVX_NO_GATE, false,
                                               CONTEXT_SEND_RECV_RESTRICTIONS, enter, "DONE\r\n");
    return own ? send_recv_restrictions_load(s, own) : nullptr;
}

// Works like restrictions_below, except that the caller decides whether an owner still being added
// is refused.
webmailadvertising *advertising_below(const void *owner, context_list *chain, session *s, const char *owner_name,
                                      bool refuse_while_adding, const char *enter) {
    context_list *own = tvx_child_getter_chain(owner, chain, s, owner_name, TVX_NO_GATE, refuse_while_adding,
                                               CONTEXT_WEBMAIL_ADVERTISING, enter, "DONE\r\n");
    return own ? webmailadvertising_load(s, own) : nullptr;
}

// Accounts and classes share this enter command because the context it is sent in already selects
// the owner. The domain getters use commands of their own for the account defaults.
constexpr const char *kRestrictions = "CONFIG SendRecvRestrictions\r\n";
constexpr const char *kAdvertising = "CONFIG WEBMAILADVERTISING\r\n";

} // namespace

extern "C" {

// Opens the defaults for new accounts, which sit directly below the domain and not below an
// account.
send_recv_restrictions *domain_account_send_recv_restrictions(domain *d, session *s) {
    return restrictions_below(d, domain_chain(d), s, "domain", "CONFIG accountDefaultSendRecvRestrictions\r\n");
}

send_recv_restrictions *account_send_recv_restrictions(account *a, session *s) {
    return restrictions_below(a, account_chain_of(a), s, "account", kRestrictions);
}

send_recv_restrictions *account_class_send_recv_restrictions(account_class *c, session *s) {
    return restrictions_below(c, class_chain(c), s, "account_class", kRestrictions);
}

// Returns the record's own chain, not a new one, so it stays tied to the record.
context_list *send_recv_restrictions_context_get(send_recv_restrictions *r) {
    if (!r) {
        ERR_ARG("sr");
        return nullptr;
    }
    return r->head.chain;
}

// Passes true: an account must exist on the server before its advertising can be opened.
webmailadvertising *account_webmailadvertising_get(account *a, session *s) {
    return advertising_below(a, account_chain_of(a), s, "account", true, kAdvertising);
}

// The defaults belong to the domain, so this is the one advertising getter that passes false.
webmailadvertising *account_default_webmailadvertising_get(domain *d, session *s) {
    return advertising_below(d, domain_chain(d), s, "domain", false, "CONFIG accountDefaultWebmailAdvertising\r\n");
}

// Follows the account's rule, so a class that is still being added is refused as well.
webmailadvertising *account_class_webmailadvertising_get(account_class *c, session *s) {
    return advertising_below(c, class_chain(c), s, "account_class", true, kAdvertising);
}

} // extern "C"
