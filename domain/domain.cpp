// The domain record: its settings, its aliases with the queue of alias
// changes not sent yet, and the records opened below it (password rules,
// migration defaults).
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

namespace {

const tvx_named_list kAliases{TVX_MODULE, "domain_alias", "ADD alias %s\r\n", "REMOVE alias %s\r\n", "alias"};

field *fields_of(domain *d) { return d->fields; }

void clear_marks(domain *d) {
    for (int i = 0; i < DOMAIN_F_COUNT; i++)
        field_reset_is_dirty(&d->fields[i]);
}

// The setting of a SHOW key, compared without regard to case; disabled
// settings carry their key and take part (their field_set refuses).
int find_key(domain *d, const char *key) {
    for (int i = 0; i < DOMAIN_F_COUNT; i++) {
        const char *k = d->fields[i].key;
        if (k && strcasecmp(k, key) == 0)
            return i;
    }
    return -1;
}

// Reads the SHOW reply into the settings: 0, or -1 (the permission mark is
// set when the server refused for lack of permission).
int read_settings(domain *d, session *s) {
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, d->head.chain) != 0)
        return -1;
    field *f = fields_of(d);
    auto on_pair = [&](const char *key, const char *value, int) {
        int i = find_key(d, key);
        if (i < 0) {
            ERR_CLI_RESPONSE(key);
            return -1;
        }
        if (i != DOMAIN_F_SERVICES)
            return field_set(&f[i], value);
        services *set = init_services_value(value);
        if (!set)
            return -1;
        domain_make_disable(set);
        field_destroy_services(&f[i]);
        f[i].value.services = set;
        return 0;
    };
    // A domain's settings are never inherited: a marker is out of place.
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    auto on_error = [&](const char *text) {
        if (text && strstr(text, "Permission"))
            d->permission_denied = 1;
    };
    return read_pairs(conn, "SHOW\r\n", TVX_MODULE, on_pair, on_marker, on_error);
}

// Reads "LIST aliases" into the alias list: 0 or -1.
int read_aliases(domain *d, session *s) {
    auto on_name = [&](const char *text) { return tvx_named_append(kAliases, &d->aliases, text, sizeof(domain_alias)); };
    auto on_marker = [](int) { return 0; }; // a title announcing inherited entries: nothing to keep
    return read_name_list(session_connection_get(s), "LIST aliases\r\n", TVX_MODULE, on_name, on_marker);
}

} // namespace

// Hooks of the generated record.
int domain_init(void *record, int) {
    auto *d = static_cast<domain *>(record);
    d->aliases = list_header_init(tvx_named_destroy);
    d->alias_queue = list_header_init(tvx_named_command_destroy);
    return 0;
}

void domain_destroy_extra(void *record) {
    auto *d = static_cast<domain *>(record);
    list_header_destroy(&d->alias_queue);
    list_header_destroy(&d->aliases);
}

TVX_LIST_ITERATOR(domain_alias, domain, "domain", domain_alias, &owner->aliases);
TVX_LIST_ITERATOR(domain_alias_command, domain, "domain", pending_command, &owner->alias_queue);

extern "C" {

domain *session_update_domain(session *s, const char *name) {
    context_list *chain = root_chain_update_domain(s, name);
    return chain ? domain_load(s, chain) : nullptr;
}

domain *domain_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    auto *d = static_cast<domain *>(rec_new(&domain_desc, version_major(s)));
    if (!d) {
        context_list_destroy(chain);
        return nullptr;
    }
    d->head.chain = chain;
    int status = session_is_open(s) ? read_settings(d, s) : -1;
    if (status == 0)
        status = read_aliases(d, s);
    if (status < 0 && !d->permission_denied) {
        domain_destroy(d);
        return nullptr;
    }
    clear_marks(d);
    return d;
}

int domain_save(domain *d, session *s) {
    if (!d)
        ERR_ARG("domain");
    if (!s)
        ERR_ARG("session");
    if (!d || !s)
        return -1;
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return -1;
    }
    context_list *chain = d->head.chain;
    if (session_context_ensure(s, chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int result = 0;
    for (int i = 0; i < DOMAIN_F_COUNT && result == 0; i++) {
        field *f = &d->fields[i];
        // No set was shown (a refused SHOW, an older server): nothing to send.
        if (field_is_services(f) && !f->value.services)
            continue;
        result = field_save(scanner, conn, f);
    }
    if (result == 0)
        result = tvx_named_replay(kAliases, &d->alias_queue, scanner, conn);
    responselex_destroy(scanner);
    int final_result = session_context_finalize(s, chain, result);
    if (result < 0 || final_result < 0)
        return -1;
    clear_marks(d); // the commit applied the SETs
    context_list_trans_update(chain);
    return final_result;
}

void domain_destroy(domain *d) { rec_destroy(&domain_desc, d); }

services *domain_services_get(domain *d) {
    if (!d) {
        ERR_ARG("domain");
        return nullptr;
    }
    return services_lend(d->fields[DOMAIN_F_SERVICES].value.services);
}

int domain_alias_add(domain *d, const char *name) {
    if (!d)
        ERR_ARG("domain");
    if (!name)
        ERR_ARG("name");
    if (!d || !name)
        return -1;
    return tvx_named_add(kAliases, &d->aliases, &d->alias_queue, name, sizeof(domain_alias), "name");
}

int domain_alias_remove(domain *d, domain_alias *alias) {
    if (!d)
        ERR_ARG("domain");
    if (!alias)
        ERR_ARG("alias");
    if (!d || !alias)
        return -1;
    return tvx_named_remove(kAliases, &d->aliases, &d->alias_queue, alias);
}

int domain_alias_remove_by_name(domain *d, const char *name) {
    if (!d)
        ERR_ARG("domain");
    if (!name)
        ERR_ARG("name");
    if (!d || !name)
        return -1;
    tvx_named *alias = tvx_named_find(&d->aliases, name);
    return alias ? tvx_named_remove(kAliases, &d->aliases, &d->alias_queue, alias) : -1;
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
