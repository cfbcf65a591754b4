// The getters that open the limits of a domain's defaults for new accounts,
// of an account, of an account class and of a mailing list.  The record
// itself is generated from limits.rec.
#define TVX_MODULE "limits"
#include "limits_rec_impl.h"

#include "account_classes_impl.h"
#include "account_impl.h"
#include "domain_impl.h"
#include "maillist_impl.h"
#include "tavrix/limits.h"

namespace {

constexpr const char *kLimits = "CONFIG LIMITS\r\n";

limits *limits_below(const void *owner, context_list *chain, session *s, const char *owner_name, tvx_gate gate,
                     bool refuse_while_adding, const char *enter) {
    context_list *own =
        tvx_child_getter_chain(owner, chain, s, owner_name, gate, refuse_while_adding, CONTEXT_LIMITS, enter, "DONE\r\n");
    return own ? limits_load(s, own) : nullptr;
}

} // namespace

extern "C" {

limits *account_default_limits_get(domain *d, session *s) {
    return limits_below(d, domain_chain(d), s, "domain", tvx_gate{5, 0}, false, "CONFIG accountDefaultLimits\r\n");
}

limits *account_limits_get(account *a, session *s) {
    return limits_below(a, account_chain(a), s, "account", TVX_NO_GATE, true, kLimits);
}

limits *account_class_limits_get(account_class *c, session *s) {
    return limits_below(c, c ? c->head.chain : nullptr, s, "account_class", TVX_NO_GATE, true, kLimits);
}

limits *maillist_limits_get(maillist *l, session *s) {
    return limits_below(l, maillist_chain(l), s, "maillist", TVX_NO_GATE, false, kLimits);
}

} // extern "C"
