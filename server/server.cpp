// The server record: its loader and destroy function, the entry points of
// the records below the server context, starting and stopping services and
// saving the configuration.  The settings table, the accessors and the save
// are generated from server.rec; the user maps live in usermap.cpp.
#define TVX_MODULE "server"
#include "protocol/services_impl.h"
#include "server_impl.h"

#include <cstring>
#include <strings.h>

#include "protocol/root_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// Stores one setting of the SHOW output; keys the table lacks are skipped.
int store_setting(server *sv, const char *key, const char *value) {
    for (int i = 0; i < SERVER_F_COUNT; i++) {
        field *f = &sv->fields[i];
        if (!f->key || strcasecmp(f->key, key) != 0)
            continue;
        if (strcasecmp(key, "services") != 0)
            return field_set(f, value);
        services *set = init_services_value(value);
        if (!set)
            return -1;
        field_destroy_services(f);
        f->value.services = set;
        return 0;
    }
    return 0;
}

// Enters the server context, sends "SHOW" and reads the reply into the
// record.  An error reply that speaks of permissions sets the record's
// permission flag before the read fails.
int read_settings(server *sv, session *s) {
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, sv->head.chain) != 0)
        return -1;
    auto on_pair = [&](const char *key, const char *value, int) { return store_setting(sv, key, value); };
    auto on_marker = [](int) {
        // The server context inherits from nothing: a marker is out of place.
        ERR_CLI_ERROR("");
        return -1;
    };
    auto on_error = [&](const char *text) {
        if (text && strstr(text, "permissions"))
            sv->permission_denied = 1;
    };
    return read_pairs(conn, "SHOW\r\n", TVX_MODULE, on_pair, on_marker, on_error);
}

} // namespace

bool server_check(server *sv, session *s) {
    if (!sv)
        ERR_ARG("server");
    if (!s)
        ERR_ARG("session");
    return sv && s;
}

context_list *server_child_chain(server *sv, session *s, context kind, const char *in_cmd, const char *out_cmd) {
    if (!server_check(sv, s))
        return nullptr;
    return context_list_create_chain(sv->head.chain, kind, in_cmd, out_cmd);
}

int server_init(void *record, int major) {
    auto *sv = static_cast<server *>(record);
    sv->major = major;
    sv->usermaps = list_header_init(usermap_element_destroy);
    sv->usermap_queue = list_header_init(server_command_element_destroy);
    return 0;
}

void server_destroy_extra(void *record) {
    auto *sv = static_cast<server *>(record);
    list_header_destroy(&sv->usermaps);
    list_header_destroy(&sv->usermap_queue); // frees the removed maps
}

extern "C" {

server *session_config_server(session *s) {
    context_list *chain = root_chain_config_server(s);
    return chain ? server_load(s, chain) : nullptr;
}

server *server_load(session *s, context_list *chain) {
    if (!s || !chain || !session_is_open(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    auto *sv = static_cast<server *>(rec_new(&server_desc, version_major(s)));
    if (!sv) {
        context_list_destroy(chain);
        return nullptr;
    }
    sv->head.chain = chain;
    // The user maps load on demand: nothing more to read here.  A SHOW
    // refused for lack of permissions still gives the settings read so far.
    if (read_settings(sv, s) < 0 && !sv->permission_denied) {
        rec_destroy(&server_desc, sv);
        return nullptr;
    }
    for (int i = 0; i < SERVER_F_COUNT; i++)
        field_reset_is_dirty(&sv->fields[i]);
    return sv;
}

int server_destroy(server *record) {
    if (!record)
        return -1;
    rec_destroy(&server_desc, record);
    return 0;
}

services *server_services_get(server *record) {
    if (!record) {
        ERR_ARG("server");
        return nullptr;
    }
    return services_lend(server_services(record));
}

pop3 *server_config_pop3(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n");
    return chain ? pop3_load(s, chain) : nullptr;
}

imap *server_config_imap(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_IMAP, "CONFIG IMAP\r\n", "COMMIT\r\n");
    return chain ? imap_load(s, chain) : nullptr;
}

cli *server_config_cli(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_CLI, "CONFIG CLI\r\n", "COMMIT\r\n");
    return chain ? cli_load(s, chain) : nullptr;
}

int server_start_pop3_service(server *record, session *s) {
    return server_switch_service<pop3>(record, s, server_config_pop3, start_pop3_service, pop3_destroy,
                                       services_pop3_set_enable, 1);
}

int server_stop_pop3_service(server *record, session *s) {
    return server_switch_service<pop3>(record, s, server_config_pop3, stop_pop3_service, pop3_destroy,
                                       services_pop3_set_enable, 0);
}

int server_start_imap_service(server *record, session *s) {
    return server_switch_service<imap>(record, s, server_config_imap, start_imap_service, imap_destroy,
                                       services_imap_set_enable, 1);
}

int server_stop_imap_service(server *record, session *s) {
    return server_switch_service<imap>(record, s, server_config_imap, stop_imap_service, imap_destroy,
                                       services_imap_set_enable, 0);
}

int server_start_cli_service(server *record, session *s) {
    return server_switch_service<cli>(record, s, server_config_cli, start_cli_service, cli_destroy,
                                      services_cli_set_enable, 1);
}

int server_stop_cli_service(server *record, session *s) {
    return server_switch_service<cli>(record, s, server_config_cli, stop_cli_service, cli_destroy,
                                      services_cli_set_enable, 0);
}

config_file *server_config_file_get(server *record, session *s) {
    if (!record)
        return nullptr;
    return config_file_load(record->head.chain, s);
}

int server_save_config(server *record, session *s, const char *text) {
    if (!s)
        ERR_ARG("session");
    if (!record)
        ERR_ARG("server");
    if (!record || !s)
        return -1;
    bool with_text = text && *text;
    // The text is the command's argument, never its format, and stays on
    // the command's line.
    if (with_text && !value_fits_line(text)) {
        ERR_ARG("text");
        return -1;
    }
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (with_text)
        return do_command(conn, "SAVE CONFIG %s\r\n", text, "", "");
    return do_command(conn, "SAVE CONFIG\r\n", "", "", "");
}

int server_save_config_file(server *record, session *s, const char *path) {
    if (!record)
        ERR_ARG("server");
    if (!s)
        ERR_ARG("session");
    if (!path)
        ERR_ARG("path");
    if (!record || !s || !path)
        return -1;
    if (!value_fits_quoted(path, '"')) {
        ERR_ARG("path");
        return -1;
    }
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = do_command_with_scanner(scanner, session_connection_get(s), "SAVE CONFIG \"%s\"\r\n", path);
    responselex_destroy(scanner);
    return result;
}

} // extern "C"
