// One rule of the logging service: keyed by its priority, loaded and saved
// in its own context, which DONE leaves.  The default rule stands in the
// service's own context: it is shown from there and never saved.
#define TVX_MODULE "log"
#include "logging_impl.h"

#include "tavrix/error.h"
#include "tavrix/field.h"

int log_rule_free(void *rule) {
    if (!rule)
        return -1;
    rec_destroy(&log_rule_desc, rule);
    return 0;
}

extern "C" {

log_rule *log_rule_create(void) { return static_cast<log_rule *>(rec_new(&log_rule_desc, 0)); }

int log_rule_destroy(void *rule) { return rec_destroy_checked(&log_rule_desc, rule); }

int log_rule_load(log_rule *rule, session *s) {
    if (!rule || !s || !rule->head.chain)
        return -1;
    // The priority is the key the rule was listed or added under, whatever
    // its SHOW says.
    field *priority = &rule->fields[LOG_RULE_F_PRIORITY];
    const int key = field_integer_get(priority);
    int r = rule->is_default ? rec_read_show_as(&log_rule_desc, rule, s, "SHOW RULE priority 1000\r\n")
                             : rec_read_show(&log_rule_desc, rule, s);
    field_integer_set(priority, key);
    if (r < 0)
        return -1;
    rec_clear_marks(&log_rule_desc, rule);
    return 0;
}

int log_rule_save(log_rule *rule, session *s) {
    if (!rule)
        ERR_ARG("log_rule");
    if (!s)
        ERR_ARG("session");
    if (!rule || !s)
        return -1;
    if (rule->is_default)
        return 0;
    // The priority goes first (the first setting); the save re-keys the
    // rule by a committed new priority and turns a committed addition into
    // its UPDATE form.
    return rec_save(&log_rule_desc, rule, s);
}

} // extern "C"
