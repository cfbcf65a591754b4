// Administrator groups: the interface over the shared administrator code,
// and the group's direct members.
#define TVX_MODULE "admin_group"
#include "admin_group_rec_impl.h"

#include "admin_impl.h"
#include "admin_reader.h"
#include "tavrix/admin_group.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// Lets the shared code reach the core from an untyped record. The cast is right only for records
// made from admin_group_desc, which kGroup pairs with it.
admin_core *core_of(void *record) { return &static_cast<admin_group *>(record)->core; }
// Names the list that admin_open extends after a successful ADD.
list_header *listed(aacl *a) { return &a->groups; }

// "LIST members": the direct user and group members.
int read_members(void *record, session *s) {
    // Does not enter a context itself: it relies on admin_load calling it right after SHOW, when
    // the session stands in this group.
    auto *g = static_cast<admin_group *>(record);
    auto on_token = [&](int token, const char *text, const char *) {
        if (token == 15)
            return aacl_names_append(&g->user_members, text);
        if (token == 16)
            return aacl_names_append(&g->group_members, text);
        // Token 19 is accepted without storing anything; other unknown tokens go to
        // admin::unexpected.
        if (token == 19)
            return 0;
        return admin::unexpected(TVX_MODULE, text);
    };
    return admin::read_reply<admin::members_ops>(session_connection_get(s), "LIST members\r\n", TVX_MODULE,
                                                 on_token);
}

// The values are matched to admin_kind by position, so a member added or moved there has to be
// followed here.
const admin_kind kGroup = {
    &admin_group_desc,
    PERMISSIONS_ADMIN_GROUP,
    3, // "ADD admin-group NAME %s"
    4, // "UPDATE admin-group NAME %s"
    core_of,
    listed,
    "SET password %s\r\n",
    "The permissions must belong to the admin group!",
    "The permissions must belong to the admin group supplied as parameter and not to another admin-group or group!",
    read_members,
};

} // namespace

// The lists must be set up before loading, since read_show and read_members append to them.
int admin_group_init(void *record, int) {
    auto *g = static_cast<admin_group *>(record);
    admin_core_init(&g->core);
    g->user_members = list_header_init(string_destroy);
    g->group_members = list_header_init(string_destroy);
    return 0;
}

// Releases what admin_group_init set up, not the record's own memory. A new list has to be added
// to both.
void admin_group_free(void *record) {
    auto *g = static_cast<admin_group *>(record);
    admin_core_free(&g->core);
    list_header_destroy(&g->user_members);
    list_header_destroy(&g->group_members);
}

// Expands to the public group functions, each passing kGroup to the shared code.
TVX_ADMIN_INTERFACE(admin_group, kGroup, admin_group_description_set);
TVX_LIST_ITERATOR(user_members, admin_group, "admin_group", const char, &owner->user_members);
TVX_LIST_ITERATOR(group_members, admin_group, "admin_group", const char, &owner->group_members);

// The null password makes admin_open build the ADD without one, which it permits for groups.
admin_group *aacl_admin_group_add(aacl *a, session *s, const char *name) {
    return static_cast<admin_group *>(admin_open(kGroup, a, s, name, nullptr, true));
}
