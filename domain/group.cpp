// The group record (servers of major version 5 and later): settings read
// with SHOW, member addresses with LIST addresses; the save sends every
// setting and commits, then enters the group under its current name for the
// queued member changes.
#define TVX_MODULE "group"
#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/group.h"
#include "group_rec_impl.h"

#include <cstring>

#include "domain_impl.h"
#include "protocol/named_list.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "word_setting.h"

struct group_address : tvx_named {};

namespace {

constexpr tvx_gate kSinceVersion5{5, 0};
constexpr const char *kUpdateFormat = "UPDATE GROUP NAME %s\r\n";
constexpr const char *kNameFormat = "SET name %s\r\n";

// A removed address stays readable, in no list, until the group's destroy.
const tvx_named_list kAddresses{TVX_MODULE, "group_address", "ADD ADDRESS %s\r\n", "REMOVE ADDRESS %s\r\n",
                                "address", true};

// One setting of the save, sent unquoted whether it changed or not; a
// string the server never showed is not sent.
struct Sent {
    int index;
    const char *format;
};
constexpr Sent kSettings[] = {
    {GROUP_F_ENABLED, "SET enable %s\r\n"},
    {GROUP_F_PUBLISH_CONTACT_INFO, "SET publishContactInfo %s\r\n"},
    {GROUP_F_DISTRIBUTE_EMAIL_TO, "SET distributeEmailTo %s\r\n"},
    {GROUP_F_MEMBERS_SEND_EMAIL_AS_GROUP, "SET membersSendMailAsGroup %s\r\n"},
    {GROUP_F_RECEIVE_EMAIL_FROM, "SET receiveEmailFrom %s\r\n"},
};

int send_setting(response_scanner *scanner, tcp_connection *conn, field *f, const char *format) {
    const char *value;
    if (field_is_bool(f)) {
        value = f->value.integer ? "yes" : "no";
    } else {
        value = f->value.str;
        if (!value)
            return 0;
        if (!value_fits_word(value)) { // loaded from the server as it was
            ERR_ARG(f->key);
            return -1;
        }
    }
    return do_command_with_scanner(scanner, conn, format, value) == 0 ? 0 : -1;
}

// The first visit: the settings, committed.  The name goes out whenever it
// differs from the key the server knows, also in the ADD context (where the
// commit creates the group under that name); otherwise it is sent except in
// the ADD context, whose command carries it.
int send_settings(group *g, session *s, response_scanner *scanner) {
    tcp_connection *conn = session_connection_get(s);
    field *name = &g->fields[GROUP_F_NAME];
    int result = 0;
    if (name->value.str && (!is_add_context(g->head.chain) || field_is_dirty(name)))
        result = send_setting(scanner, conn, name, kNameFormat);
    for (const Sent &sent : kSettings) {
        if (result != 0)
            break;
        result = send_setting(scanner, conn, &g->fields[sent.index], sent.format);
    }
    return result;
}

bool check_pair(group *g, session *s) {
    if (!g)
        ERR_ARG("group");
    if (!s)
        ERR_ARG("session");
    return g && s;
}

} // namespace

// Hooks of the generated record.
int group_init(void *record, int) {
    auto *g = static_cast<group *>(record);
    g->addresses = list_header_init(tvx_named_destroy);
    g->queue = list_header_init(tvx_named_command_destroy);
    g->removed = list_header_init(tvx_named_destroy);
    return 0;
}

void group_destroy_extra(void *record) {
    auto *g = static_cast<group *>(record);
    list_header_destroy(&g->queue); // frees the addresses that removals own
    list_header_destroy(&g->addresses);
    list_header_destroy(&g->removed);
}

int group_read_addresses(void *record, session *s) {
    auto *g = static_cast<group *>(record);
    if (is_add_context(g->head.chain))
        return 0; // a group waiting to be added has no members to read
    g->addresses.count = 0;
    auto on_name = [&](const char *text) {
        return tvx_named_append(kAddresses, &g->addresses, text, sizeof(group_address));
    };
    return read_name_list(session_connection_get(s), "LIST addresses\r\n", TVX_MODULE, on_name);
}

TVX_LIST_ITERATOR(group_address, group, "group", group_address, &owner->addresses);
TVX_LIST_ITERATOR(group_command, group, "group", pending_command, &owner->queue);

extern "C" {

group *domain_update_group(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "group_name"}};
    context_list *chain = domain_child_chain(d, s, kSinceVersion5, CONTEXT_DOMAIN_OBJECT, kUpdateFormat, values, 1);
    return chain ? group_load(s, chain) : nullptr;
}

group *domain_add_group(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "group_name"}};
    context_list *chain =
        domain_child_chain(d, s, kSinceVersion5, CONTEXT_DOMAIN_OBJECT, "ADD GROUP NAME %s\r\n", values, 1);
    return chain ? group_load(s, chain) : nullptr;
}

group *group_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    if (!check_version_major(s, 5)) {
        context_list_destroy(chain);
        return nullptr;
    }
    return static_cast<group *>(rec_load(&group_desc, s, chain));
}

int group_save(group *g, session *s) {
    if (!check_pair(g, s))
        return -1;
    context_list *chain = g->head.chain;
    if (session_context_ensure(s, chain) != 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    bool renamed = field_is_dirty(&g->fields[GROUP_F_NAME]) != 0;
    int result = send_settings(g, s, scanner);
    int final_result = session_context_finalize(s, chain, result);
    if (result == 0 && final_result < 0)
        result = -1;
    // The commit made the group (or its new name) the server's: the node is
    // entered by the UPDATE form under the current name from now on.
    if (result == 0) {
        for (int i = 0; i < GROUP_F_COUNT; i++)
            field_reset_is_dirty(&g->fields[i]);
        if (context_list_trans_update(chain) < 0 ||
            (renamed && context_list_rekey(chain, 3, g->fields[GROUP_F_NAME].value.str) < 0))
            result = -1;
    }
    // The second visit: the member changes act at once on the group, which
    // exists by then, each accepted one leaving the queue; the CLI stays in
    // the group's context after a refusal.
    if (result == 0)
        result = session_context_ensure(s, chain) == 0 ? 0 : -1;
    if (result == 0)
        result = tvx_named_replay(kAddresses, &g->queue, &g->removed, 0, scanner, session_connection_get(s));
    if (result == 0)
        result = session_context_finalize(s, chain, 0) < 0 ? -1 : 0;
    responselex_destroy(scanner);
    return result;
}

// The name enters the group's context once committed.
int group_name_set(group *g, const char *name) {
    return tvx_word_set(&group_desc, g, GROUP_F_NAME, name, "name", kUpdateFormat);
}

int group_address_add(group *g, const char *address_name) {
    if (!g)
        ERR_ARG("group");
    if (!address_name)
        ERR_ARG("address_name");
    if (!g || !address_name)
        return -1;
    return tvx_named_add(kAddresses, &g->addresses, &g->queue, address_name, sizeof(group_address), "address_name");
}

int group_address_remove(group *g, group_address *address) {
    if (!g)
        ERR_ARG("group");
    if (!address)
        ERR_ARG("address");
    if (!g || !address)
        return -1;
    return tvx_named_remove(kAddresses, &g->addresses, &g->queue, address);
}

group_address *group_group_address_get_by_name(group *g, const char *name) {
    if (!tvx_lookup_args(TVX_MODULE, g, name))
        return nullptr;
    return static_cast<group_address *>(tvx_named_find(&g->addresses, name));
}

int group_address_remove_by_name(group *g, const char *name) {
    group_address *a = group_group_address_get_by_name(g, name);
    return a ? group_address_remove(g, a) : -1;
}

const char *group_address_name_get(group_address *address) {
    if (!address) {
        ERR_ARG("group_address");
        return nullptr;
    }
    return address->name;
}

int group_command_destroy(pending_command *command) { return tvx_named_command_destroy(command); }

int group_reset_ldapassociation(group *g, session *s) {
    if (!check_pair(g, s) || !check_version_major(s, 5))
        return -1;
    return rec_service_command(g, s, "RESET ldapAssociation\r\n") == 0 ? 0 : -1;
}

registry_information *group_registry_information_get(group *g, session *s) {
    context_list *chain = tvx_child_getter_chain(g, g ? g->head.chain : nullptr, s, "group", TVX_NO_GATE, false,
                                                 CONTEXT_NONE, nullptr, nullptr);
    return chain ? registry_information_load(s, chain) : nullptr;
}

} // extern "C"
