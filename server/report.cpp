// The reporting service: its entry point, its SNMP trap destinations
// (listed after the settings, added and removed on the server at once) and
// its UDP listeners.
#define TVX_MODULE "report"
#include "logging_impl.h"

#include <cstring>

#include "protocol/context_impl.h"
#include "protocol/named_list.h"
#include "protocol/reply_readers.h"
#include "server_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "udplistener_impl.h"

// Adds no fields to tvx_named, so the shared named-list functions can create it from its size and
// free it with tvx_named_destroy.
struct trap_destination : tvx_named {};

TVX_LIST_ITERATOR(trap_destination, report, "report", trap_destination, &owner->destinations);
// The report keeps no UDP listeners of its own: the collection comes from
// report_udplisteners_get.
TVX_LIST_ITERATOR_IF(report_listener, report, "report", udplistener, static_cast<const list_header *>(nullptr),
                     false, "must use udplistener load function");

namespace {

// The same two formats serve the check in sendable and the command that is sent, so what was
// measured is what goes out.
const tvx_named_list kDestinations = {"report", "trap_destination", "ADD SNMPTrapDestination %s\r\n",
                                      "REMOVE SNMPTrapDestination %s\r\n", "trap_destination"};

// The address travels unquoted: one word whose command fits.
bool sendable(const char *format, const char *address) {
    // The address is dereferenced at once, so callers rule out null first; an empty one stops
    // here, before the other checks run.
    return *address && value_fits_word(address) && tvx_command_fits(format, address);
}

} // namespace

int report_init(void *record, int) {
    auto *r = static_cast<report *>(record);
    r->destinations = list_header_init(tvx_named_destroy);
    r->destinations.count = 0;
    return 0;
}

void report_destroy_extra(void *record) { list_header_destroy(&static_cast<report *>(record)->destinations); }

// After the settings, in the report's context: one destination per name.
int report_load_destinations(void *record, session *s) {
    auto *r = static_cast<report *>(record);
    auto on_name = [&](const char *name) {
        // The name goes only into the local list; no ADD is sent, as the server has just reported
        // it.
        return tvx_named_append(kDestinations, &r->destinations, name, sizeof(trap_destination));
    };
    // Written straight to the connection, while add and remove go through command_in with the
    // report's chain: the report's context must already be current.
    return read_name_list(session_connection_get(s), "LIST SNMPTrapDestinations\r\n", TVX_MODULE, on_name);
}

extern "C" {

report *server_config_report(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG REPORT\r\n", "COMMIT\r\n");
    return chain ? report_load(s, chain) : nullptr;
}

int server_start_report_service(server *record, session *s) {
    return server_switch_service<report>(record, s, server_config_report, start_reporting_service, report_destroy,
                                         services_reporting_set_enable, 1);
}

int server_stop_report_service(server *record, session *s) {
    return server_switch_service<report>(record, s, server_config_report, stop_reporting_service, report_destroy,
                                         services_reporting_set_enable, 0);
}

int trap_destination_add(report *record, session *s, const char *address) {
    // Each null argument is recorded on its own before the joint return, so a call with two nulls
    // records two errors.
    if (!s)
        ERR_ARG("session");
    if (!record)
        ERR_ARG("report");
    if (!address)
        ERR_ARG("address");
    if (!s || !record || !address)
        return -1;
    if (!sendable(kDestinations.add_format, address)) {
        ERR_ARG("address");
        return -1;
    }
    // Created before anything is sent, so that a failure here leaves the server unchanged.
    trap_destination *destination =
        static_cast<trap_destination *>(tvx_named_create(kDestinations, address, sizeof(trap_destination)));
    if (!destination)
        return -1;
    // The server goes first: when the command fails, the append is skipped and the list gains no
    // entry. Until the append succeeds the item belongs to this function, which frees it on
    // failure; afterwards it belongs to the list.
    if (command_in(s, record->head.chain, kDestinations.add_format, address) < 0 ||
        list_append(&record->destinations, destination) < 0) {
        tvx_named_destroy(destination);
        return -1;
    }
    return 0;
}

int trap_destination_remove(report *record, session *s, trap_destination *destination) {
    if (!record)
        ERR_ARG("report");
    if (!s)
        ERR_ARG("session");
    if (!destination)
        ERR_ARG("trap_destination");
    if (!record || !s || !destination)
        return -1;
    // A destination of another report is neither removed here nor freed.
    if (!list_holds(&record->destinations, destination) ||
        !sendable(kDestinations.remove_format, destination->name)) {
        // Membership is tested before the name is read, so a destination from elsewhere is refused
        // without a look at its contents.
        ERR_ARG("trap_destination");
        return -1;
    }
    // On failure the destination stays in the list and its pointer remains usable.
    if (command_in(s, record->head.chain, kDestinations.remove_format, destination->name) < 0)
        return -1;
    // Unlinked before it is freed, or the list would keep a dangling entry. After success the
    // caller's pointer is dead too.
    list_remove_value(&record->destinations, destination);
    tvx_named_destroy(destination);
    return 0;
}

int trap_destination_remove_by_address(report *record, session *s, const char *address) {
    if (!record)
        ERR_ARG("report");
    if (!s)
        ERR_ARG("session");
    if (!address)
        ERR_ARG("address");
    if (!record || !s || !address)
        return -1;
    // Looks only in the local list: an address that is not there gives -1 and no command is sent.
    trap_destination *destination = trap_destination_get_by_address(record, address);
    return destination ? trap_destination_remove(record, s, destination) : -1;
}

trap_destination *trap_destination_get_by_address(report *record, const char *address) {
    if (!record)
        ERR_ARG("report");
    if (!address)
        ERR_ARG("address");
    if (!record || !address)
        return nullptr;
    for (trap_destination *destination : list_values<trap_destination>(&record->destinations)) {
        // Exact, case-sensitive comparison: "Host1" does not find "host1". The first match wins.
        if (destination->name && strcmp(destination->name, address) == 0)
            return destination;
    }
    return nullptr;
}

const char *trap_destination_address_get(trap_destination *destination) {
    if (!destination) {
        ERR_ARG("trap_destination");
        return nullptr;
    }
    // The text belongs to the destination and goes when that is removed.
    return destination->name;
}

udplisteners *report_udplisteners_get(report *record, session *s) {
    // A null report is not dereferenced here; the helper then receives null for both the report
    // and its chain.
    return udplisteners_for_service(record, record ? record->head.chain : nullptr, s, "report");
}

} // extern "C"
