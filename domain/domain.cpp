// The domain record's deviations: how it is opened, its services set and
// the names of its aliases, and the records opened below it (password
// rules, migration defaults).  Loading, saving and the aliases come from
// its description (domain.rec).
#define TVX_MODULE "domain"
#include "protocol/services_impl.h"
#include "domain_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "protocol/root_impl.h"
#include "protocol/reply_readers.h"
#include "spe_rec_impl.h"
#include "migration_data_rec_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

extern "C" {

domain *session_update_domain(session *s, const char *name) {
    context_list *chain = root_chain_update_domain(s, name);
    return chain ? domain_load(s, chain) : nullptr;
}

services *domain_services_get(domain *d) {
    if (!d) {
        ERR_ARG("domain");
        return nullptr;
    }
    return services_lend(d->fields[DOMAIN_F_SERVICES].value.services);
}

const char *domain_alias_value(domain_alias_iterator *it) {
    domain_alias *alias = domain_alias_iterator_value(it);
    return alias ? alias->name : nullptr;
}

spe *domain_spe_get(domain *d, session *s) {
    context_list *chain = tvx_child_getter_chain(d, domain_chain(d), s, "domain", TVX_NO_GATE, true, CONTEXT_SPE,
                                                 "CONFIG SPE\r\n", "DONE\r\n");
    return chain ? spe_load(s, chain) : nullptr;
}

migration_data *domain_migration_data_get(domain *d, session *s) {
    context_list *chain = tvx_child_getter_chain(d, domain_chain(d), s, "domain", TVX_NO_GATE, true,
                                                 CONTEXT_MIGRATION_DATA, "CONFIG MIGRATIONDATA\r\n", "DONE\r\n");
    return chain ? migration_data_load(s, chain) : nullptr;
}

} // extern "C"
