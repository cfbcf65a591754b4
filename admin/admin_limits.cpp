// The domain administrators' limits: the getter below the domain, the
// services set, and the list changes that act on the server at once.
// Loading, saving, the settings and the queued list changes come from the
// description (admin_limits.rec).
#define TVX_MODULE "admin_limits"
#include "admin_limits_rec_impl.h"

#include <cstring>

#include "aacl_impl.h"
#include "domain/domain_impl.h"
#include "protocol/services_impl.h"
#include "tavrix/admin_limits.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr tvx_gate kSince5{5, 0};

enum ListIndex { kLocations = 0, kReservedRcpts = 1 };

// One immediate list change: its command in single quotes, and the name of
// its value argument.
struct Immediate {
    int list;
    const char *format;
    const char *argument;
};

const Immediate kAddLocation{kLocations, "ADD subdomainMessageStorageLocation '%s'\r\n", "path"};
const Immediate kRemoveLocation{kLocations, "REMOVE subdomainMessageStorageLocation '%s'\r\n", "path"};
const Immediate kAddRcpt{kReservedRcpts, "ADD reservedRcpt '%s'\r\n", "rcpt"};
const Immediate kRemoveRcpt{kReservedRcpts, "REMOVE reservedRcpt '%s'\r\n", "rcpt"};

// The entry whose text equals `value` exactly, or NULL.
tvx_named *exact(list_header *names, const char *value) {
    for (tvx_named *e : list_values<tvx_named>(names))
        if (e && e->name && strcmp(e->name, value) == 0)
            return e;
    return nullptr;
}

int send_at_once(admin_limits *al, session *s, const Immediate &c, const char *value, bool add) {
    if (!al)
        ERR_ARG("al");
    if (!s)
        ERR_ARG("session");
    if (!value)
        ERR_ARG(c.argument);
    if (!al || !s || !value)
        return -1;
    if (!value_fits_quoted(value, '\'')) {
        ERR_ARG(c.argument);
        return -1;
    }
    int result = aacl_command_in(s, al->head.chain, c.format, value);
    if (result != 0)
        return result;
    list_header *names = rec_list_names(&admin_limits_desc, al, c.list);
    const rec_list &l = admin_limits_desc.lists[c.list];
    if (add) {
        tvx_named_list named{admin_limits_desc.module, l.entry_type, l.add_format, l.remove_format, l.entry_arg};
        return tvx_named_append(named, names, value, sizeof(tvx_named));
    }
    // The entry leaves the list but lives on with the record: a script may
    // still hold it.
    if (tvx_named *e = exact(names, value)) {
        if (list_append(&al->taken_out, e) != 0)
            return -1;
        list_remove_value(names, e);
        e->removing = true; // no entry of the list any more: never renamed
    }
    return 0;
}

} // namespace

int admin_limits_init(void *record, int) {
    static_cast<admin_limits *>(record)->taken_out = list_header_init(tvx_named_destroy);
    return 0;
}

void admin_limits_free(void *record) { list_header_destroy(&static_cast<admin_limits *>(record)->taken_out); }

extern "C" {

admin_limits *admin_limits_create(int) { return static_cast<admin_limits *>(rec_new(&admin_limits_desc, 0)); }

admin_limits *admin_limits_get(domain *d, session *s) {
    context_list *chain = tvx_child_getter_chain(d, domain_chain(d), s, "domain", kSince5, false,
                                                 CONTEXT_ADMIN_LIMITS, "CONFIG adminLimits\r\n", "COMMIT\r\n");
    return chain ? admin_limits_load(s, chain) : nullptr;
}

services *admin_limits_available_services_get(admin_limits *record) {
    if (!record) {
        ERR_ARG("admin_limits");
        return nullptr;
    }
    return services_lend(record->fields[ADMIN_LIMITS_F_AVAILABLESERVICES].value.services);
}

int admin_limits_subdomain_message_storage_location_add(admin_limits *al, session *s, const char *path) {
    return send_at_once(al, s, kAddLocation, path, true);
}

int admin_limits_subdomain_message_storage_location_remove(admin_limits *al, session *s, const char *path) {
    return send_at_once(al, s, kRemoveLocation, path, false);
}

int admin_limits_reserved_rcpt_add(admin_limits *al, session *s, const char *rcpt) {
    return send_at_once(al, s, kAddRcpt, rcpt, true);
}

int admin_limits_reserved_rcpt_remove(admin_limits *al, session *s, const char *rcpt) {
    return send_at_once(al, s, kRemoveRcpt, rcpt, false);
}

} // extern "C"
