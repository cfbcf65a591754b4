// The user maps of the server context: listed and read on demand, changed,
// added and removed in memory, and sent by the server record's save after
// its own SET commands.
#define TVX_MODULE "server"
#include "server_impl.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <string>
#include <strings.h>

#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// The five settings of a map in the order they are sent.
struct Setting {
    char *usermap::*slot;
    const char *set_format;
};
const Setting kSettings[] = {
    {&usermap::name, "SET Name \"%s\"\r\n"},
    {&usermap::type, "SET type \"%s\"\r\n"},
    {&usermap::connector_type, "SET userdbConnectorType \"%s\"\r\n"},
    {&usermap::connector_name, "SET userdbConnectorName \"%s\"\r\n"},
    {&usermap::local_file, "SET localFile \"%s\"\r\n"},
};

// The commands that name a map, by the name as one word.
const char kAddFormat[] = "ADD Usermap name %s\r\n";
const char kUpdateFormat[] = "UPDATE Usermap NAME %s\r\n";
const char kRemoveFormat[] = "REMOVE Usermap name %s\r\n";

const char *or_empty(const char *text) { return text ? text : ""; }

// Replaces the map's chain by the server's chain and "<format>" with the
// map's name.  The name travels unquoted: one word or nothing is built.
int build_chain(usermap *um, server *sv, const char *format) {
    if (!value_fits_word(um->name)) {
        ERR_ARG("name");
        return -1;
    }
    context_list *chain = context_list_create_chain_format(server_chain(sv), CONTEXT_USERMAP, format, um->name,
                                                           nullptr, nullptr, "DONE\r\n");
    if (!chain)
        return -1;
    context_list_destroy(um->chain);
    um->chain = chain;
    return 0;
}

int build_update_chain(usermap *um, server *sv) { return build_chain(um, sv, kUpdateFormat); }

// Once the server has a map under its current name, later changes go
// through its UPDATE context under that name.  A name that cannot travel
// keeps the chain it has.
void follow_saved_map(usermap *um, server *sv) {
    if (value_fits_word(um->name))
        build_update_chain(um, sv);
}

// A map whose five values may travel in double quotes.
bool values_fit(const usermap *um) {
    for (const Setting &s : kSettings) {
        if (!value_fits_quoted(or_empty(um->*s.slot), '"')) {
            ERR_ARG("value");
            return false;
        }
    }
    return true;
}

// The five SET commands of a map, in order; the first refusal stops them.
int send_settings(const usermap *um, session *s, response_scanner *scanner) {
    tcp_connection *conn = session_connection_get(s);
    for (const Setting &st : kSettings) {
        if (do_command_with_scanner(scanner, conn, st.set_format, or_empty(um->*st.slot)) != 0)
            return -1;
    }
    return 0;
}

int replace(char *&slot, const char *value) {
    char *copy = strdup(value);
    if (!copy) {
        ERR_MEMORY(strlen(value) + 1);
        return -1;
    }
    free(slot);
    slot = copy;
    return 0;
}

// A setting of a map's SHOW output.  The map keeps its own name.
int store(usermap *um, const char *key, const char *value) {
    const char *text = or_empty(value);
    if (strcasecmp(key, "name") == 0)
        return 0;
    if (strcasecmp(key, "type") == 0)
        return replace(um->type, text);
    if (strcasecmp(key, "localFile") == 0)
        return replace(um->local_file, text);
    if (strcasecmp(key, "userdbConnectorType") == 0)
        return replace(um->connector_type, text);
    if (strcasecmp(key, "userdbConnectorName") == 0)
        return replace(um->connector_name, text);
    ERR_CLI_RESPONSE(key);
    return -1;
}

// True when the server record already holds a map of this name, in its list
// or queued for removal.
bool holds(server *sv, const char *name) {
    auto named = [&](const usermap *um) { return um->name && strcasecmp(um->name, name) == 0; };
    for (const usermap *um : list_values<usermap>(&sv->usermaps))
        if (named(um))
            return true;
    for (const pending_command *command : list_values<pending_command>(&sv->usermap_queue))
        if (named(static_cast<const usermap *>(command->item)))
            return true;
    return false;
}

// Lists the server's maps and appends those the record does not hold yet.
int list_usermaps(server *sv, session *s) {
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, server_chain(sv)) != 0)
        return -1;
    auto on_name = [&](const char *text) {
        if (holds(sv, text))
            return 0;
        usermap *um = usermap_create(text);
        if (list_append_not_null(&sv->usermaps, um) != 0) {
            usermap_destroy(um);
            return -1;
        }
        return 0;
    };
    return read_name_list(conn, "LIST Usermaps\r\n", TVX_MODULE, on_name);
}

// Whether a value can travel in the commands that carry it: its SET, and
// for the name the map's ADD, UPDATE and REMOVE commands, where it is one
// word.  A value that could never be sent would stop every later save of
// the server record; it is refused when it is set.
bool text_fits(char *usermap::*slot, const char *text, const char *name) {
    for (const Setting &st : kSettings) {
        if (st.slot != slot)
            continue;
        const cmd_value v = cmd_quoted(name, text);
        if (!cmd_check(st.set_format, &v, 1))
            return false;
    }
    if (slot != &usermap::name)
        return true;
    const cmd_value word = cmd_word(name, text);
    for (const char *format : {kAddFormat, kUpdateFormat, kRemoveFormat})
        if (!cmd_check(format, &word, 1))
            return false;
    return true;
}

int set_text(usermap *um, char *usermap::*slot, const char *text, const char *name) {
    if (!um)
        ERR_ARG("usermap");
    if (!text)
        ERR_ARG(name);
    if (!um || !text)
        return -1;
    // A removed map stays readable until the save that removes it, but no
    // save would send its change.
    if (um->state == USERMAP_REMOVED) {
        ERR_ARG("usermap");
        return -1;
    }
    if (!text_fits(slot, text, name))
        return -1;
    if (replace(um->*slot, text) != 0)
        return -1;
    if (um->state == USERMAP_AS_SERVER)
        um->state = USERMAP_CHANGED;
    else if (um->state == USERMAP_ADDED)
        um->state = USERMAP_ADDED_CHANGED;
    return 0;
}

const char *get_text(usermap *um, char *usermap::*slot) {
    if (!um) {
        ERR_ARG("usermap");
        return nullptr;
    }
    return um->*slot;
}

// Saves a map changed by the script in its UPDATE context, which is left
// with the server context.
int save_changed(server *sv, session *s, response_scanner *scanner, usermap *um) {
    if (!values_fit(um))
        return -1;
    if (!um->chain && build_update_chain(um, sv) < 0)
        return -1;
    if (session_context_ensure(s, um->chain) < 0)
        return -1;
    int result = send_settings(um, s, scanner);
    int left = session_context_finalize(s, um->chain, result);
    if (result < 0 || left < 0)
        return -1;
    um->state = USERMAP_AS_SERVER;
    follow_saved_map(um, sv);
    return 0;
}

struct Replay {
    server *sv;
    session *s;
    response_scanner *scanner;
};

// The name the server knows a map by: the one its UPDATE context is entered
// by, which only a saved rename moves; a map without one (listed and never
// read, or added) by its name.
std::string server_name(const usermap *um) {
    std::string key = um->chain && !is_add_context(um->chain) ? chain_key(um->chain, 3) : std::string();
    return key.empty() ? or_empty(um->name) : key;
}

// One queued command: an added map is completed in its ADD context, a
// removed one is removed in the server context by the name the server
// knows (a rename not saved yet is not).
int send_command(void *context, pending_command *command) {
    auto *r = static_cast<Replay *>(context);
    auto *um = static_cast<usermap *>(command->item);
    if (command->kind == SERVER_COMMAND_REMOVE_USERMAP) {
        const std::string name = server_name(um);
        if (!value_fits_word(name.c_str())) {
            ERR_ARG("name");
            return -1;
        }
        if (session_context_ensure(r->s, server_chain(r->sv)) < 0)
            return -1;
        return do_command_with_scanner(r->scanner, session_connection_get(r->s), kRemoveFormat, name.c_str());
    }
    bool changed = um->state == USERMAP_ADDED_CHANGED;
    if ((changed && !values_fit(um)) || !um->chain)
        return -1;
    if (session_context_ensure(r->s, um->chain) < 0)
        return -1;
    if (changed && send_settings(um, r->s, r->scanner) < 0)
        return -1; // the CLI stays in the map's context
    if (session_context_finalize(r->s, um->chain, 0) < 0)
        return -1;
    if (um->state != USERMAP_REMOVED)
        um->state = USERMAP_AS_SERVER;
    // The map exists now: a replay of this command, or a later change, goes
    // through its UPDATE context instead of adding it a second time.
    follow_saved_map(um, r->sv);
    return 0;
}

} // namespace

int usermap_element_destroy(void *um) { return usermap_destroy(static_cast<usermap *>(um)); }

int server_command_element_destroy(void *command) {
    return server_command_destroy(static_cast<pending_command *>(command));
}

int server_usermaps_save(void *record, session *s, response_scanner *scanner) {
    auto *sv = static_cast<server *>(record);
    for (usermap *um : list_values<usermap>(&sv->usermaps))
        if (um->state == USERMAP_CHANGED && save_changed(sv, s, scanner, um) < 0)
            return -1;
    // Each accepted command leaves the queue at once (a removed map goes
    // with it): the next save neither adds a map twice nor removes one again.
    Replay replay{sv, s, scanner};
    if (pending_command_drain(&sv->usermap_queue, send_command, &replay) != 0)
        return -1;
    return session_context_ensure(s, server_chain(sv));
}

TVX_LIST_ITERATOR_IF(usermap, server, "server", usermap, &owner->usermaps, owner->usermaps_loaded,
                     "must use usermap load function");
TVX_LIST_ITERATOR(server_command, server, "server", pending_command, &owner->usermap_queue);

extern "C" {

usermap *usermap_create(const char *name) {
    if (!name) {
        ERR_ARG("name");
        return nullptr;
    }
    auto *um = static_cast<usermap *>(calloc(1, sizeof(usermap)));
    char *copy = um ? strdup(name) : nullptr;
    if (!copy) {
        ERR_MEMORY(um ? strlen(name) + 1 : sizeof(usermap));
        free(um);
        return nullptr;
    }
    um->name = copy;
    tvx_record_born(um, "usermap");
    return um;
}

int usermap_destroy(usermap *um) {
    if (!um)
        return -1;
    tvx_record_dead(um);
    for (const Setting &s : kSettings)
        free(um->*s.slot);
    context_list_destroy(um->chain);
    free(um);
    return 0;
}

pending_command *server_command_create(usermap *um, int kind) { return pending_command_create(um, kind); }

int server_command_destroy(pending_command *command) {
    return pending_command_free(command, usermap_element_destroy);
}

int usermap_load(usermap *um, server *record, session *s, int rebuild) {
    if (!um)
        ERR_ARG("usermap");
    if (!record)
        ERR_ARG("server");
    if (!s)
        ERR_ARG("session");
    if (!um || !record || !s)
        return -1;
    if (rebuild && build_update_chain(um, record) < 0)
        return -1;
    if (!um->chain || session_context_ensure(s, um->chain) < 0)
        return -1;
    auto on_pair = [&](const char *key, const char *value, int) { return store(um, key, value); };
    return read_pairs(session_connection_get(s), "SHOW\r\n", TVX_MODULE, on_pair);
}

int usermaps_load(server *record, session *s) {
    if (!server_check(record, s))
        return -1;
    if (list_usermaps(record, s) < 0)
        return -1;
    // Maps the script added, changed or removed keep its values; the others
    // are read (again) from the server.
    for (usermap *um : list_values<usermap>(&record->usermaps))
        if (um->state == USERMAP_AS_SERVER && usermap_load(um, record, s, 1) < 0)
            return -1;
    record->usermaps_loaded = 1;
    return 0;
}

usermap *usermap_get_by_name(server *record, session *s, const char *name) {
    if (!record)
        ERR_ARG("server");
    if (!name)
        ERR_ARG("name");
    if (!s)
        ERR_ARG("session");
    if (!record || !name || !s)
        return nullptr;
    if (usermaps_load(record, s) < 0)
        return nullptr;
    for (usermap *um : list_values<usermap>(&record->usermaps))
        if (um->name && strcasecmp(um->name, name) == 0)
            return um;
    return nullptr;
}

usermap *usermap_add(server *record, session *s, const char *name) {
    if (!record)
        ERR_ARG("server");
    if (!name)
        ERR_ARG("usermap_name");
    if (!s)
        ERR_ARG("session");
    if (!record || !name || !s)
        return nullptr;
    // The name travels unquoted in the ADD, UPDATE and REMOVE commands, and
    // quoted in the SET of a changed map.
    if (!text_fits(&usermap::name, name, "usermap_name"))
        return nullptr;
    usermap *um = usermap_create(name);
    if (!um)
        return nullptr;
    // The ADD context is entered at once and its defaults are read; a map
    // the server refuses to add is no new map.
    if (build_chain(um, record, kAddFormat) < 0 || usermap_load(um, record, s, 0) < 0 ||
        pending_command_add(&record->usermaps, &record->usermap_queue, um, SERVER_COMMAND_ADD_USERMAP) < 0) {
        usermap_destroy(um);
        return nullptr;
    }
    um->state = USERMAP_ADDED;
    return um;
}

int usermap_remove(usermap *um, server *record) {
    if (!record)
        ERR_ARG("server");
    if (!um)
        ERR_ARG("um");
    if (!record || !um)
        return -1;
    if (pending_command_remove(&record->usermaps, &record->usermap_queue, um, SERVER_COMMAND_REMOVE_USERMAP) != 0)
        return -1;
    um->state = USERMAP_REMOVED;
    return 0;
}

int usermap_remove_by_name(const char *name, server *record, session *s) {
    usermap *um = usermap_get_by_name(record, s, name);
    return um ? usermap_remove(um, record) : -1;
}

const char *usermap_name_get(usermap *um) { return get_text(um, &usermap::name); }
const char *usermap_type_get(usermap *um) { return get_text(um, &usermap::type); }
const char *usermap_localFile_get(usermap *um) { return get_text(um, &usermap::local_file); }
const char *usermap_userdb_connector_type_get(usermap *um) { return get_text(um, &usermap::connector_type); }
const char *usermap_userdb_connector_name_get(usermap *um) { return get_text(um, &usermap::connector_name); }

int usermap_name_set(usermap *um, const char *text) { return set_text(um, &usermap::name, text, "name"); }
int usermap_type_set(usermap *um, const char *text) { return set_text(um, &usermap::type, text, "type"); }
int usermap_localFile_set(usermap *um, const char *text) {
    return set_text(um, &usermap::local_file, text, "localFile");
}
int usermap_userdb_connector_type_set(usermap *um, const char *text) {
    return set_text(um, &usermap::connector_type, text, "userdbConnectorType");
}
int usermap_userdb_connector_name_set(usermap *um, const char *text) {
    return set_text(um, &usermap::connector_name, text, "userdbConnectorName");
}

} // extern "C"
