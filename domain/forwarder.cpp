// The forwarder record (servers before major version 5): name, enable switch
// and target addresses, read with SHOW and LIST addresses; the save always
// sends the name (once the forwarder exists) and the switch, then replays
// the queued address changes.
#define TVX_MODULE "forwarder"
#include "forwarder_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "domain_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr tvx_gate kBeforeVersion5{0, 5};

const tvx_named_list kAddresses{TVX_MODULE, "forwarder_address", "ADD ADDRESS %s\r\n", "REMOVE ADDRESS %s\r\n",
                                 "address"};

forwarder *forwarder_create() {
    auto *f = static_cast<forwarder *>(calloc(1, sizeof(forwarder)));
    if (!f) {
        ERR_MEMORY(sizeof(forwarder));
        return nullptr;
    }
    f->addresses = list_header_init(tvx_named_destroy);
    f->queue = list_header_init(tvx_named_command_destroy);
    if (tvx_record_born(f, "forwarder") != 0) {
        free(f);
        return nullptr;
    }
    return f;
}

int set_name(forwarder *f, const char *value) {
    char *copy = nullptr;
    if (value) {
        copy = strdup(value);
        if (!copy) {
            ERR_MEMORY(strlen(value) + 1);
            return -1;
        }
    }
    free(f->name);
    f->name = copy;
    return 0;
}

int read_settings(forwarder *f, session *s, tcp_connection *conn) {
    if (session_context_ensure(s, f->chain) != 0)
        return -1;
    auto on_pair = [&](const char *key, const char *value, int) {
        if (strcasecmp(key, "name") == 0)
            return set_name(f, value);
        if (strcasecmp(key, "enable") != 0) {
            ERR_CLI_RESPONSE(key);
            return -1;
        }
        f->enabled = value && strcasecmp(value, "yes") == 0 ? 1 : 0;
        return 0;
    };
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    return read_pairs(conn, "SHOW\r\n", TVX_MODULE, on_pair, on_marker);
}

// The target addresses; a title announcing inherited entries is out of place.
int read_addresses(forwarder *f, tcp_connection *conn) {
    auto on_name = [&](const char *text) {
        return tvx_named_append(kAddresses, &f->addresses, text, sizeof(forwarder_address));
    };
    return read_name_list(conn, "LIST addresses\r\n", TVX_MODULE, on_name);
}

// One command with one word: refused before anything is sent when the word
// would change the command.
int send_word(response_scanner *scanner, tcp_connection *conn, const char *format, const char *word,
              const char *name) {
    if (!value_fits_word(word)) {
        ERR_ARG(name);
        return -1;
    }
    return do_command_with_scanner(scanner, conn, format, word) == 0 ? 0 : -1;
}

struct Replay {
    response_scanner *scanner;
    tcp_connection *conn;
};

int send_command(void *context, pending_command *command) {
    auto *r = static_cast<Replay *>(context);
    auto *address = static_cast<forwarder_address *>(command->item);
    if (!address || !address->name)
        return -1;
    const char *format = pending_command_is_removal(command->kind) ? "REMOVE ADDRESS %s\r\n" : "ADD ADDRESS %s\r\n";
    return send_word(r->scanner, r->conn, format, address->name, "address");
}

// 1 when the address is an entry of the forwarder's list.

} // namespace

TVX_LIST_ITERATOR(forwarder_address, forwarder, "forwarder", forwarder_address, &owner->addresses);
TVX_LIST_ITERATOR(forwarder_command, forwarder, "forwarder", pending_command, &owner->queue);

extern "C" {

forwarder *domain_update_forwarder(domain *d, session *s, const char *forwarder_name) {
    const tvx_child_value values[] = {{forwarder_name, "forwarder_name"}};
    context_list *chain =
        domain_child_chain(d, s, kBeforeVersion5, CONTEXT_DOMAIN_OBJECT, "UPDATE FORWARDER NAME %s\r\n", values, 1);
    return chain ? forwarder_load(s, chain) : nullptr;
}

forwarder *domain_add_forwarder(domain *d, session *s, const char *forwarder_name) {
    const tvx_child_value values[] = {{forwarder_name, "forwarder_name"}};
    context_list *chain =
        domain_child_chain(d, s, kBeforeVersion5, CONTEXT_DOMAIN_OBJECT, "ADD FORWARDER NAME %s\r\n", values, 1);
    return chain ? forwarder_load(s, chain) : nullptr;
}

forwarder *forwarder_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    forwarder *f = forwarder_create();
    if (!f) {
        context_list_destroy(chain);
        return nullptr;
    }
    f->chain = chain;
    tcp_connection *conn = session_is_open(s) ? s->connection : nullptr;
    int status = conn ? read_settings(f, s, conn) : -1;
    if (status == 0)
        status = read_addresses(f, conn);
    if (status != 0) {
        forwarder_destroy(f);
        return nullptr;
    }
    return f;
}

int forwarder_save(forwarder *f, session *s) {
    if (!f)
        ERR_ARG("forwarder");
    if (!s)
        ERR_ARG("session");
    if (!f || !s)
        return -1;
    if (session_context_ensure(s, f->chain) != 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    bool adding = is_add_context(f->chain);
    int result = conn ? 0 : -1;
    // A forwarder waiting to be added is created under the name of its ADD
    // command; its name goes out from the next save on.
    if (result == 0 && !adding)
        result = f->name ? send_word(scanner, conn, "SET name %s\r\n", f->name, "name") : -1;
    if (result == 0)
        result = do_command_with_scanner(scanner, conn, "SET enable %s\r\n", f->enabled ? "yes" : "no") == 0 ? 0 : -1;
    if (result == 0) {
        Replay replay{scanner, conn};
        result = pending_command_replay(&f->queue, send_command, &replay) == 0 ? 0 : -1;
    }
    responselex_destroy(scanner);
    int final_result = session_context_finalize(s, f->chain, result);
    if (final_result < 0 || result < 0)
        return -1;
    // The committed name is the one a later save enters with ("UPDATE
    // FORWARDER NAME <name>": the name is the fourth word).
    if (!adding && context_list_rekey(f->chain, 3, f->name) < 0)
        return -1;
    return context_list_trans_update(f->chain) < 0 ? -1 : 0;
}

void forwarder_destroy(forwarder *f) {
    if (!f)
        return;
    tvx_record_dead(f);
    list_header_destroy(&f->queue);
    list_header_destroy(&f->addresses);
    context_list_destroy(f->chain);
    free(f->name);
    free(f);
}

const char *forwarder_name_get(forwarder *f) {
    if (!f) {
        ERR_ARG("forwarder");
        return nullptr;
    }
    return f->name;
}

int forwarder_name_set(forwarder *f, const char *name) {
    if (!f) {
        ERR_ARG("forwarder");
        return -1;
    }
    if (f->name == name)
        return 0;
    // The name is sent as one word and enters the forwarder's context.
    if (!name || !*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (!tvx_command_fits("UPDATE FORWARDER NAME %s\r\n", name))
        return -1;
    return set_name(f, name);
}

int forwarder_enabled_get(forwarder *f) {
    if (!f) {
        ERR_ARG("forwarder");
        return -1;
    }
    return f->enabled;
}

int forwarder_enabled_set(forwarder *f, int enabled) {
    if (!f) {
        ERR_ARG("forwarder");
        return -1;
    }
    f->enabled = enabled;
    return 0;
}

int forwarder_address_add(forwarder *f, const char *address_name) {
    if (!f)
        ERR_ARG("forwarder");
    if (!address_name)
        ERR_ARG("address_name");
    if (!f || !address_name)
        return -1;
    return tvx_named_add(kAddresses, &f->addresses, &f->queue, address_name, sizeof(forwarder_address),
                         "address_name");
}

int forwarder_address_remove(forwarder *f, forwarder_address *address) {
    if (!f)
        ERR_ARG("forwarder");
    if (!address)
        ERR_ARG("address");
    if (!f || !address)
        return -1;
    return tvx_named_remove(kAddresses, &f->addresses, &f->queue, address);
}

const char *forwarder_address_name_get(forwarder_address *address) {
    if (!address) {
        ERR_ARG("forwarder_address");
        return nullptr;
    }
    return address->name;
}

int forwarder_command_destroy(pending_command *command) {
    if (!command)
        return -1;
    return tvx_named_command_destroy(command);
}

} // extern "C"
