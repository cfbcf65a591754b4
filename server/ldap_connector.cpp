// One LDAP connector: its save refuses what it could not send before
// sending anything, naming the setting only.
#define TVX_MODULE "ldap_connector"
#include "directory_impl.h"

#include <cstring>

#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// Every changed string must fit its quoted SET command, and a new name must
// be one word, since it becomes the key of the enter command.  A refusal
// names the setting only: the value may be a secret (bindPass).
bool changes_fit(ldap_connector *record) {
    for (int i = 0; i < LDAP_CONNECTOR_F_COUNT; i++) {
        field *f = &record->fields[i];
        if (!field_is_dirty(f) || !field_is_string(f))
            continue;
        const char *value = field_string_get(f);
        bool fits = !value || value_fits_quoted(value, '"');
        if (i == LDAP_CONNECTOR_F_NAME)
            fits = value && *value && value_fits_word(value);
        if (!fits) {
            ERR_ARG(f->key);
            return false;
        }
    }
    return true;
}

} // namespace

int ldap_connector_free(void *record) {
    if (!record)
        return -1;
    rec_destroy(&ldap_connector_desc, record);
    return 0;
}

extern "C" {

int ldap_connector_save(ldap_connector *record, session *s) {
    if (!record)
        ERR_ARG("ldap_connector");
    if (!s)
        ERR_ARG("session");
    if (!record || !s)
        return -1;
    if (!changes_fit(record))
        return -1;
    // Once committed, a new name is the connector's key (the engine
    // re-keys the chain).
    return rec_save(&ldap_connector_desc, record, s);
}

context_list *ldap_connector_get_ctx_list(ldap_connector *record) { return record ? record->head.chain : nullptr; }

} // extern "C"
