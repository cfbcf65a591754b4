// The IP allow and deny rules of a listener or of a service's access
// control.  An allow rule is a context of its own (created on the server
// when it is added); a deny rule is one line in the owner's context, sent
// by the save.
#define TVX_MODULE "rules"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

#include "listener_impl.h"
#include "protocol/context_impl.h"
#include "protocol/field_impl.h"
#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/scanners.h"
#include "server/address_table.h"
#include "tavrix/alive.h"
#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// A rule's state decides what the next save sends. Loaded rules are RULE_KNOWN, which is 0 and so
// also what calloc leaves in a new record; append_added sets RULE_ADDED and remove_rule sets
// RULE_REMOVED. A saved addition becomes RULE_KNOWN, while a saved removal frees the rule.
enum rule_state { RULE_KNOWN = 0, RULE_ADDED = 1, RULE_REMOVED = 2 };

// Settings of an allow rule, in the record's order.
enum allow_index {
    // The first four positions must match those of deny_index: the shared templates and read_table
    // reach start, end, enable and priority of either kind as f[0] to f[3]. The order must also
    // match kAllowKeys, which is indexed by these values.
    A_START, A_END, A_ENABLE, A_PRIORITY, A_MAX_CONN, A_MAX_INTERVAL_CONN, A_TIME_INTERVAL, A_PEER_MAX_CONN,
    A_PEER_MAX_INTERVAL_CONN, A_PEER_TIME_INTERVAL, A_COUNT
};
enum deny_index { D_START, D_END, D_ENABLE, D_PRIORITY, D_COUNT };

// allow_rule_read looks the SHOW keys up here from A_ENABLE on, ignoring case. The two range keys
// only name their fields, because SHOW reports the range as one "ipSet" value.
const char *const kAllowKeys[A_COUNT] = {"start_ip", "end_ip", "enable", "priority", "maxConnections",
                                        "maxIntervalConnections", "timeInterval", "peerMaxConnections",
                                        "peerMaxIntervalConnections", "peerTimeInterval"};
// The order in which a save sends the changed settings of an allow rule.
const int kAllowSaveOrder[] = {A_ENABLE, A_PRIORITY, A_MAX_CONN, A_TIME_INTERVAL, A_MAX_INTERVAL_CONN,
                               A_PEER_MAX_CONN, A_PEER_TIME_INTERVAL, A_PEER_MAX_INTERVAL_CONN};

constexpr int kRangeSize = 256;
constexpr int kLineSize = 256;

} // namespace

// One allow rule with its settings. The chain is null until the rule's range is stored, because
// the range is part of the command that enters its context.
struct allow_rule {
    int state;
    context_list *chain; // owned: the rules' chain and the rule's node
    // The extra slot holds the null field that ends the array, set by allow_rule_new.
    field f[A_COUNT + 1];
    // 1 for the "start/end" form, 0 for "start-end". It picks the separator wherever the range is
    // written or cut, and the two forms count as different ranges even when their parts are equal.
    int network;
};

// A deny rule has no chain of its own, since its commands are sent in the context of the record
// that lists it.
struct deny_rule {
    int state;
    field f[D_COUNT + 1];
    int network;
};

struct rules {
    context_list *chain; // owned: the owner's chain, no node added
    list_header allow;   // owned allow_rule entries
    list_header deny;    // owned deny_rule entries
};

namespace {

// Serves as the destroy function of the allow list, hence the void pointer. It also frees rules
// that never reached a list, so the chain handed to context_list_destroy can be null, as when
// new_rule drops a duplicate.
int allow_rule_free(void *value) {
    auto *rule = static_cast<allow_rule *>(value);
    if (!rule)
        return -1;
    tvx_record_dead(rule);
    // Setting the string fields to null lets go of their text before the record itself is freed;
    // the remaining fields hold plain numbers.
    field_string_set(&rule->f[A_START], nullptr);
    field_string_set(&rule->f[A_END], nullptr);
    context_list_destroy(rule->chain);
    free(rule);
    return 0;
}

int deny_rule_free(void *value) {
    auto *rule = static_cast<deny_rule *>(value);
    if (!rule)
        return -1;
    tvx_record_dead(rule);
    field_string_set(&rule->f[D_START], nullptr);
    field_string_set(&rule->f[D_END], nullptr);
    free(rule);
    return 0;
}

// Starts from zeroed memory, so the rule has no chain, the "-" form and the state RULE_KNOWN until
// a caller says otherwise. The caller owns the result until list_append has taken it.
allow_rule *allow_rule_new() {
    auto *rule = static_cast<allow_rule *>(calloc(1, sizeof(allow_rule)));
    if (!rule) {
        ERR_MEMORY(sizeof(allow_rule));
        return nullptr;
    }
    field_init_str(&rule->f[A_START], kAllowKeys[A_START]);
    field_init_str(&rule->f[A_END], kAllowKeys[A_END]);
    field_init_bool(&rule->f[A_ENABLE], kAllowKeys[A_ENABLE]);
    // Everything from priority to the end of the enum is a number, so a numeric setting added
    // before A_COUNT is initialised here without further code, provided kAllowKeys has its key.
    for (int i = A_PRIORITY; i < A_COUNT; i++)
        field_init_int(&rule->f[i], kAllowKeys[i]);
    field_init_null(&rule->f[A_COUNT]);
    tvx_record_born(rule, "allow_rule");
    return rule;
}

deny_rule *deny_rule_new() {
    auto *rule = static_cast<deny_rule *>(calloc(1, sizeof(deny_rule)));
    if (!rule) {
        ERR_MEMORY(sizeof(deny_rule));
        return nullptr;
    }
    field_init_str(&rule->f[D_START], "start_ip");
    field_init_str(&rule->f[D_END], "end_ip");
    field_init_bool(&rule->f[D_ENABLE], "enable");
    field_init_int(&rule->f[D_PRIORITY], "priority");
    field_init_null(&rule->f[D_COUNT]);
    tvx_record_born(rule, "deny_rule");
    return rule;
}

// What sets the two kinds of rule apart.
template <typename Rule> struct rule_kind;
template <> struct rule_kind<allow_rule> {
    static constexpr const char *arg = "allow_rule";
    static constexpr const char *start_arg = "allow_rule_start_ip";
    static constexpr const char *end_arg = "allow_rule_end_ip";
    static constexpr const char *remove = "REMOVE AllowRule ipSet %s\r\n";
    // The longest command its range travels in (its UPDATE is as long).
    static bool range_fits(const char *range) {
        // REMOVE and UPDATE both have six letters, so checking one covers the other; the ADD line
        // and "SET ipSet" are shorter.
        const cmd_value v = cmd_word("range", range);
        return cmd_check(remove, &v, 1);
    }
    static list_header *list(rules *record) { return &record->allow; }
    static allow_rule *make() { return allow_rule_new(); }
    static int destroy(allow_rule *rule) { return allow_rule_free(rule); }
};
template <> struct rule_kind<deny_rule> {
    static constexpr const char *arg = "deny_rule";
    static constexpr const char *start_arg = "deny_rule_start_ip";
    static constexpr const char *end_arg = "deny_rule_end_ip";
    static constexpr const char *remove = "REMOVE DenyRule ipSet %s\r\n";
    // The longest command its range travels in: its UPDATE line, with the
    // widest priority, so that no later priority can make it too long.
    static bool range_fits(const char *range) {
        // INT_MIN prints as -2147483648, eleven characters, the widest an int can be, and "yes" is
        // longer than "no". A range accepted here therefore still fits after later changes of
        // enable or priority.
        const cmd_value v[] = {cmd_word("range", range), cmd_int("priority", INT_MIN)};
        return cmd_check("UPDATE DenyRule ipSet %s enable yes priority %d\r\n", v, 2);
    }
    static list_header *list(rules *record) { return &record->deny; }
    static deny_rule *make() { return deny_rule_new(); }
    static int destroy(deny_rule *rule) { return deny_rule_free(rule); }
};

void clear_marks(field *f, int count) {
    for (int i = 0; i < count; i++)
        field_reset_is_dirty(&f[i]);
}

// Stores both parts of a range and clears their marks; 0 or -1 (memory).
int store_range(field *f, const char *start, const char *end) {
    // Callers use this for values that came from the server or that a new rule begins with. Such
    // values are not changes to send, which is why the marks are cleared. If either part cannot be
    // stored, the marks stay as they are.
    if (field_string_set(&f[0], start) < 0 || field_string_set(&f[1], end) < 0)
        return -1;
    field_reset_is_dirty(&f[0]);
    field_reset_is_dirty(&f[1]);
    return 0;
}

// "start-end" or "start/end" into buffer (cut at kRangeSize - 1).
void format_range(char *buffer, field *f, int network) {
    // The buffer must hold kRangeSize bytes, as no size is passed. With parts "a" and "b" the
    // result is "a/b" for a network rule and "a-b" otherwise; a null part is written as empty
    // text.
    const char *start = field_string_get(&f[0]);
    const char *end = field_string_get(&f[1]);
    snprintf(buffer, kRangeSize, "%s%s%s", start ? start : "", network ? "/" : "-", end ? end : "");
}

// One part of a range travels unquoted inside commands.
bool part_fits(const char *v) { return v && *v && !strpbrk(v, " \t\r\n"); }

// A range of these parts fits every command of its rule: checked when the
// parts are given, so that no save meets a range it cannot send.
template <typename Rule> bool range_fits(const char *start, const char *end, int network) {
    // Neither part may be null, because std::string cannot be built from a null pointer. new_rule
    // tests both beforehand and part_set puts "" in place of a null one.
    std::string range = std::string(start) + (network ? "/" : "-") + end;
    return rule_kind<Rule>::range_fits(range.c_str());
}

// The first rule whose parts and form equal the text's.
template <typename Rule> Rule *find_range(const list_header *header, const char *start, const char *end, int network) {
    // The comparison is exact text, so two spellings of one address are different ranges. The
    // state is not looked at: a rule marked for removal is still found, and its range stays taken,
    // until a save has removed it. Rules with a null part are passed over because strcmp needs
    // both strings.
    for (Rule *rule : list_values<Rule>(header)) {
        const char *s = field_string_get(&rule->f[0]);
        const char *e = field_string_get(&rule->f[1]);
        if (s && e && !strcmp(s, start) && !strcmp(e, end) && rule->network == network)
            return rule;
    }
    return nullptr;
}

template <typename Rule> Rule *find_text(const list_header *header, const char *text) {
    // range_split writes a terminator into its text, so the caller's const string is copied first.
    // The parts point into that copy, which may be freed only after find_range has compared them.
    char *copy = strdup(text);
    if (!copy) {
        ERR_MEMORY(strlen(text) + 1);
        return nullptr;
    }
    char *start = nullptr, *end = nullptr;
    int network = 0;
    Rule *found = range_split(copy, &start, &end, &network) == 0 ? find_range<Rule>(header, start, end, network) : nullptr;
    free(copy);
    return found;
}

// Builds a new chain from the owner's chain plus one node that enters the rule with the given ADD
// or UPDATE command and leaves it with DONE. The range comes from the fields, so both parts and
// the network flag must be set before the call.
context_list *allow_chain(rules *record, const char *format, allow_rule *rule) {
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    return context_list_create_chain_format(record->chain, CONTEXT_ALLOW_RULE, format, range, "", "", "DONE\r\n");
}

// Reads one allow rule back with SHOW in its own context.
int allow_rule_read(allow_rule *rule, session *s) {
    // The rule must already have its chain. On success the fields hold the server's values with no
    // marks set, so a save that follows directly has no setting of this rule to send.
    if (!s || !rule->chain)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (session_context_ensure(s, rule->chain) != 0)
        return -1;
    int status = read_pairs(
        conn, "SHOW\r\n", TVX_MODULE,
        [&](const char *key, const char *value, int) {
            if (!strcasecmp(key, "ipSet")) {
                // The separator follows the form the rule already has, and a value without it is
                // refused as a bad reply. For "a-b" in a rule of the "-" form, cut points at the
                // "-", so start becomes "a" and cut + 1 gives "b".
                const char *cut = value ? strchr(value, rule->network ? '/' : '-') : nullptr;
                if (!cut) {
                    ERR_CLI_RESPONSE(value ? value : "");
                    return -1;
                }
                std::string start(value, cut - value);
                return store_range(rule->f, start.c_str(), cut + 1) < 0 ? -1 : 0;
            }
            int i = A_ENABLE;
            while (i < A_COUNT && strcasecmp(key, kAllowKeys[i]) != 0)
                i++;
            // Running off the end of the table means an unknown key. That fails the whole read
            // instead of skipping the setting.
            if (i == A_COUNT) {
                ERR_CLI_RESPONSE(key);
                return -1;
            }
            if (i == A_ENABLE)
                field_integer_set(&rule->f[i], value && !strcasecmp(value, "yes") ? 1 : 0);
            else
                field_integer_set(&rule->f[i], field_decimal_int(value));
            return 0;
        },
        [](int) { return 0; });
    if (status < 0)
        return -1;
    // Setting the fields above may mark them as changed. Without this, values just read from the
    // server could be sent back by the next save.
    clear_marks(rule->f, A_COUNT);
    return 0;
}

// Lists one kind of rule into its list: five cells a row.
template <typename Rule> int read_table(rules *record, session *s, const char *command, bool allow) {
    // Sends the LIST command in the owner's context and builds one rule from each run of five
    // cells: start, separator, end, enable, priority. Rows are appended to what the list already
    // holds. The scanner is made first, so that failure can return with nothing to release.
    address_table_scanner *scanner = nullptr;
    if (address_tablelex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int status = session_context_ensure(s, record->chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, command);
    list_header *header = allow ? &record->allow : &record->deny;
    // A negative count is raised to 0 before anything is appended, so a table without rows leaves
    // a list that counts 0.
    if (header->count < 0)
        header->count = 0;
    Rule *rule = nullptr;
    int cell = 0;
    std::string start;
    auto on_cell = [&](const char *text) -> int {
        // The counter runs on across rows and the remainder gives the column: the eighth cell has
        // counter 7, and 7 % 5 is 2, the end part of the second row.
        switch (cell++ % 5) {
        case 0:
            if (!part_fits(text)) {
                ERR_CLI_RESPONSE(text);
                return -1;
            }
            rule = rule_kind<Rule>::make();
            if (!rule)
                return -1;
            // The start text is kept aside because store_range wants both parts together, and the
            // end arrives two cells later.
            start = text;
            return 0;
        case 1:
            rule->network = !strcmp(text, "/");
            return 0;
        case 2:
            if (!part_fits(text)) {
                ERR_CLI_RESPONSE(text);
                return -1;
            }
            return store_range(rule->f, start.c_str(), text) < 0 ? -1 : 0;
        case 3:
            // Positions 2 and 3 are enable and priority in both enums, which lets one function
            // fill either kind of rule.
            field_integer_set(&rule->f[2], !strcasecmp(text, "yes") ? 1 : 0);
            return 0;
        default:
            field_integer_set(&rule->f[3], field_decimal_int(text));
            if constexpr (std::is_same_v<Rule, allow_rule>) {
                // Only now are the parts and the separator known, so the chain cannot be made
                // earlier. It uses UPDATE because the listed rule already exists on the server.
                rule->chain = allow_chain(record, "UPDATE AllowRule ipSet %s\r\n", rule);
                if (!rule->chain)
                    return -1;
            }
            clear_marks(rule->f, allow ? int(A_COUNT) : int(D_COUNT));
            rule->state = RULE_KNOWN;
            if (list_append(header, rule) < 0)
                return -1;
            // The list owns the rule from here on. Without this reset the cleanup after the loop
            // would destroy an entry the list still holds.
            rule = nullptr;
            return 0;
        }
    };
    if (status == 0)
        status = read_text_reply(conn, scanner, address_table_lex, address_table_refill, address_table_unread,
                                 [&](int token, const char *text) {
                                     if (token == TOKEN_ENTRY)
                                         return on_cell(text);
                                     if (token == TOKEN_ERROR)
                                         ERR_CLI_ERROR(text ? text : "");
                                     else
                                         ERR_CLI_RESPONSE(text ? text : "");
                                     return -1;
                                 });
    // An incomplete row is not added.
    if (rule)
        header->destroy(rule);
    address_tablelex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

// Reduces the result to 0 or -1, since callers test for values below zero and a nonzero status
// must not pass for success.
int send_status(session *s, response_scanner *scanner, const char *format, const char *value) {
    return do_command_with_scanner(scanner, session_connection_get(s), format, value) == 0 ? 0 : -1;
}

// Removes a rule the save found removed, on the server and from its list:
// 0 or -1.
// The range the server knows a rule by: an allow rule's is the one its
// context is entered by, which only a saved move changes; a deny rule's
// parts never change.
std::string known_range(allow_rule *rule) {
    // Suppose "a-b" is loaded, its start is set to "c" and it is then removed before a save. The
    // fields now say "c-b", but the server still knows "a-b", so the range is taken from the
    // chain. The fields serve only when the chain yields no key.
    std::string key = rule->chain ? chain_key(rule->chain, 3) : std::string();
    if (key.empty()) {
        char range[kRangeSize];
        format_range(range, rule->f, rule->network);
        key = range;
    }
    return key;
}
std::string known_range(deny_rule *rule) {
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    return range;
}

template <typename Rule> int remove_step(rules *record, Rule *rule, session *s, response_scanner *scanner) {
    // The range is copied out first because the rule is freed below. REMOVE is sent in the owner's
    // context, not in the rule's own. If it fails, the rule stays listed as RULE_REMOVED, so a
    // later save tries again.
    const std::string range = known_range(rule);
    if (session_context_ensure(s, record->chain) < 0 ||
        send_status(s, scanner, rule_kind<Rule>::remove, range.c_str()) < 0)
        return -1;
    list_remove_value(rule_kind<Rule>::list(record), rule);
    rule_kind<Rule>::destroy(rule);
    return 0;
}

void replace_chain(allow_rule *rule, context_list *chain) {
    context_list_destroy(rule->chain);
    rule->chain = chain;
}

// Saves one allow rule: enter its context, send a changed range, send the settings, then leave
// with DONE. A removed rule goes to remove_step instead and is freed on success, so callers must
// not use the pointer after this returns.
int allow_step(rules *record, allow_rule *rule, session *s, response_scanner *scanner) {
    if (rule->state == RULE_REMOVED)
        return remove_step(record, rule, s, scanner);
    if (session_context_ensure(s, rule->chain) < 0)
        return -1;
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    int r = 0;
    // Only a known rule can move. An added rule's range already went out in the ADD command that
    // entered its context, so it needs no SET.
    const bool moved =
        rule->state == RULE_KNOWN && (field_is_dirty(&rule->f[A_START]) || field_is_dirty(&rule->f[A_END]));
    if (moved)
        r = send_status(s, scanner, "SET ipSet %s\r\n", range);
    tcp_connection *conn = session_connection_get(s);
    // The two range parts are absent from this order because they travel together as "SET ipSet"
    // above. The first failure ends the loop, and the marks stay set because they are cleared only
    // after DONE.
    for (int i : kAllowSaveOrder) {
        if (r != 0)
            break;
        r = field_save(scanner, conn, &rule->f[i]);
    }
    if (r != 0)
        return -1;
    if (session_context_finalize(s, rule->chain, 0) < 0)
        return -1;
    // DONE applied the SETs: the marks go, and a moved or added rule is
    // found under its range from now on.
    clear_marks(rule->f, A_COUNT);
    if (moved || rule->state == RULE_ADDED) {
        // The old chain still carries ADD, or UPDATE with the former range, and entering by it
        // again would not reach the rule as it now stands. The new chain is built before the old
        // one is dropped, so a failure leaves the rule with a chain.
        context_list *chain = allow_chain(record, "UPDATE AllowRule ipSet %s\r\n", rule);
        if (!chain)
            return -1;
        replace_chain(rule, chain);
        rule->state = RULE_KNOWN;
    }
    return 0;
}

// "ADD DenyRule ..." or "UPDATE DenyRule ..." with CR LF; the line must fit
// the command buffer.
int send_deny_line(rules *record, session *s, response_scanner *scanner, const char *verb, deny_rule *rule) {
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    char line[kRangeSize + 64];
    // The longest result is 309 characters: 22 up to the range, 255 of range, 21 for " enable yes
    // priority " and 11 of number. That fits the 320 bytes of line, so n is the length actually
    // written.
    int n = snprintf(line, sizeof line, "%s DenyRule ipSet %s enable %s priority %d", verb, range,
                     field_integer_get(&rule->f[D_ENABLE]) ? "yes" : "no", field_integer_get(&rule->f[D_PRIORITY]));
    if (n < 0)
        return -1;
    // The two added characters and the terminator must fit kLineSize: n = 253 gives 255 characters
    // plus the terminator and passes, while n = 254 is refused.
    if (n + 2 >= kLineSize) {
        ERR_BUFFER(n + 2, kLineSize);
        return -1;
    }
    // Three bytes are copied so that the terminator of the literal closes the line again; the
    // snprintf one is overwritten.
    memcpy(line + n, "\r\n", 3);
    if (session_context_ensure(s, record->chain) < 0)
        return -1;
    return do_command_with_buffer(scanner, session_connection_get(s), line) == 0 ? 0 : -1;
}

// A known rule without marks sends nothing, and one with marks sends a full UPDATE line carrying
// both enable and priority, whichever of them changed.
int deny_step(rules *record, deny_rule *rule, session *s, response_scanner *scanner) {
    if (rule->state == RULE_REMOVED)
        return remove_step(record, rule, s, scanner);
    if (rule->state == RULE_KNOWN) {
        if (!fields_are_dirty(&rule->f[0], &rule->f[D_COUNT]))
            return 0;
        if (send_deny_line(record, s, scanner, "UPDATE", rule) < 0)
            return -1;
        clear_marks(rule->f, D_COUNT);
        return 0;
    }
    // A refused addition is dropped from the list and freed, so the pointer deny_rule_add returned
    // ends with the failed save. A failed UPDATE, in contrast, keeps the rule and its marks.
    if (send_deny_line(record, s, scanner, "ADD", rule) < 0) {
        list_remove_value(&record->deny, rule);
        deny_rule_free(rule);
        return -1;
    }
    clear_marks(rule->f, D_COUNT);
    rule->state = RULE_KNOWN;
    return 0;
}

// Accessors: the rule's own field, or the entry for a missing rule.
template <typename Rule> field *rule_field(Rule *rule, int index, const char *name) {
    if (!rule) {
        ERR_ARG(name);
        return nullptr;
    }
    return &rule->f[index];
}

// A missing rule is reported under the given name and read as -1.
template <typename Rule> int int_get(Rule *rule, int index, const char *name) {
    field *f = rule_field(rule, index, name);
    return f ? field_integer_get(f) : -1;
}

template <typename Rule> int int_set(Rule *rule, int index, const char *name, int value) {
    field *f = rule_field(rule, index, name);
    return f && field_integer_set(f, value) == 0 ? 0 : -1;
}

// A range part: "" when the rule is of the other form.
template <typename Rule> const char *part_get(Rule *rule, int index, const char *name, bool network) {
    field *f = rule_field(rule, index, name);
    if (!f)
        return nullptr;
    // One pair of fields serves both forms. For the rule "a/b" the start_ip getter gives "" and
    // the network getter gives "a"; a null result is left for a missing rule.
    if ((rule->network != 0) != network)
        return "";
    const char *v = field_string_get(f);
    return v ? v : "";
}

int part_set(allow_rule *rule, int index, bool network, const char *value) {
    field *f = rule_field(rule, index, "allow_rule");
    if (!f)
        return -1;
    // The range of a rule being added is the one its ADD context was
    // entered with: it changes only once the rule is known to the server.
    if ((rule->network != 0) != network || rule->state == RULE_ADDED || !part_fits(value))
        return -1;
    // The new part is checked together with the one already stored, because the limit applies to
    // the whole range. Nothing is stored when the pair does not fit, so the rule keeps its old
    // range.
    const char *other = field_string_get(&rule->f[index == A_START ? A_END : A_START]);
    const char *start = index == A_START ? value : other, *end = index == A_START ? other : value;
    if (!range_fits<allow_rule>(start ? start : "", end ? end : "", network))
        return -1;
    return field_string_set(f, value) == 0 ? 0 : -1;
}

// A new rule of the range, in no list yet: NULL (with the entries) for a
// missing record or part, for a part that does not fit, or for a range the
// record holds already; likewise, without an entry, when `go` is false.
template <typename Rule> Rule *new_rule(rules *record, const char *start, const char *end, int network, bool go) {
    using K = rule_kind<Rule>;
    // Each missing argument gets its own entry before the joint test returns, so one call can
    // report several.
    if (!record)
        ERR_ARG("rules");
    if (!start)
        ERR_ARG(K::start_arg);
    if (!end)
        ERR_ARG(K::end_arg);
    if (!record || !start || !end || !go)
        return nullptr;
    if (!part_fits(start) || !part_fits(end) || !range_fits<Rule>(start, end, network))
        return nullptr;
    Rule *rule = K::make();
    if (!rule)
        return nullptr;
    // The caller may pass any nonzero value, but find_range compares the flag with ==. Storing 1
    // for a 2, say, makes the rule equal to a loaded one of the same form.
    rule->network = network ? 1 : 0;
    // The new rule is in no list yet, so the search cannot find the rule itself and a hit is a
    // true duplicate.
    if (store_range(rule->f, start, end) < 0 || find_range<Rule>(K::list(record), start, end, rule->network)) {
        K::destroy(rule);
        return nullptr;
    }
    return rule;
}

// Lists a rule being added; NULL (the rule freed) when it cannot be.
template <typename Rule> Rule *append_added(rules *record, Rule *rule) {
    // Takes over the rule in either outcome: the list owns it on success and it is freed on
    // failure, so callers can return the result directly.
    rule->state = RULE_ADDED;
    list_header *list = rule_kind<Rule>::list(record);
    if (list->count < 0)
        list->count = 0;
    if (list_append(list, rule) < 0) {
        rule_kind<Rule>::destroy(rule);
        return nullptr;
    }
    return rule;
}

// A rule added and not saved goes at once; a known one is marked for the
// save to remove.
template <typename Rule> int remove_rule(rules *record, Rule *rule) {
    using K = rule_kind<Rule>;
    if (!record)
        ERR_ARG("rules");
    if (!rule)
        ERR_ARG(K::arg);
    if (!record || !rule)
        return -1;
    // Only a rule of this record: another owner's rule must not be removed
    // in this owner's context.
    if (!list_holds(K::list(record), rule)) {
        ERR_ARG(K::arg);
        return -1;
    }
    if (rule->state == RULE_ADDED) {
        list_remove_value(K::list(record), rule);
        K::destroy(rule);
    } else {
        // The rule stays in the list, and lookups and accessors still reach it, until a save has
        // sent the REMOVE.
        rule->state = RULE_REMOVED;
    }
    return 0;
}

} // namespace

TVX_LIST_ITERATOR(allow_rule, rules, "rules", allow_rule, &owner->allow);
TVX_LIST_ITERATOR(deny_rule, rules, "rules", deny_rule, &owner->deny);

extern "C" {

// Cuts the text in place; start and end point into it and live only as long as it does. "-" is
// looked for first and "/" only without it, so "a/b-c" splits into "a/b" and "c". An empty part,
// as in "-b" or "a-", is refused with the text and the outputs untouched.
int range_split(char *text, char **start, char **end, int *network) {
    if (!text || !start || !end || !network)
        return -1;
    int net = 0;
    char *cut = strchr(text, '-');
    if (!cut) {
        net = 1;
        cut = strchr(text, '/');
    }
    if (!cut || cut == text || cut[1] == '\0')
        return -1;
    *cut = '\0';
    *start = text;
    *end = cut + 1;
    *network = net;
    return 0;
}

// The caller owns the returned copy, made with strdup, and releases it with free. It shows the
// fields as they stand, including a change not yet saved.
char *allow_rule_range(allow_rule *rule) {
    if (!rule)
        return nullptr;
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    char *copy = strdup(range);
    if (!copy)
        ERR_MEMORY(strlen(range) + 1);
    return copy;
}

char *deny_rule_range(deny_rule *rule) {
    if (!rule)
        return nullptr;
    char range[kRangeSize];
    format_range(range, rule->f, rule->network);
    char *copy = strdup(range);
    if (!copy)
        ERR_MEMORY(strlen(range) + 1);
    return copy;
}

// Takes ownership of the chain only on success; when null is returned the chain is still the
// caller's to destroy.
rules *rules_create(context_list *chain) {
    if (!chain)
        return nullptr;
    auto *record = static_cast<rules *>(calloc(1, sizeof(rules)));
    if (!record)
        return nullptr;
    record->chain = chain;
    record->allow = list_header_init(allow_rule_free);
    record->deny = list_header_init(deny_rule_free);
    tvx_record_born(record, "rules");
    return record;
}

// Frees the listed rules through the destroy functions given to the list headers, so rule pointers
// obtained from this record end here too.
int rules_destroy(rules *record) {
    if (!record)
        return -1;
    tvx_record_dead(record);
    list_header_destroy(&record->allow);
    list_header_destroy(&record->deny);
    context_list_destroy(record->chain);
    free(record);
    return 0;
}

// Owns the chain from the call on: each failing path destroys it, either directly or through
// rules_destroy once the record holds it. Callers must not free it after a null result.
rules *rules_load(session *s, context_list *chain) {
    if (!s || !chain) {
        context_list_destroy(chain);
        return nullptr;
    }
    rules *record = rules_create(chain);
    if (!record) {
        context_list_destroy(chain);
        return nullptr;
    }
    if (allow_rules_load(record, s) < 0 || deny_rules_load(record, s) < 0) {
        rules_destroy(record);
        return nullptr;
    }
    return record;
}

int allow_rules_load(rules *record, session *s) {
    if (!record || !s)
        return -1;
    if (read_table<allow_rule>(record, s, "LIST ALLOWRULES\r\n", true) < 0)
        return -1;
    // The table gives only range, enable and priority; the connection limits come from SHOW in
    // each rule's own context. This runs after the LIST reply has been read, since both use the
    // same connection.
    for (allow_rule *rule : list_values<allow_rule>(&record->allow)) {
        if (allow_rule_read(rule, s) < 0)
            return -1;
    }
    return 0;
}

int deny_rules_load(rules *record, session *s) {
    if (!record || !s)
        return -1;
    return read_table<deny_rule>(record, s, "LIST DENYRULES\r\n", false);
}

// Sends allow rules first and deny rules after them, sharing one reply scanner. The first failure
// stops the work, and rules already handled keep their new state.
int rules_save(rules *record, session *s) {
    if (!record)
        ERR_ARG("rules");
    if (!s)
        ERR_ARG("session");
    if (!record || !s)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = 0;
    for (allow_rule *rule : list_values<allow_rule>(&record->allow)) {
        // The step may take the rule out of the list and free it, so the loop body must not touch
        // the rule afterwards.
        if ((result = allow_step(record, rule, s, scanner)) < 0)
            break;
    }
    if (result == 0) {
        for (deny_rule *rule : list_values<deny_rule>(&record->deny)) {
            if ((result = deny_step(record, rule, s, scanner)) < 0)
                break;
        }
    }
    responselex_destroy(scanner);
    // After success the CLI leaves the owner's context (a rule-less save
    // enters it first); after a failure the context it stands in.
    if (result == 0 && session_context_ensure(s, record->chain) < 0)
        result = -1;
    if (session_context_finalize(s, record->chain, result) < 0)
        return -1;
    return result;
}

// Talks to the server at once, unlike deny_rule_add. The range is checked and stored first because
// the ADD command is built from it, and the rule is listed only after its defaults were read.
allow_rule *allow_rule_add(rules *record, session *s, const char *start, const char *end, int network) {
    allow_rule *rule = new_rule<allow_rule>(record, start, end, network, s != nullptr);
    if (!rule)
        return nullptr;
    rule->chain = allow_chain(record, "ADD AllowRule ipSet %s\r\n", rule);
    // Entering the ADD context creates the rule; SHOW reads its defaults.
    if (!rule->chain || allow_rule_read(rule, s) < 0) {
        allow_rule_free(rule);
        return nullptr;
    }
    return append_added(record, rule);
}

deny_rule *deny_rule_add(rules *record, const char *start, const char *end, int network) {
    deny_rule *rule = new_rule<deny_rule>(record, start, end, network, true);
    if (!rule)
        return nullptr;
    // A deny rule has no context whose defaults could be read, so they are set here. Unless
    // changed before the save, its line reads "enable yes priority 500".
    field_integer_set(&rule->f[D_ENABLE], 1);
    field_integer_set(&rule->f[D_PRIORITY], 500);
    field_set_is_dirty(&rule->f[D_ENABLE]);
    field_set_is_dirty(&rule->f[D_PRIORITY]);
    return append_added(record, rule);
}

int allow_rule_remove(rules *record, allow_rule *rule) { return remove_rule(record, rule); }

int deny_rule_remove(rules *record, deny_rule *rule) { return remove_rule(record, rule); }

allow_rule *rules_allow_rule_get_by_ip_range(rules *record, const char *range) {
    return record && range ? find_text<allow_rule>(&record->allow, range) : nullptr;
}

deny_rule *rules_deny_rule_get_by_ip_range(rules *record, const char *range) {
    return record && range ? find_text<deny_rule>(&record->deny, range) : nullptr;
}

int rules_allow_rule_remove_by_ip_range(rules *record, const char *range) {
    allow_rule *rule = rules_allow_rule_get_by_ip_range(record, range);
    return rule ? allow_rule_remove(record, rule) : -1;
}

int rules_deny_rule_remove_by_ip_range(rules *record, const char *range) {
    deny_rule *rule = rules_deny_rule_get_by_ip_range(record, range);
    return rule ? deny_rule_remove(record, rule) : -1;
}

// Pastes the setting's name into a getter and a setter: ALLOW_INT(enable, A_ENABLE) defines
// allow_rule_enable_get and allow_rule_enable_set. The first argument is therefore part of the
// public function names.
#define ALLOW_INT(name, index)                                                                                   \
    int allow_rule_##name##_get(allow_rule *rule) { return int_get(rule, index, "allow_rule"); }                  \
    int allow_rule_##name##_set(allow_rule *rule, int value) { return int_set(rule, index, "allow_rule", value); }

ALLOW_INT(enable, A_ENABLE)
ALLOW_INT(priority, A_PRIORITY)
ALLOW_INT(maxConnections, A_MAX_CONN)
ALLOW_INT(maxIntervalConnections, A_MAX_INTERVAL_CONN)
ALLOW_INT(timeInterval, A_TIME_INTERVAL)
ALLOW_INT(peerMaxConnections, A_PEER_MAX_CONN)
ALLOW_INT(peerMaxIntervalConnections, A_PEER_MAX_INTERVAL_CONN)
ALLOW_INT(peerTimeInterval, A_PEER_TIME_INTERVAL)
#undef ALLOW_INT

int deny_rule_enable_get(deny_rule *rule) { return int_get(rule, D_ENABLE, "deny_rule"); }
int deny_rule_enable_set(deny_rule *rule, int value) { return int_set(rule, D_ENABLE, "deny_rule", value); }
int deny_rule_priority_get(deny_rule *rule) { return int_get(rule, D_PRIORITY, "deny_rule"); }
int deny_rule_priority_set(deny_rule *rule, int value) { return int_set(rule, D_PRIORITY, "deny_rule", value); }

const char *allow_rule_start_ip_get(allow_rule *rule) { return part_get(rule, A_START, "allow_rule", false); }
const char *allow_rule_end_ip_get(allow_rule *rule) { return part_get(rule, A_END, "allow_rule", false); }
const char *allow_rule_network_get(allow_rule *rule) { return part_get(rule, A_START, "allow_rule", true); }
const char *allow_rule_netmask_get(allow_rule *rule) { return part_get(rule, A_END, "allow_rule", true); }
const char *deny_rule_start_ip_get(deny_rule *rule) { return part_get(rule, D_START, "deny_rules", false); }
const char *deny_rule_end_ip_get(deny_rule *rule) { return part_get(rule, D_END, "deny_rules", false); }
const char *deny_rule_network_get(deny_rule *rule) { return part_get(rule, D_START, "deny_rule", true); }
const char *deny_rule_netmask_get(deny_rule *rule) { return part_get(rule, D_END, "deny_rule", true); }
// The four setters change a part only within the form the rule already has: the start_ip and
// end_ip setters return -1 on a network rule, and the network and netmask ones on a "-" rule. None
// of them switches the form.
int allow_rule_start_ip_set(allow_rule *rule, const char *value) { return part_set(rule, A_START, false, value); }
int allow_rule_end_ip_set(allow_rule *rule, const char *value) { return part_set(rule, A_END, false, value); }
int allow_rule_network_set(allow_rule *rule, const char *value) { return part_set(rule, A_START, true, value); }
int allow_rule_netmask_set(allow_rule *rule, const char *value) { return part_set(rule, A_END, true, value); }
int allow_rule_is_ip_set_form(allow_rule *rule) { return rule ? !rule->network : -1; }
int deny_rule_is_ip_set_form(deny_rule *rule) { return rule ? !rule->network : -1; }

} // extern "C"

// Works on a copy because rules_load takes over the chain it is given, while the caller's chain
// stays with the caller. The returned record is released with rules_destroy.
rules *rules_of(context_list *chain, session *s) {
    if (!chain || !s)
        return nullptr;
    context_list *copy = context_list_create_chain(chain, CONTEXT_NONE, nullptr, nullptr);
    return copy ? rules_load(s, copy) : nullptr;
}
