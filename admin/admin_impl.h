// What administrator users and groups share: opening and loading, the
// commands that act at once, and their permission sets.  admin_user.cpp and
// admin_group.cpp describe their kind once and pass it to these.
#pragma once

#include "aacl_impl.h"
#include "admin_core.h"
#include "permission_impl.h"
#include "protocol/record.h"

struct admin_kind {
    const rec_desc *desc;
    unsigned owner_kind;         // PERMISSIONS_ADMIN_USER or PERMISSIONS_ADMIN_GROUP
    int add_variant;             // the AACL context commands that add and open one
    int update_variant;
    admin_core *(*core)(void *record);
    list_header *(*listed)(aacl *a); // the names of the record's kind in the AACL record
    const char *password_format; // "SET password ..." (quoted or one word)
    const char *foreign_kind;    // save refusals: a set of another kind, another owner
    const char *foreign_owner;
    int (*after_show)(void *record, session *s); // further reading at load, or NULL
};

// Opening: "UPDATE ..." (password NULL) or "ADD ..." below the AACL context.
void *admin_open(const admin_kind &k, aacl *a, session *s, const char *name, const char *password, bool add);
void *admin_load(const admin_kind &k, session *s, context_list *chain);
void admin_core_init(admin_core *core);
void admin_core_free(admin_core *core);

int admin_name_set(const admin_kind &k, void *record, session *s, const char *name);
int admin_description_set(const admin_kind &k, void *record, session *s, const char *text);
int admin_password_set(const admin_kind &k, void *record, session *s, const char *password);
int admin_parent_add(const admin_kind &k, void *record, session *s, const char *group);
int admin_parent_remove(const admin_kind &k, void *record, session *s, const char *group);

permissions *admin_server_permissions(const admin_kind &k, void *record);
permissions *admin_domain_permissions(const admin_kind &k, void *record, const char *domain);
int admin_permissions_save(const admin_kind &k, permissions *set, void *record, session *s);
permissions *admin_effective_permissions(const admin_kind &k, void *record, session *s, const char *domain);

// The domain of the set an iterator stands on, lent; NULL with an entry.
const char *admin_iterator_domain(tvx::list_iterator *it);

// The interface functions that administrator users and groups share, for
// the record type T (admin_user, admin_group) described by the admin_kind K;
// DESCRIPTION_SET names the setter of its description.  Expanded once in
// each record's source, after its public header.
#define TVX_ADMIN_INTERFACE(T, K, DESCRIPTION_SET)                                                               \
    TVX_LIST_ITERATOR(T##_parent, T, #T, const char, &owner->core.parents);                                      \
    TVX_LIST_ITERATOR(T##_domain_permissions, T, #T, permissions, &owner->core.domains);                         \
    extern "C" {                                                                                                 \
    T *T##_create(void) { return static_cast<T *>(rec_new((K).desc, 0)); }                                       \
    T *aacl_##T##_get(aacl *a, session *s, const char *name) {                                                   \
        return static_cast<T *>(admin_open(K, a, s, name, nullptr, false));                                      \
    }                                                                                                            \
    T *T##_load(session *s, context_list *chain) { return static_cast<T *>(admin_load(K, s, chain)); }           \
    int T##_name_set(T *record, session *s, const char *name) { return admin_name_set(K, record, s, name); }     \
    int DESCRIPTION_SET(T *record, session *s, const char *text) {                                               \
        return admin_description_set(K, record, s, text);                                                        \
    }                                                                                                            \
    int T##_password_set(T *record, session *s, const char *password) {                                          \
        return admin_password_set(K, record, s, password);                                                       \
    }                                                                                                            \
    int T##_add_parent_group(T *record, session *s, const char *group) {                                         \
        return admin_parent_add(K, record, s, group);                                                            \
    }                                                                                                            \
    int T##_remove_parent_group(T *record, session *s, const char *group) {                                      \
        return admin_parent_remove(K, record, s, group);                                                         \
    }                                                                                                            \
    permissions *T##_get_server_permissions(T *record) { return admin_server_permissions(K, record); }           \
    permissions *T##_get_domain_permissions(T *record, const char *domain) {                                     \
        return admin_domain_permissions(K, record, domain);                                                      \
    }                                                                                                            \
    int T##_permissions_save(permissions *set, T *record, session *s) {                                          \
        return admin_permissions_save(K, set, record, s);                                                        \
    }                                                                                                            \
    permissions *T##_get_effective_permissions_on_server(T *record, session *s) {                                \
        return admin_effective_permissions(K, record, s, nullptr);                                               \
    }                                                                                                            \
    permissions *T##_get_effective_permissions_on_domain(T *record, session *s, const char *domain) {            \
        return domain ? admin_effective_permissions(K, record, s, domain) : nullptr;                             \
    }                                                                                                            \
    const char *T##_domain_permissions_iterator_domain_name(T##_domain_permissions_iterator *it) {               \
        return admin_iterator_domain(it);                                                                        \
    }                                                                                                            \
    }                                                                                                            \
    static_assert(true, "")
