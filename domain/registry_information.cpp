// Registry information: read with "SHOW REGISTRYINFORMATION" in the owner's
// own context.  Rows this version does not know are skipped; an inheritance
// mark has no place in the reply and fails the load.
#define TVX_MODULE "registry_information"
#include "tavrix/registry_information.h"

#include <strings.h>

#include "protocol/list_impl.h"
#include "protocol/scanners.h"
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
    pairs_scanner *scanner = nullptr;
    if (pairslex_init(&scanner) != 0) {
        rec_destroy(&registry_information_desc, r);
        return nullptr;
    }
    tcp_connection *conn = session_connection_get(s);
    int status = session_context_ensure(s, chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, "SHOW REGISTRYINFORMATION\r\n");
    if (status == 0)
        status = pairs_refill(conn, scanner);
    char key[SCANNER_KEY_SIZE];
    while (status == 0) {
        const char *value = nullptr;
        int flag = 0;
        key[0] = '\0';
        switch (pairs_lex(scanner, key, &value, &flag)) {
        case 0:
            status = pairs_refill(conn, scanner);
            break;
        case 1:
            status = 1;
            break;
        case 3:
            ERR_CLI_ERROR(value ? value : "");
            status = -1;
            break;
        case 7:
            for (int i = 0; i < REGISTRY_INFORMATION_F_COUNT; i++) {
                if (strcasecmp(r->fields[i].key, key) == 0) {
                    status = field_set(&r->fields[i], value);
                    break;
                }
            }
            break;
        case 14:
            ERR_CLI_RESPONSE(flag ? "[inherited]" : "[explicit]");
            status = -1;
            break;
        default:
            ERR_CLI_RESPONSE(value ? value : "");
            status = -1;
            break;
        }
    }
    pairslex_destroy(scanner);
    if (status < 0) {
        rec_destroy(&registry_information_desc, r);
        return nullptr;
    }
    for (int i = 0; i < REGISTRY_INFORMATION_F_COUNT; i++)
        field_reset_is_dirty(&r->fields[i]);
    return r;
}
