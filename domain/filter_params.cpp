// The parameters and the database of an integrated filter, each command
// sent in the filter's own context: the parameters read into a linked list
// the caller walks and frees, changed one at a time, and the database
// update with its status.
#define TVX_MODULE "filters"
#include "filters_impl.h"

#include <cstdlib>
#include <cstring>

#include "protocol/reply_readers.h"
#include "protocol/session_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "update_status_rec_impl.h"

// One parameter.  Every node is alive on its own (a script holds nodes as
// resources): one freed by integrated_filter_params_next or
// integrated_filter_params_destroy is refused afterwards.  The nodes are
// linked both ways so that freeing any of them leaves the rest of the list
// whole.
struct if_config_params {
    char *name;
    char *value;
    if_config_params *next;
    if_config_params *prev;
};

namespace {

constexpr const char *kParamsType = "if_config_params";
constexpr const char *kWaiting = "Operation not supported on object waiting to be added";

void free_node(if_config_params *node) {
    tvx_record_dead(node);
    free(node->name);
    free(node->value);
    free(node);
}

bool live(if_config_params *node) { return node && tvx_record_alive_as(node, kParamsType); }

// The filter and the session of a command, and a filter the server knows:
// one still in its ADD context would be completed behind the record's back
// by the DONE that ends a parameter command.
bool given(integrated_filter *filter, session *s) {
    if (!filter)
        ERR_ARG("filter");
    if (!session_is_open(s))
        ERR_ARG("session");
    return filter && session_is_open(s);
}

bool command_args(integrated_filter *filter, session *s) {
    if (!given(filter, s))
        return false;
    if (filter->state == FILTER_ADDED) {
        ERR_CLI_ERROR(kWaiting);
        return false;
    }
    return true;
}

// One parameter command at once in the filter's context, entered afresh
// when a failed save left something staged there, then DONE (BACK after a
// refusal).
int param_command(integrated_filter *filter, session *s, const char *format, const char *name, const char *value,
                  bool with_value) {
    if (!command_args(filter, s) || !name || (with_value && !value))
        return -1;
    // The name travels as one word, the value in double quotes.
    if (!value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (with_value && !value_fits_quoted(value, '"')) {
        ERR_ARG("value");
        return -1;
    }
    // Its DONE must apply this command alone: a rename or another SET that a
    // failed save left staged in the filter's context is dropped first
    // (the filter keeps its marks, so its next save sends them again).
    if (session_context_ensure_unstaged(s, filter->head.chain, false) < 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int r = with_response_scanner([&](response_scanner *sc) {
        return with_value ? do_command_with_scanner2_s(sc, conn, format, name, value)
                          : do_command_with_scanner(sc, conn, format, name);
    });
    return session_context_finalize(s, filter->head.chain, r);
}

} // namespace

extern "C" {

if_config_params *new_integrated_filter_params(if_config_params *head, const char *name, const char *value) {
    auto *node = static_cast<if_config_params *>(calloc(1, sizeof(if_config_params)));
    if (!node) {
        ERR_MEMORY(sizeof(if_config_params));
        return nullptr;
    }
    node->name = strdup(name ? name : "");
    node->value = strdup(value ? value : "");
    if (!node->name || !node->value) {
        ERR_MEMORY(strlen(name ? name : "") + strlen(value ? value : "") + 2);
        free(node->name);
        free(node->value);
        free(node);
        return nullptr;
    }
    tvx_record_born(node, kParamsType);
    if (!head)
        return node;
    if_config_params *last = head;
    while (last->next)
        last = last->next;
    last->next = node;
    node->prev = last;
    return head;
}

if_config_params *load_integrated_filter_params(integrated_filter *filter, session *s) {
    if (!filter || !session_is_open(s))
        return nullptr;
    if (session_context_ensure(s, filter->head.chain) < 0)
        return nullptr;
    if_config_params *head = nullptr;
    bool failed = false;
    auto on_pair = [&](const char *key, const char *value, int) {
        // A row without a value holds an empty one.
        if_config_params *grown = new_integrated_filter_params(head, key, value);
        if (!grown) {
            failed = true;
            return -1;
        }
        head = grown;
        return 0;
    };
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    if (read_pairs(session_connection_get(s), "LIST ConfigParams\r\n", TVX_MODULE, on_pair, on_marker) < 0 || failed) {
        integrated_filter_params_destroy(head);
        return nullptr;
    }
    return head;
}

const char *integrated_filter_params_name(if_config_params *node) { return live(node) ? node->name : nullptr; }

const char *integrated_filter_params_value(if_config_params *node) { return live(node) ? node->value : nullptr; }

if_config_params *integrated_filter_params_next(if_config_params *node) {
    if (!live(node) || !node->next)
        return nullptr;
    if_config_params *next = node->next;
    next->prev = node->prev;
    if (node->prev)
        node->prev->next = next;
    free_node(node);
    return next;
}

void integrated_filter_params_destroy(if_config_params *node) {
    if (!live(node))
        return;
    if (node->prev)
        node->prev->next = nullptr;
    while (node) {
        if_config_params *next = node->next;
        free_node(node);
        node = next;
    }
}

int filters_integrated_filter_add_param(integrated_filter *filter, session *s, const char *name, const char *value) {
    return param_command(filter, s, "ADD ConfigParam name %s value \"%s\"\r\n", name, value, true);
}

int filters_integrated_filter_update_param(integrated_filter *filter, session *s, const char *name,
                                           const char *value) {
    return param_command(filter, s, "UPDATE ConfigParam name %s value \"%s\"\r\n", name, value, true);
}

int filters_integrated_filter_remove_param(integrated_filter *filter, session *s, const char *name) {
    return param_command(filter, s, "REMOVE ConfigParam name %s\r\n", name, nullptr, false);
}

int filters_update_database_integrated_filter(integrated_filter *filter, session *s) {
    if (!command_args(filter, s) || session_context_ensure(s, filter->head.chain) < 0)
        return -1;
    return with_response_scanner([&](response_scanner *sc) {
        return do_command_with_buffer(sc, session_connection_get(s), "UPDATE database\r\n");
    });
}

update_status *filters_database_update_status_integrated_filter(integrated_filter *filter, session *s) {
    if (!given(filter, s))
        return nullptr;
    context_list *chain = context_list_create_chain(filter->head.chain, CONTEXT_NONE, nullptr, nullptr);
    return chain ? filters_database_status_load(s, chain) : nullptr;
}

update_status *filters_database_status_load(session *s, context_list *chain) {
    if (!s || !chain || !session_is_open(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    auto *status = static_cast<update_status *>(rec_new_in(&update_status_desc, version_major(s), chain));
    if (!status)
        return nullptr;
    if (rec_read_show_as(&update_status_desc, status, s, "show databaseupdatestatus\r\n") < 0) {
        rec_destroy(&update_status_desc, status);
        return nullptr;
    }
    rec_clear_marks(&update_status_desc, status);
    return status;
}

int filters_database_status_destroy(update_status *status) { return rec_destroy_checked(&update_status_desc, status); }

} // extern "C"
