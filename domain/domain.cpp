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

constexpr int kAliasAdd = 1;
constexpr int kAliasRemove = 2;

int alias_destroy(void *value) {
    auto *alias = static_cast<domain_alias *>(value);
    if (!alias)
        return -1;
    tvx_record_dead(alias);
    free(alias->name);
    free(alias);
    return 0;
}

domain_alias *alias_create(const char *name) {
    auto *alias = static_cast<domain_alias *>(calloc(1, sizeof(domain_alias)));
    if (!alias) {
        ERR_MEMORY(sizeof(domain_alias));
        return nullptr;
    }
    alias->name = strdup(name);
    if (!alias->name) {
        ERR_MEMORY(strlen(name) + 1);
        free(alias);
        return nullptr;
    }
    tvx_record_born(alias, "domain_alias");
    return alias;
}

// A queued command; a removal frees the alias it owns.
int command_destroy(void *value) {
    return pending_command_free(static_cast<pending_command *>(value), alias_destroy);
}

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
    auto on_name = [&](const char *text) {
        domain_alias *alias = text ? alias_create(text) : nullptr;
        if (!alias || list_append(&d->aliases, alias) != 0) {
            alias_destroy(alias);
            return -1;
        }
        return 0;
    };
    auto on_marker = [](int) { return 0; }; // a title announcing inherited entries: nothing to keep
    return read_name_list(session_connection_get(s), "LIST aliases\r\n", TVX_MODULE, on_name, on_marker);
}

int send_alias_command(response_scanner *scanner, tcp_connection *conn, const pending_command *command) {
    const auto *alias = static_cast<const domain_alias *>(command->item);
    if (!alias || !alias->name || !value_fits_word(alias->name)) {
        ERR_ARG("alias");
        return -1;
    }
    const char *format = command->kind == kAliasAdd ? "ADD alias %s\r\n" : "REMOVE alias %s\r\n";
    return do_command_with_scanner(scanner, conn, format, alias->name);
}

// Sends the queued alias changes in order.  Each command the server
// accepted leaves the queue at once, so that after a refusal the queue holds
// exactly what the server has not taken yet: a later save neither repeats an
// accepted change nor loses a refused one.  0 when the queue was emptied.
int replay_aliases(domain *d, response_scanner *scanner, tcp_connection *conn) {
    list_header *queue = &d->alias_queue;
    while (queue->first) {
        list *node = queue->first;
        if (send_alias_command(scanner, conn, static_cast<pending_command *>(node->value)) != 0)
            return -1;
        list_remove_destroy(queue, node);
    }
    list_header_destroy(queue); // an empty queue counts -1 again
    return 0;
}

// The node of the alias in this domain's list, or NULL.
list *find_alias(domain *d, const domain_alias *alias) {
    list *first = d->aliases.first;
    if (!first)
        return nullptr;
    list *node = first;
    do {
        if (node->value == alias)
            return node;
        node = node->next;
    } while (node && node != first);
    return nullptr;
}

int remove_alias(domain *d, domain_alias *alias) {
    if (!find_alias(d, alias))
        return -1; // not one of this domain's aliases: nothing changes
    // The removal sends the name unquoted: it must stay one word.
    if (!alias->name || !value_fits_word(alias->name)) {
        ERR_ARG("alias");
        return -1;
    }
    if (!tvx_command_fits("REMOVE alias %s\r\n", alias->name))
        return -1;
    return pending_command_remove(&d->aliases, &d->alias_queue, alias, kAliasRemove);
}

} // namespace

// Hooks of the generated record.
int domain_init(void *record, int) {
    auto *d = static_cast<domain *>(record);
    d->aliases = list_header_init(alias_destroy);
    d->alias_queue = list_header_init(command_destroy);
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
        result = replay_aliases(d, scanner, conn);
    responselex_destroy(scanner);
    if (result == 0)
        clear_marks(d);
    result = session_context_finalize(s, chain, result);
    if (result >= 0)
        context_list_trans_update(chain);
    return result < 0 ? -1 : result;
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
    // Sent unquoted by the save: one word, no line end.
    if (!value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (!tvx_command_fits("ADD alias %s\r\n", name))
        return -1;
    domain_alias *alias = alias_create(name);
    if (!alias)
        return -1;
    if (pending_command_add(&d->aliases, &d->alias_queue, alias, kAliasAdd) != 0) {
        alias_destroy(alias);
        return -1;
    }
    return 0;
}

int domain_alias_remove(domain *d, domain_alias *alias) {
    if (!d)
        ERR_ARG("domain");
    if (!alias)
        ERR_ARG("alias");
    if (!d || !alias)
        return -1;
    return remove_alias(d, alias);
}

int domain_alias_remove_by_name(domain *d, const char *name) {
    if (!d)
        ERR_ARG("domain");
    if (!name)
        ERR_ARG("name");
    if (!d || !name)
        return -1;
    list *first = d->aliases.first;
    if (!first)
        return -1;
    list *node = first;
    do {
        auto *alias = static_cast<domain_alias *>(node->value);
        if (alias && alias->name && strcasecmp(alias->name, name) == 0)
            return remove_alias(d, alias);
        node = node->next;
    } while (node && node != first);
    return -1;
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
