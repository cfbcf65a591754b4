// The user database service record's entry point, and what the module's
// records share.
#define TVX_MODULE "userdb"
#include "directory_impl.h"

#include "protocol/context_impl.h"
#include "server_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

extern "C" {

userdb *server_config_userdb(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG userdb\r\n", "COMMIT\r\n");
    return chain ? userdb_load(s, chain) : nullptr;
}

} // extern "C"
