// Permission sets: values by name, the readers of Allow and Deny text and
// the GRANT, REVOKE and DENY lines of a save.
#define TVX_MODULE "permission"
#include "permission_impl.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// The permission entries of a set: the domain level, then the server level.
constexpr int kDomainFirst = PERMISSIONS_F_D_MANAGE_DOMAIN_CONFIG;
constexpr int kServerFirst = PERMISSIONS_F_S_MANAGE_SERVER_CONFIG;
constexpr int kEnd = PERMISSIONS_F_COUNT;
static_assert(kServerFirst - kDomainFirst == 67, "67 domain-level permissions");
static_assert(kEnd - kServerFirst == 89, "89 server-level permissions");

// Permission lines are built in this many bytes.
constexpr int kLineSize = 5096;

bool enabled(const field &f) { return f.flags != 0; }

// The entry of a name, both levels, compared without regard to case; -1.
int find(permissions *set, const char *name) {
    for (int i = kDomainFirst; i < kEnd; i++)
        if (strcasecmp(set->fields[i].key, name) == 0)
            return i;
    return -1;
}

int state_is(permissions *set, const char *name, int value) {
    if (!set || !name)
        return -1;
    int i = find(set, name);
    if (i < 0 || !enabled(set->fields[i]))
        return -1;
    return set->fields[i].value.integer == value ? 1 : 0;
}

int state_set(permissions *set, const char *name, int value) {
    if (!set || !name)
        return -1;
    int i = find(set, name);
    if (i < 0 || !enabled(set->fields[i]))
        return -1;
    return field_integer_set(&set->fields[i], value);
}

bool blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// The longest name that stands at `text` as a whole (followed by white space
// or the end), blanks inside server-level names included; -1 when none.
int name_at(permissions *set, const char *text, size_t *length) {
    int best = -1;
    size_t best_length = 0;
    for (int i = kDomainFirst; i < kEnd; i++) {
        const char *key = set->fields[i].key;
        size_t n = strlen(key);
        if (n > best_length && strncasecmp(text, key, n) == 0 && (text[n] == '\0' || blank(text[n]))) {
            best = i;
            best_length = n;
        }
    }
    *length = best_length;
    return best;
}

// Stores the value of every known name of the list without a change mark.
int set_list(permissions *set, const char *names, int value) {
    if (!set || !names)
        return 0;
    const char *p = names;
    for (;;) {
        while (blank(*p))
            p++;
        if (!*p)
            break;
        size_t length = 0;
        int i = name_at(set, p, &length);
        if (i < 0) {
            while (*p && !blank(*p))
                p++;
            continue;
        }
        field &f = set->fields[i];
        if (enabled(f)) {
            f.value.integer = value;
            field_reset_is_dirty(&f);
        } else {
            ERR_ARG("field");
        }
        p += length;
    }
    return 0;
}

// A permission line in its fixed buffer: the text, and the length it needs
// even when it no longer fits.
struct line_buffer {
    char text[kLineSize];
    size_t length = 0;
    void add(const char *part) {
        size_t n = strlen(part);
        if (length + n < sizeof text)
            memcpy(text + length, part, n + 1);
        length += n;
    }
    bool fits() const { return length < sizeof text; }
};

// The end of every line of the set, after its names; false (with an entry)
// when a value of it cannot travel as one word.  Empty: the set is not sent.
bool line_tail(permissions *set, line_buffer &tail) {
    const char *owner = permissions_owner(set);
    const char *resource = permissions_resource(set);
    if (set->owned) {
        tail.add(") ");
        if (set->server_level) {
            tail.add("on server");
            return true;
        }
        if (!resource || !value_fits_word(resource)) {
            ERR_ARG("resource");
            return false;
        }
        tail.add("on domain name ");
        tail.add(resource);
        return true;
    }
    if (set->server_level)
        return true;
    if (!owner || !value_fits_word(owner)) {
        ERR_ARG("name");
        return false;
    }
    tail.add(") to admin-");
    tail.add(set->kind == PERMISSIONS_ADMIN_USER ? "user" : set->kind == PERMISSIONS_ADMIN_GROUP ? "group" : "");
    tail.add(" name ");
    tail.add(owner);
    return true;
}

// One stage of a save: the line of every marked entry that holds `value`;
// 0 when it was accepted or had nothing to send, -1 otherwise.  The marks of
// an accepted line are cleared.
int save_stage(permissions *set, response_scanner *scanner, tcp_connection *conn, const char *head, int value,
               const char *tail) {
    line_buffer line;
    line.add(head);
    bool any = false;
    for (int i = kDomainFirst; i < kEnd; i++) {
        const field &f = set->fields[i];
        if (enabled(f) && field_is_dirty(&f) && f.value.integer == value) {
            line.add(f.key);
            line.add(" ");
            any = true;
        }
    }
    if (!any)
        return 0;
    line.add(tail);
    line.add("\r\n");
    if (!line.fits()) {
        ERR_BUFFER(line.length, kLineSize);
        return -1;
    }
    if (do_command_with_buffer(scanner, conn, line.text) < 0)
        return -1;
    for (int i = kDomainFirst; i < kEnd; i++) {
        field &f = set->fields[i];
        if (enabled(f) && field_is_dirty(&f) && f.value.integer == value)
            field_reset_is_dirty(&f);
    }
    return 0;
}

} // namespace

permissions *permissions_make(int server_level, unsigned kind, int owned, const char *owner, const char *resource) {
    auto *set = static_cast<permissions *>(rec_new(&permissions_desc, 0));
    if (!set)
        return nullptr;
    set->server_level = server_level ? 1 : 0;
    set->kind = kind;
    set->owned = owned;
    // Only the set's own level is enabled; the other keeps its names.
    int off_first = set->server_level ? kDomainFirst : kServerFirst;
    int off_end = set->server_level ? kServerFirst : kEnd;
    for (int i = off_first; i < off_end; i++)
        set->fields[i].flags = 0;
    if ((owner && field_string_set(&set->fields[PERMISSIONS_F_OWNER_NAME], owner) < 0) ||
        (resource && field_string_set(&set->fields[PERMISSIONS_F_RESOURCE], resource) < 0)) {
        permissions_free(set);
        return nullptr;
    }
    field_reset_is_dirty(&set->fields[PERMISSIONS_F_OWNER_NAME]);
    field_reset_is_dirty(&set->fields[PERMISSIONS_F_RESOURCE]);
    return set;
}

int permissions_free(void *set) {
    if (!set)
        return -1;
    rec_destroy(&permissions_desc, set);
    return 0;
}

const char *permissions_owner(permissions *set) { return set ? set->fields[PERMISSIONS_F_OWNER_NAME].value.str : nullptr; }

const char *permissions_resource(permissions *set) {
    return set ? set->fields[PERMISSIONS_F_RESOURCE].value.str : nullptr;
}

int permissions_owner_set(permissions *set, const char *owner) {
    if (!set)
        return -1;
    field *f = &set->fields[PERMISSIONS_F_OWNER_NAME];
    int r = field_string_set(f, owner);
    field_reset_is_dirty(f);
    return r;
}

extern "C" {

permissions *permissions_create(int server_level) {
    return permissions_make(server_level, PERMISSIONS_NO_OWNER, 0, nullptr, nullptr);
}

int permissions_destroy(void *set) {
    // Only a live set that no record keeps: a record frees its own.
    return rec_destroy_checked(&permissions_desc, set);
}

int permission_is_granted(permissions *set, const char *name) { return state_is(set, name, 1); }
int permission_is_denied(permissions *set, const char *name) { return state_is(set, name, -1); }
int permission_is_uninitted(permissions *set, const char *name) { return state_is(set, name, 0); }

int grant_permission(permissions *set, const char *name) { return state_set(set, name, 1); }
int revoke_permission(permissions *set, const char *name) { return state_set(set, name, 0); }
int deny_permission(permissions *set, const char *name) { return state_set(set, name, -1); }

int grant_permissions(permissions *set, const char *names) { return set_list(set, names, 1); }
int deny_permissions(permissions *set, const char *names) { return set_list(set, names, -1); }

const char *permissions_admin_user_name_get(permissions *set) {
    return set && set->kind == PERMISSIONS_ADMIN_USER ? permissions_owner(set) : nullptr;
}

const char *permissions_group_user_name_get(permissions *set) {
    return set && set->kind == PERMISSIONS_ADMIN_GROUP ? permissions_owner(set) : nullptr;
}

const char *permissions_domain_get(permissions *set) {
    return set && !set->server_level ? permissions_resource(set) : nullptr;
}

int permissions_save(permissions *set, context_list *chain, session *s) {
    if (!set)
        ERR_ARG("per");
    if (!s)
        ERR_ARG("session");
    if (!set || !s || !chain)
        return -1;
    line_buffer tail;
    if (!line_tail(set, tail))
        return -1;
    if (!tail.fits()) {
        ERR_BUFFER(tail.length + 2, kLineSize);
        return -1;
    }
    if (tail.length == 0)
        return 0; // a server-level set read outside an administrator record
    if (session_context_ensure(s, chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int result = save_stage(set, scanner, conn, "GRANT permission (", 1, tail.text);
    if (result == 0)
        result = save_stage(set, scanner, conn, "REVOKE permission (", 0, tail.text);
    if (result == 0)
        result = save_stage(set, scanner, conn, "DENY permission (", -1, tail.text);
    responselex_destroy(scanner);
    return result;
}

} // extern "C"
