// The LDAP connectors of the user database service: listed in the
// service's context, each member loaded in its own; additions and removals
// reach the server at once.
#define TVX_MODULE "ldap_connectors"
#include "directory_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "protocol/members.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

struct ldap_connectors {
    context_list *chain; // owned: the service's chain, no node added
    list_header members; // owned connectors, listing order
};

TVX_LIST_ITERATOR(ldap_connector, ldap_connectors, "ldap_connectors", ldap_connector, &owner->members);

namespace {

// Connectors exist from major version 4 on; before, every operation fails
// without an entry (a missing session is named by the version query).
bool connectors_exist(session *s) { return version_major(s) >= 4; }

// The command buffer of an addition.
constexpr int kAddSize = 256;

// "UPDATE ldapConnector name <name>": the name is the fourth word.  The
// connector's commit needs the service's, which follows it.
const rec_members kConnectors{&ldap_connector_desc, CONTEXT_LDAP_CONNECTOR, "UPDATE ldapConnector name %s\r\n",
                              "REMOVE ldapConnector name %s\r\n", 3, LDAP_CONNECTOR_F_NAME, "ldap_connector_error",
                              TVX_MODULE};

ldap_connectors *create_set(context_list *chain) {
    auto *set = static_cast<ldap_connectors *>(calloc(1, sizeof(ldap_connectors)));
    if (!set) {
        ERR_MEMORY(sizeof(ldap_connectors));
        return nullptr;
    }
    set->chain = chain;
    set->members = list_header_init(ldap_connector_free);
    set->members.count = 0;
    tvx_record_born(set, "ldap_connectors");
    return set;
}

} // namespace

extern "C" {

ldap_connectors *userdb_ldap_connectors_get(userdb *record, session *s) {
    if (!record)
        ERR_ARG("userdb");
    if (!s)
        ERR_ARG("session");
    if (!record || !s || !record->head.chain)
        return nullptr;
    if (is_add_context(record->head.chain) == 1) {
        ERR_CLI_ERROR("Operation not supported on object waiting to be added");
        return nullptr;
    }
    context_list *copy = context_list_create_chain(record->head.chain, CONTEXT_NONE, nullptr, nullptr);
    return copy ? ldap_connectors_load(s, copy) : nullptr;
}

ldap_connectors *ldap_connectors_load(session *s, context_list *chain) {
    if (!s || !chain || !connectors_exist(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    ldap_connectors *set = create_set(chain);
    if (!set) {
        context_list_destroy(chain);
        return nullptr;
    }
    // The listing's rows are "name | ldapURI1".
    if (rec_members_load(kConnectors, &set->members, set->chain, s, "LIST ldapConnectors\r\n", 2) < 0) {
        ldap_connectors_destroy(set);
        return nullptr;
    }
    return set;
}

void ldap_connectors_destroy(ldap_connectors *set) {
    if (!set)
        return;
    tvx_record_dead(set);
    list_header_destroy(&set->members);
    context_list_destroy(set->chain);
    free(set);
}

ldap_connector *ldap_connectors_add(ldap_connectors *set, session *s, const char *name, const char *uri) {
    if (!set)
        ERR_ARG("ldap_connectors");
    if (!name)
        ERR_ARG("name");
    if (!uri)
        ERR_ARG("ldapURI");
    if (!set || !name || !uri || !connectors_exist(s))
        return nullptr;
    // Both travel unquoted, the name as the connector's key.
    if (!*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return nullptr;
    }
    if (!*uri || !value_fits_word(uri)) {
        ERR_ARG("ldapURI");
        return nullptr;
    }
    char command[kAddSize];
    int needed = snprintf(command, sizeof command, "ADD ldapConnector name %s ldapURI %s\r\n", name, uri);
    if (needed < 0)
        return nullptr;
    if (needed >= kAddSize) {
        ERR_BUFFER(needed + 1, kAddSize);
        return nullptr;
    }
    return static_cast<ldap_connector *>(rec_members_add(kConnectors, &set->members, set->chain, s, command, name));
}

int ldap_connectors_remove(ldap_connectors *set, session *s, ldap_connector *member) {
    if (!set)
        ERR_ARG("ldap_connectors");
    if (!member)
        ERR_ARG("ldap_connector");
    if (!set || !member || !s || !connectors_exist(s))
        return -1;
    // A connector of another set is neither removed here nor freed.
    if (rec_members_remove(kConnectors, &set->members, set->chain, s, member, "ldap_connector") < 0)
        return -1;
    ldap_connector_free(member);
    return 0;
}

int ldap_connectors_remove_by_name(ldap_connectors *set, session *s, const char *name) {
    if (!set)
        ERR_ARG("ldap_connectors");
    if (!name)
        ERR_ARG("name");
    if (!set || !name)
        return -1;
    ldap_connector *member = ldap_connectors_get_by_name(set, name);
    return member ? ldap_connectors_remove(set, s, member) : -1;
}

ldap_connector *ldap_connectors_get_by_name(ldap_connectors *set, const char *name) {
    if (!set)
        ERR_ARG("ldap_connectors");
    if (!name)
        ERR_ARG("data");
    if (!set || !name)
        return nullptr;
    return static_cast<ldap_connector *>(rec_members_find(kConnectors, &set->members, name));
}

} // extern "C"
