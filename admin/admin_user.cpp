// Administrator users: the interface over the shared administrator code.
#define TVX_MODULE "admin_user"
#include "admin_user_rec_impl.h"

#include "admin_impl.h"
#include "tavrix/admin_user.h"
#include "tavrix/error.h"

namespace {

// Takes an untyped pointer so that the kind table, init and free can share it; the cast is valid
// only for an admin_user record.
admin_core *core_of(void *record) { return &static_cast<admin_user *>(record)->core; }
list_header *listed(aacl *a) { return &a->users; }

// Filled by position: the entries must follow the member order of admin_kind, and swapping the two
// numbers or the two messages would still compile.
const admin_kind kUser = {
    &admin_user_desc,
    PERMISSIONS_ADMIN_USER,
    1, // "ADD admin-user NAME %s PASSWORD %s"
    2, // "UPDATE admin-user NAME %s"
    core_of,
    listed,
    "SET password \"%s\"\r\n",
    "The permissions must belong to the admin user!",
    "The permissions must belong to the admin user supplied as parameter and not to another admin-user or group!",
    nullptr,
};

} // namespace

// Ignores its second argument and reports success whatever admin_core_init does.
int admin_user_init(void *record, int) {
    admin_core_init(core_of(record));
    return 0;
}

void admin_user_free(void *record) { admin_core_free(core_of(record)); }

TVX_ADMIN_INTERFACE(admin_user, kUser, admin_user_display_name_set);

// The cast back relies on kUser naming admin_user_desc, the description of this record type.
admin_user *aacl_admin_user_add(aacl *a, session *s, const char *name, const char *password) {
    return static_cast<admin_user *>(admin_open(kUser, a, s, name, password, true));
}
