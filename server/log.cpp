// The logging service: its entry point, its rules (listed and loaded after
// the settings) and the queue of their additions and removals, which the
// service's save completes, and its UDP listeners.
#define TVX_MODULE "log"
#include "logging_impl.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "server_impl.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"
#include "udplistener_impl.h"

TVX_LIST_ITERATOR(log_rule, struct log, "log", log_rule, &owner->rules);
TVX_LIST_ITERATOR(log_rule_command, struct log, "log", pending_command, &owner->queue);

namespace {

enum { RULE_ADD = 1, RULE_REMOVE = 2 };

// "UPDATE RULE priority <n>": the priority is the fourth word.
constexpr int kKeyWord = 3;

// The queue frees the rule of a removal with the entry.
int command_free(void *command) { return pending_command_free(static_cast<pending_command *>(command), log_rule_free); }

std::vector<log_rule *> rules_of(struct log *record) { return list_values<log_rule>(&record->rules); }

struct replay {
    struct log *record;
    session *s;
};

// The priority the server knows a rule by: the default rule's is fixed,
// any other rule's is the one of its chain, which only a committed change
// moves.
std::string server_key(const log_rule *rule) {
    return rule->is_default ? std::to_string(kDefaultRulePriority) : chain_key(rule->head.chain, kKeyWord);
}

// One queued command: an addition is completed by the rule's save (its ADD
// context, its settings, DONE), a removal names the rule by the priority
// the server knows.
int send_command(void *context, pending_command *command) {
    auto *r = static_cast<replay *>(context);
    auto *rule = static_cast<log_rule *>(command->item);
    if (command->kind == RULE_ADD)
        return log_rule_save(rule, r->s);
    std::string key = server_key(rule);
    if (key.empty() || !value_fits_word(key.c_str()))
        return -1;
    return command_in(r->s, r->record->head.chain, "REMOVE RULE priority %s\r\n", key.c_str());
}

// A listed rule: the default rule stands in a copy of the service's chain,
// any other in its own context below it.
log_rule *listed_rule(struct log *record, const char *priority) {
    log_rule *rule = log_rule_create();
    if (!rule)
        return nullptr;
    field *key = &rule->fields[LOG_RULE_F_PRIORITY];
    if (field_set(key, priority) < 0) {
        log_rule_free(rule);
        return nullptr;
    }
    field_reset_is_dirty(key);
    rule->is_default = field_integer_get(key) == kDefaultRulePriority;
    rule->head.chain = rule->is_default
                           ? context_list_create_chain(record->head.chain, CONTEXT_NONE, nullptr, nullptr)
                           : context_list_create_chain_format(record->head.chain, CONTEXT_LOG_RULE,
                                                              "UPDATE RULE priority %s\r\n", priority, "", "",
                                                              "DONE\r\n");
    if (!rule->head.chain) {
        log_rule_free(rule);
        return nullptr;
    }
    return rule;
}

} // namespace

int log_init(void *record, int) {
    auto *l = static_cast<struct log *>(record);
    l->rules = list_header_init(log_rule_free);
    l->rules.count = 0;
    l->queue = list_header_init(command_free);
    return 0;
}

void log_destroy_extra(void *record) {
    auto *l = static_cast<struct log *>(record);
    list_header_destroy(&l->queue); // frees the removed rules
    list_header_destroy(&l->rules);
}

// After the settings: the listing ("priority | hostname | module" rows),
// one rule per row, then each loaded.
int log_load_rules(void *record, session *s) {
    auto *l = static_cast<struct log *>(record);
    if (session_context_ensure(s, l->head.chain) < 0)
        return -1;
    auto on_row = [&](const char *const *cells, int) {
        if (!*cells[0] || !value_fits_word(cells[0])) {
            ERR_CLI_RESPONSE("log_rule_error");
            return -1;
        }
        log_rule *rule = listed_rule(l, cells[0]);
        if (!rule)
            return -1;
        if (list_append(&l->rules, rule) < 0) {
            log_rule_free(rule);
            return -1;
        }
        rec_lend(rule);
        return 0;
    };
    if (read_table(session_connection_get(s), "LIST RULES\r\n", 3, on_row, "log_rule_error", TVX_MODULE) < 0)
        return -1;
    for (log_rule *rule : rules_of(l)) {
        if (log_rule_load(rule, s) < 0)
            return -1;
    }
    return 0;
}

// After the service's SETs: every listed rule is saved (a failure fails
// the service's save), then the queue is replayed; what the server
// accepted leaves the queue at once.  The CLI ends in the service's
// context, which the engine then leaves.
int log_save_rules(void *record, session *s, response_scanner *) {
    auto *l = static_cast<struct log *>(record);
    int result = 0;
    for (log_rule *rule : rules_of(l)) {
        if (is_add_context(rule->head.chain) == 1)
            continue; // completed by the replay
        if ((result = log_rule_save(rule, s)) < 0)
            return -1; // the CLI stays where the refusal left it
    }
    replay r{l, s};
    result = pending_command_drain(&l->queue, send_command, &r);
    if (l->queue.count < 0)
        l->queue.count = 0;
    if (result < 0)
        return -1;
    return session_context_ensure(s, l->head.chain) < 0 ? -1 : 0;
}

extern "C" {

struct log *server_config_log(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG LOG\r\n", "COMMIT\r\n");
    return chain ? log_load(s, chain) : nullptr;
}

int server_start_log_service(server *record, session *s) {
    return server_switch_service<struct log>(record, s, server_config_log, start_log_service, log_destroy,
                                             services_log_set_enable, 1);
}

int server_stop_log_service(server *record, session *s) {
    return server_switch_service<struct log>(record, s, server_config_log, stop_log_service, log_destroy,
                                             services_log_set_enable, 0);
}

log_rule *log_rule_add(struct log *record, session *s, int priority) {
    if (!record) {
        ERR_ARG("log");
        return nullptr;
    }
    if (!s)
        return nullptr;
    log_rule *rule = log_rule_create();
    if (!rule)
        return nullptr;
    field *key = &rule->fields[LOG_RULE_F_PRIORITY];
    field_integer_set(key, priority);
    field_reset_is_dirty(key);
    rule->head.chain = context_list_create_chain_format2(record->head.chain, CONTEXT_LOG_RULE,
                                                         "ADD RULE priority %d\r\n", priority, "", "", "DONE\r\n");
    // Entering the ADD context reads the server's defaults; a refused ADD
    // (a priority the server has) adds nothing.
    if (!rule->head.chain || log_rule_load(rule, s) < 0 ||
        pending_command_add(&record->rules, &record->queue, rule, RULE_ADD) < 0) {
        log_rule_free(rule);
        return nullptr;
    }
    rec_lend(rule);
    return rule;
}

int log_rule_remove(log_rule *rule, struct log *record) {
    if (!record)
        ERR_ARG("log");
    if (!rule)
        ERR_ARG("log_rule");
    if (!record || !rule)
        return -1;
    // Not listed (removed already, or another log's): nothing queued.
    return pending_command_remove(&record->rules, &record->queue, rule, RULE_REMOVE) == 0 ? 0 : -1;
}

int log_rule_remove_by_priority(struct log *record, int priority) {
    if (!record) {
        ERR_ARG("log");
        return -1;
    }
    log_rule *rule = log_rule_get_by_priority(record, priority);
    return rule ? log_rule_remove(rule, record) : -1;
}

log_rule *log_rule_get_by_priority(struct log *record, int priority) {
    if (!record) {
        ERR_ARG("log");
        return nullptr;
    }
    for (log_rule *rule : rules_of(record)) {
        if (field_integer_get(&rule->fields[LOG_RULE_F_PRIORITY]) == priority)
            return rule;
    }
    return nullptr;
}

udplisteners *log_udplisteners_get(struct log *record, session *s) {
    return udplisteners_for_service(record, record ? record->head.chain : nullptr, s, "log");
}

} // extern "C"
