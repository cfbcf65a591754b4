// What administrator users and groups hold besides their name and
// description (a member of both records, see admin_user.rec and
// admin_group.rec).
#pragma once

#include "protocol/list_impl.h"

struct permissions;

struct admin_core {
    list_header parents;         // names of the groups it belongs to directly (owned strings)
    struct permissions *server;  // the server-level set, kept; NULL until read or asked for
    list_header domains;         // the domain-level sets, kept
};
