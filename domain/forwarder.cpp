// The forwarder record's deviations (servers before major version 5): how it
// is opened from its domain, the checks of its name and the queue's destroy
// function.  Loading, saving and the addresses come from its description
// (forwarder.rec).
#define TVX_MODULE "forwarder"
#include "forwarder_impl.h"

#include "domain_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr tvx_gate kBeforeVersion5{0, 5};

} // namespace

extern "C" {

forwarder *domain_update_forwarder(domain *d, session *s, const char *forwarder_name) {
    const tvx_child_value values[] = {{forwarder_name, "forwarder_name"}};
    context_list *chain =
        domain_child_chain(d, s, kBeforeVersion5, CONTEXT_DOMAIN_OBJECT, "UPDATE FORWARDER NAME %s\r\n", values, 1);
    return chain ? forwarder_load(s, chain) : nullptr;
}

forwarder *domain_add_forwarder(domain *d, session *s, const char *forwarder_name) {
    const tvx_child_value values[] = {{forwarder_name, "forwarder_name"}};
    context_list *chain =
        domain_child_chain(d, s, kBeforeVersion5, CONTEXT_DOMAIN_OBJECT, "ADD FORWARDER NAME %s\r\n", values, 1);
    return chain ? forwarder_load(s, chain) : nullptr;
}

int forwarder_name_set(forwarder *f, const char *name) {
    if (!f) {
        ERR_ARG("forwarder");
        return -1;
    }
    // The name is sent as one word and enters the forwarder's context.
    if (!name || !*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (!tvx_command_fits("UPDATE FORWARDER NAME %s\r\n", name))
        return -1;
    return rec_str_set(&forwarder_desc, f, FORWARDER_F_NAME, name);
}

int forwarder_command_destroy(pending_command *command) {
    if (!command)
        return -1;
    return tvx_named_command_destroy(command);
}

} // extern "C"
