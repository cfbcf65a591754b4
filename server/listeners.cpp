// The TCP listeners of a service: listed in the service's context, each
// member loaded in its own; additions and removals reach the server at once.
#define TVX_MODULE "listeners"
#include "listener_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "server/address_table.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

struct listeners {
    context_list *chain; // owned: the service's chain, no node added
    list_header members; // owned listeners, listing order
};

TVX_LIST_ITERATOR(listener, listeners, "listeners", listener, &owner->members);

namespace {

// A member's chain: the set's chain and a listener node entered with the
// format filled with the address.
context_list *member_chain(listeners *set, const char *format, const char *address) {
    return context_list_create_chain_format(set->chain, CONTEXT_LISTENER, format, address, "", "", "COMMIT\r\n");
}

int adopt(listeners *set, listener *member) {
    if (list_append(&set->members, member) < 0)
        return -1;
    rec_lend(member); // the set frees it
    return 0;
}

// Step 3 to 5 of the load: the addresses of the listing, one new member
// each.
int read_listing(listeners *set, session *s) {
    address_table_scanner *scanner = nullptr;
    if (address_tablelex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int status = session_context_ensure(s, set->chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, "LIST LISTENERS\r\n");
    int cell = 0;
    if (status == 0)
        status = read_text_reply(
            conn, scanner, address_table_lex, address_table_refill, address_table_unread,
            [&](int token, const char *text) {
                if (token == TOKEN_ERROR) {
                    ERR_CLI_ERROR("listener_error");
                    return -1;
                }
                if (token != TOKEN_ENTRY) {
                    ERR_CLI_RESPONSE("listener_error");
                    return -1;
                }
                if (cell++ % 2 != 0)
                    return 0; // the enable column
                if (!text || !value_fits_word(text)) {
                    ERR_CLI_RESPONSE("listener_error");
                    return -1;
                }
                listener *member = listener_create();
                if (!member)
                    return -1;
                member->head.chain = member_chain(set, "UPDATE listener address %s\r\n", text);
                if (!member->head.chain || adopt(set, member) < 0) {
                    listener_free(member);
                    return -1;
                }
                return 0;
            });
    address_tablelex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

} // namespace

extern "C" {

listeners *listeners_create(void) {
    auto *set = static_cast<listeners *>(calloc(1, sizeof(listeners)));
    if (!set) {
        ERR_MEMORY(sizeof(listeners));
        return nullptr;
    }
    set->members = list_header_init(listener_free);
    tvx_record_born(set, "listeners");
    return set;
}

void listeners_destroy(listeners *set) {
    if (!set)
        return;
    tvx_record_dead(set);
    list_header_destroy(&set->members);
    context_list_destroy(set->chain);
    free(set);
}

listeners *listeners_load(session *s, context_list *chain) {
    if (!s || !chain) {
        context_list_destroy(chain);
        return nullptr;
    }
    listeners *set = listeners_create();
    if (!set) {
        context_list_destroy(chain);
        return nullptr;
    }
    set->chain = chain;
    set->members.count = 0;
    int status = read_listing(set, s);
    for (listener *member : list_values<listener>(&set->members))
        if (status == 0)
            status = listener_load(member, s);
    if (status < 0) {
        listeners_destroy(set);
        return nullptr;
    }
    return set;
}

listener *listeners_add(listeners *set, session *s, const char *address) {
    if (!set)
        ERR_ARG("listeners");
    if (!address)
        ERR_ARG("listener_address");
    if (!set || !address)
        return nullptr;
    if (!*address || !value_fits_word(address)) {
        ERR_ARG("listener_address");
        return nullptr;
    }
    if (!s)
        return nullptr;
    listener *member = listener_create();
    if (!member)
        return nullptr;
    member->head.chain = member_chain(set, "ADD listener address %s\r\n", address);
    // Entering the ADD context creates the listener; SHOW reads what the
    // server made of it.
    if (!member->head.chain || listener_load(member, s) < 0 ||
        session_context_finalize(s, member->head.chain, 0) < 0) {
        listener_free(member);
        return nullptr;
    }
    const char *shown = listener_address_get(member);
    const char *key = shown && *shown ? shown : address;
    if (!value_fits_word(key)) {
        ERR_CLI_RESPONSE(key);
        listener_free(member);
        return nullptr;
    }
    context_list *chain = member_chain(set, "UPDATE LISTENER address %s\r\n", key);
    if (!chain) {
        listener_free(member);
        return nullptr;
    }
    context_list_destroy(member->head.chain);
    member->head.chain = chain;
    if (adopt(set, member) < 0) {
        listener_free(member);
        return nullptr;
    }
    return member;
}

int listeners_remove(listeners *set, session *s, listener *member) {
    if (!set)
        ERR_ARG("listeners");
    if (!member)
        ERR_ARG("listener");
    if (!set || !member)
        return -1;
    if (!s)
        return -1;
    // A listener of another set is neither removed in this set's context nor
    // freed by it.
    // An address changed and not saved yet is not the one the server knows
    // the listener by: it would name another listener.
    const char *address = list_holds(&set->members, member) && !field_is_dirty(&member->fields[LISTENER_F_ADDRESS])
                              ? listener_address_get(member)
                              : nullptr;
    if (!address || !*address || !value_fits_word(address)) {
        ERR_ARG("listener");
        return -1;
    }
    if (session_context_ensure(s, set->chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int r = do_command_with_scanner(scanner, session_connection_get(s), "REMOVE LISTENER ADDRESS %s\r\n", address);
    responselex_destroy(scanner);
    if (r != 0)
        return -1;
    list_remove_value(&set->members, member);
    listener_free(member);
    return 0;
}

int listeners_remove_by_address(listeners *set, session *s, const char *address) {
    listener *member = set && address ? listeners_get_by_address(set, address) : nullptr;
    if (!set)
        ERR_ARG("listeners");
    if (!address)
        ERR_ARG("address");
    if (!set || !address)
        return -1;
    return listeners_remove(set, s, member);
}

listener *listeners_get_by_address(listeners *set, const char *address) {
    if (!set)
        ERR_ARG("listeners");
    if (!address)
        ERR_ARG("address");
    if (!set || !address)
        return nullptr;
    for (listener *member : list_values<listener>(&set->members)) {
        const char *own = listener_address_get(member);
        if (own && strcasecmp(own, address) == 0)
            return member;
    }
    return nullptr;
}

} // extern "C"

listeners *listeners_for_service(const void *record, context_list *chain, session *s, const char *name) {
    if (!record)
        ERR_ARG(name);
    if (!s)
        ERR_ARG("session");
    if (!record || !s || !chain)
        return nullptr;
    if (is_add_context(chain) == 1) {
        ERR_CLI_ERROR("Operation not supported on object waiting to be added");
        return nullptr;
    }
    context_list *copy = context_list_create_chain(chain, CONTEXT_NONE, nullptr, nullptr);
    if (!copy)
        return nullptr;
    return listeners_load(s, copy);
}
