// The mapping data and the connection data a proxy hands out.
#define TVX_MODULE "proxy"
#include "proxy_children_impl.h"

#include "protocol/session_impl.h"
#include "tavrix/error.h"

namespace {

// A copy of the owner's chain with the child's node, or NULL (entries as
// the header says).
context_list *child_chain(const rec_desc *owner, void *record, session *s, context kind, const char *in_cmd) {
    if (!record)
        err_arg(owner->module, __LINE__, owner->name);
    if (!session_is_open(s))
        err_arg(owner->module, __LINE__, "session");
    if (!record || !session_is_open(s))
        return nullptr;
    context_list *chain = rec_head_of(record)->chain;
    if (is_add_context(chain) == 1) {
        err_cli_error(owner->module, __LINE__, "Operation not supported on object waiting to be added");
        return nullptr;
    }
    return chain ? context_list_create_chain(chain, kind, in_cmd, "DONE\r\n") : nullptr;
}

} // namespace

mapping_data *proxy_mapping_data_open(const rec_desc *owner, void *record, session *s) {
    context_list *chain = child_chain(owner, record, s, CONTEXT_MAPPING_DATA, "CONFIG MAPPINGDATA\r\n");
    return chain ? mapping_data_load(s, chain) : nullptr;
}

connection_data *proxy_connection_data_open(const rec_desc *owner, void *record, session *s) {
    context_list *chain = child_chain(owner, record, s, CONTEXT_CONNECTION_DATA, "CONFIG CONNECTIONDATA\r\n");
    return chain ? connection_data_load(s, chain) : nullptr;
}
