// A TCP listener of a service: loading and saving its settings in its own
// context, and reaching its allow and deny rules and its SSL control.
#define TVX_MODULE "listener"
#include "listener_impl.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

void clear_marks(listener *l) {
    for (int i = 0; i < LISTENER_F_COUNT; i++)
        field_reset_is_dirty(&l->fields[i]);
}

// The address is the listener's key: it travels unquoted in the enter
// commands, so it must be one plain word.
bool address_usable(const char *address) { return address && *address && value_fits_word(address); }

} // namespace

int listener_decimal_value(const char *text) {
    if (!text)
        return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL) {
            v = 2147483648LL;
            break;
        }
    }
    if (negative)
        return (int)-v;
    return v > INT_MAX ? INT_MAX : (int)v;
}

int listener_free(void *record) {
    if (!record)
        return -1;
    rec_destroy(&listener_desc, record);
    return 0;
}

extern "C" {

listener *listener_create(void) { return static_cast<listener *>(rec_new(&listener_desc, 0)); }

int listener_destroy(void *record) {
    if (!record)
        return -1;
    // Only a listener of the caller's own: a listener lent by its set is
    // freed with the set or by listeners_remove.
    if (!tvx_record_alive_as(record, "listener") || static_cast<listener *>(record)->owned) {
        ERR_ARG("listener");
        return -1;
    }
    return listener_free(record);
}

int listener_load(listener *record, session *s) {
    if (!record || !s || !record->head.chain)
        return -1;
    if (rec_read_show(&listener_desc, record, s) < 0)
        return -1;
    clear_marks(record);
    return 0;
}

int listener_save(listener *record, session *s) {
    if (!record)
        ERR_ARG("listener");
    if (!s)
        ERR_ARG("session");
    if (!record || !s)
        return -1;
    field *f = record->fields;
    field *address = &f[LISTENER_F_ADDRESS];
    const bool rekey = field_is_dirty(address);
    if (rekey && !address_usable(field_string_get(address))) {
        ERR_ARG("address");
        return -1;
    }
    context_list *chain = record->head.chain;
    if (!chain || session_context_ensure(s, chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int result = 0;
    if (rekey)
        result = field_save(scanner, conn, address);
    for (int i = 0; i < LISTENER_F_COUNT && result == 0; i++) {
        if (i != LISTENER_F_ADDRESS)
            result = field_save(scanner, conn, &f[i]);
    }
    responselex_destroy(scanner);
    if (session_context_finalize(s, chain, result) < 0 || result < 0)
        return -1;
    clear_marks(record); // the commit applied the SETs
    // The new key only once the server committed it ("UPDATE LISTENER
    // address <address>": the address is the fourth word).
    if (rekey && context_list_rekey(chain, 3, field_string_get(address)) < 0)
        return -1;
    return 0;
}

rules *listener_get_rules(listener *record, session *s) {
    if (!record || !s || !record->head.chain)
        return nullptr;
    context_list *copy = context_list_create_chain(record->head.chain, CONTEXT_NONE, nullptr, nullptr);
    if (!copy)
        return nullptr;
    return rules_load(s, copy);
}

ssl_control *listener_get_ssl_control(listener *record, session *s) {
    if (!record || !s || !record->head.chain)
        return nullptr;
    context_list *chain = context_list_create_chain(record->head.chain, CONTEXT_SSL_CONTROL, "CONFIG SSLCONTROL\r\n",
                                                    "DONE\r\n");
    if (!chain)
        return nullptr;
    return ssl_control_load(s, chain);
}

} // extern "C"
