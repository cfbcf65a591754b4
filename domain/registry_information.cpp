// Registry information: read with "SHOW REGISTRYINFORMATION" in the owner's
// own context.  Rows this version does not know are skipped; an inheritance
// mark has no place in the reply and fails the load.
#define TVX_MODULE "registry_information"
#include "tavrix/registry_information.h"

#include <strings.h>

#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "registry_information_rec_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

extern "C" registry_information *registry_information_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    auto *r = static_cast<registry_information *>(rec_new(&registry_information_desc, version_major(s)));
    if (!r) {
        context_list_destroy(chain);
        return nullptr;
    }
    r->head.chain = chain;
    tcp_connection *conn = session_connection_get(s);
    auto on_pair = [&](const char *key, const char *value, int) {
        for (int i = 0; i < REGISTRY_INFORMATION_F_COUNT; i++) {
            if (strcasecmp(r->fields[i].key, key) == 0)
                return field_set(&r->fields[i], value);
        }
        return 0;
    };
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    if (session_context_ensure(s, chain) != 0 ||
        read_pairs(conn, "SHOW REGISTRYINFORMATION\r\n", TVX_MODULE, on_pair, on_marker) < 0) {
        rec_destroy(&registry_information_desc, r);
        return nullptr;
    }
    for (int i = 0; i < REGISTRY_INFORMATION_F_COUNT; i++)
        field_reset_is_dirty(&r->fields[i]);
    return r;
}
