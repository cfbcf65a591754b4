// The service switch set: parsing the server's list, the switches and saving.
#define TVX_MODULE "services"
#include "services_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// Indexed by service_index, so the order here must follow that enum. These strings are both what
// the parser matches and what services_save sends.
const char *const kNames[SERVICE_COUNT] = {
    "processing", "smtpIncoming", "smtpOutgoing", "pop3",     "pop3Proxy", "rpop",      "imap",     "imapProxy",
    "webmail",    "webmailProxy", "webadmin",     "cli",      "log",       "reporting", "ftpBackup",
};

// Longest word the parser accepts. The list buffer below has ample room: all fifteen names with
// their separators, parentheses and NUL take 132 bytes.
constexpr size_t kMaxName = 100;
constexpr size_t kWireBuffer = 2048;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Answers -1 both for a null set and for a switch that does not apply; only the null set is
// reported through ERR_ARG. The index is not checked, so callers must pass a service_index below
// SERVICE_COUNT.
int switch_get(services *set, int index) {
    if (!set) {
        ERR_ARG("services");
        return -1;
    }
    if (set->sw[index].not_applicable)
        return -1;
    return set->sw[index].f.value.integer;
}

// The value is not narrowed to 0 or 1; services_save writes any non-zero value as on.
int switch_set(services *set, int index, int value) {
    if (!set) {
        ERR_ARG("services");
        return -1;
    }
    if (set->sw[index].not_applicable)
        return -1;
    return field_integer_set(&set->sw[index].f, value) == 0 ? 0 : -1;
}

} // namespace

const char *service_name(int index) { return index >= 0 && index < SERVICE_COUNT ? kNames[index] : nullptr; }

extern "C" {

// The zeroed allocation matters: every switch starts out applicable and the set starts out not
// lent.
services *init_services(void) {
    auto *set = static_cast<services *>(calloc(1, sizeof(services)));
    if (!set)
        return nullptr;
    for (int i = 0; i < SERVICE_COUNT; i++)
        field_init_int(&set->sw[i].f, kNames[i]);
    tvx_record_born(set, "services");
    return set;
}

// Turns on each switch named in the text and ignores unknown words, so "(pop3 IMAP foo)" enables
// pop3 and imap. Reading ends at the first ")" or at the end of the text. The caller owns the
// returned set.
services *init_services_value(const char *text) {
    if (!text)
        return nullptr;
    services *set = init_services();
    if (!set)
        return nullptr;
    const char *p = text;
    while (*p && *p != ')') {
        if (*p == '(' || is_blank(*p)) {
            p++;
            continue;
        }
        const char *name = p;
        while (*p && *p != ')' && !is_blank(*p))
            p++;
        size_t length = static_cast<size_t>(p - name);
        // One overlong word rejects the whole list, and the partly filled set is freed.
        if (length > kMaxName) {
            services_free(set);
            return nullptr;
        }
        for (int i = 0; i < SERVICE_COUNT; i++) {
            // Comparing lengths first keeps "pop3" from matching "pop3Proxy"; the word is not
            // NUL-terminated inside the text, hence the bounded compare.
            if (strlen(kNames[i]) == length && strncasecmp(kNames[i], name, length) == 0) {
                set->sw[i].f.value.integer = 1;
                // A parsed value is the starting state, not a change, so it must not make
                // services_save send anything.
                field_reset_is_dirty(&set->sw[i].f);
                break;
            }
        }
    }
    return set;
}

void services_free(services *set) {
    if (!set)
        return;
    tvx_record_dead(set);
    free(set);
}

void services_destroy(services *set) {
    if (set && set->lent) {
        ERR_ARG("services"); // belongs to its record, which frees it
        return;
    }
    services_free(set);
}

// Leaves six switches applicable: smtpIncoming, smtpOutgoing, pop3, rpop, imap and webmail. The
// others then answer -1 to getters and setters.
void domain_make_disable(services *set) {
    if (!set)
        return;
    static const int kDomainless[] = {SERVICE_PROCESSING, SERVICE_POP3_PROXY, SERVICE_IMAP_PROXY,
                                      SERVICE_WEBMAIL_PROXY, SERVICE_WEBADMIN,  SERVICE_CLI,
                                      SERVICE_LOG,        SERVICE_REPORTING,  SERVICE_FTP_BACKUP};
    for (int i : kDomainless)
        set->sw[i].not_applicable = 1;
}

void rpop_make_disable(services *set) {
    if (set)
        set->sw[SERVICE_RPOP].not_applicable = 1;
}

// Sends the complete list of enabled switches, not just the changed ones; a switch that is off is
// expressed by its absence. Returns 0 without sending when no applicable switch is marked as
// changed.
int services_save(services *set, tcp_connection *conn, const char *key) {
    if (!set || !conn)
        return -1;
    // The key stands unquoted as one word of the command.
    if (!key || !*key || !value_fits_word(key)) {
        ERR_ARG("key");
        return -1;
    }

    char wire[kWireBuffer];
    size_t length = 0;
    wire[length++] = '(';
    unsigned marked = 0;
    for (int i = 0; i < SERVICE_COUNT; i++) {
        service_switch &s = set->sw[i];
        if (s.not_applicable)
            continue;
        if (field_is_dirty(&s.f))
            marked |= 1u << i;
        if (s.f.value.integer) {
            size_t n = strnlen(kNames[i], kMaxName);
            memcpy(wire + length, kNames[i], n);
            length += n;
            wire[length++] = ' ';
        }
    }
    // The last separator becomes the closing parenthesis: "(pop3 imap " ends as "(pop3 imap)".
    // With nothing enabled, "(" grows to "()".
    if (wire[length - 1] == ' ')
        wire[length - 1] = ')';
    else
        wire[length++] = ')';
    wire[length] = '\0';

    if (!marked)
        return 0;

    // The marks stay until the owner's save saw its leave command accepted:
    // the server applies the SET only then.
    char command[CMD_COMMAND_SIZE];
    const cmd_value values[] = {cmd_word("key", key), cmd_list("value", wire)};
    if (cmd_build(command, sizeof command, "SET %s %s\r\n", values, 2) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0 || !scanner)
        return -1;
    int result = do_command_with_buffer(scanner, conn, command);
    responselex_destroy(scanner);
    return result == 0 ? 0 : -1;
}

// Each use defines a getter and a setter with a fixed index, which is why switch_get and
// switch_set need no range check.
#define SERVICE_SWITCH(stem, index)                                                                        \
    int services_##stem##_is_enable(services *set) { return switch_get(set, index); }                      \
    int services_##stem##_set_enable(services *set, int value) { return switch_set(set, index, value); }

SERVICE_SWITCH(processing, SERVICE_PROCESSING)
SERVICE_SWITCH(smtp_incoming, SERVICE_SMTP_INCOMING)
SERVICE_SWITCH(smtp_outgoing, SERVICE_SMTP_OUTGOING)
SERVICE_SWITCH(pop3, SERVICE_POP3)
SERVICE_SWITCH(pop3_proxy, SERVICE_POP3_PROXY)
SERVICE_SWITCH(rpop, SERVICE_RPOP)
SERVICE_SWITCH(imap, SERVICE_IMAP)
SERVICE_SWITCH(imap_proxy, SERVICE_IMAP_PROXY)
SERVICE_SWITCH(webmail, SERVICE_WEBMAIL)
SERVICE_SWITCH(webmail_proxy, SERVICE_WEBMAIL_PROXY)
SERVICE_SWITCH(webadmin, SERVICE_WEBADMIN)
SERVICE_SWITCH(cli, SERVICE_CLI)
SERVICE_SWITCH(log, SERVICE_LOG)
SERVICE_SWITCH(reporting, SERVICE_REPORTING)
SERVICE_SWITCH(ftp_backup, SERVICE_FTP_BACKUP)

} // extern "C"
