// A domain's permissions: the getter below the domain, the reading of the
// permission listing into one set per administrator user and group, and the
// save of a set the record holds.  The record itself comes from its
// description (domain_permissions.rec).
#define TVX_MODULE "domain_permissions"
#include "domain_permissions_rec_impl.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "admin_reader.h"
#include "domain/domain_impl.h"
#include "permission_impl.h"
#include "protocol/list_impl.h"
#include "tavrix/domain_permissions.h"
#include "tavrix/error.h"

namespace {

constexpr tvx_gate kSince5{5, 0};

const char kForeign[] = "The permissions object must be obtained with the call domain_permissions_get() ";

// A listed name without the backslashes that escape its quotes and
// backslashes.
std::string unescaped(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p == '\\' && p[1])
            p++;
        out += *p;
    }
    return out;
}

// Reads the listing into the record's lists.  A set joins its list at its
// Deny line (or at the end of the reply), lent by the record from then on.
int read_listing(domain_permissions *record, session *s) {
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    permissions *current = nullptr;
    unsigned kind = PERMISSIONS_NO_OWNER;
    auto on_token = [&](int token, const char *text, const char *) {
        switch (token) {
        case 15:
        case 16:
            kind = token == 15 ? PERMISSIONS_ADMIN_USER : PERMISSIONS_ADMIN_GROUP;
            current = permissions_make(0, kind, 0, unescaped(text).c_str(), nullptr);
            return current ? 0 : -1;
        case 17:
            return grant_permissions(current, text);
        case 18: {
            deny_permissions(current, text);
            list_header *sets = kind == PERMISSIONS_ADMIN_USER ? &record->users : &record->groups;
            permissions *done = current;
            current = nullptr;
            if (list_append(sets, done) != 0) {
                permissions_free(done);
                return -1;
            }
            rec_lend(done);
            return 0;
        }
        default:
            return admin::unexpected(TVX_MODULE, text);
        }
    };
    int result = admin::read_reply<admin::domain_permissions_ops>(session_connection_get(s), "LIST PERMISSIONS\r\n",
                                                                  TVX_MODULE, on_token);
    // A block the reply ended without its Deny line keeps what its Allow
    // line gave.
    if (current && result == 0 && list_append(kind == PERMISSIONS_ADMIN_USER ? &record->users : &record->groups,
                                              current) == 0) {
        rec_lend(current);
        current = nullptr;
    }
    permissions_free(current);
    return result;
}

} // namespace

int domain_permissions_init(void *record, int) {
    auto *r = static_cast<domain_permissions *>(record);
    r->groups = list_header_init(permissions_free);
    r->users = list_header_init(permissions_free);
    return 0;
}

void domain_permissions_free(void *record) {
    auto *r = static_cast<domain_permissions *>(record);
    list_header_destroy(&r->groups);
    list_header_destroy(&r->users);
}

TVX_LIST_ITERATOR(admin_users_domain_permissions, domain_permissions, "domain_permissions", permissions,
                  &owner->users);
TVX_LIST_ITERATOR(admin_groups_domain_permissions, domain_permissions, "domain_permissions", permissions,
                  &owner->groups);

extern "C" {

domain_permissions *domain_permissions_get(domain *d, session *s) {
    context_list *chain = tvx_child_getter_chain(d, domain_chain(d), s, "domain", kSince5, false,
                                                 CONTEXT_PERMISSIONS, "CONFIG PERMISSIONS\r\n", "DONE\r\n");
    return chain ? domain_permissions_load(s, chain) : nullptr;
}

domain_permissions *domain_permissions_load(session *s, context_list *chain) {
    if (!chain)
        return nullptr;
    if (!session_is_open(s) || version_major(s) < 5) {
        context_list_destroy(chain);
        return nullptr;
    }
    auto *record = static_cast<domain_permissions *>(rec_new_in(&domain_permissions_desc, version_major(s), chain));
    if (!record)
        return nullptr;
    if (read_listing(record, s) < 0) {
        rec_destroy(&domain_permissions_desc, record);
        return nullptr;
    }
    return record;
}

int domain_permissions_save(permissions *set, domain_permissions *record, session *s) {
    if (!set || !record || !s)
        return -1;
    // Only a set of this record: any other would grant rights in this
    // domain's context to whoever it names, or name nobody.
    if (!list_holds(&record->users, set) && !list_holds(&record->groups, set)) {
        ERR_CUSTOM(kForeign);
        return -1;
    }
    if (!session_is_open(s))
        return -1;
    return permissions_save(set, record->head.chain, s);
}

} // extern "C"
