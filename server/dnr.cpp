// The domain name resolver service: its entry point, its name servers
// (listed and loaded after the settings) and the queue of their additions
// and removals, which the resolver's save completes.
#define TVX_MODULE "dnr"
#include "directory_impl.h"

#include <vector>

#include "server_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

TVX_LIST_ITERATOR(nameserver, dnr, "dnr", nameserver, &owner->nameservers);
TVX_LIST_ITERATOR(nameserver_command, dnr, "dnr", pending_command, &owner->queue);

namespace {

enum { NAMESERVER_ADD = 1, NAMESERVER_REMOVE = 2 };

// "UPDATE nameserver priority <n>": the priority is the fourth word.
constexpr int kKeyWord = 3;

// The queue frees the name server of a removal with the entry.
int command_free(void *command) { return pending_command_free(static_cast<pending_command *>(command), nameserver_free); }

context_list *member_chain(dnr *record, const char *format, const char *priority) {
    return context_list_create_chain_format(record->head.chain, CONTEXT_NAME_SERVER, format, priority, "", "",
                                            "DONE\r\n");
}

std::vector<nameserver *> members(dnr *record) { return list_values<nameserver>(&record->nameservers); }

struct replay {
    dnr *record;
    session *s;
};

// One queued command: an addition is completed by the name server's save
// (its ADD context, its settings, DONE), a removal names the name server by
// the priority the server knows it by.
int send_command(void *context, pending_command *command) {
    auto *r = static_cast<replay *>(context);
    auto *member = static_cast<nameserver *>(command->item);
    if (command->kind == NAMESERVER_ADD)
        return nameserver_save(member, r->s);
    std::string key = chain_key(member->head.chain, kKeyWord);
    if (key.empty() || !value_fits_word(key.c_str()))
        return -1;
    return command_in(r->s, r->record->head.chain, "REMOVE nameserver priority %s\r\n", key.c_str());
}

} // namespace

int dnr_init(void *record, int) {
    auto *d = static_cast<dnr *>(record);
    d->nameservers = list_header_init(nameserver_free);
    d->nameservers.count = 0;
    d->queue = list_header_init(command_free);
    return 0;
}

void dnr_destroy_extra(void *record) {
    auto *d = static_cast<dnr *>(record);
    list_header_destroy(&d->queue); // frees the removed name servers
    list_header_destroy(&d->nameservers);
}

// After the settings: the listing ("priority | address" rows), one name
// server per row, then each loaded in its own context.
int dnr_load_nameservers(void *record, session *s) {
    auto *d = static_cast<dnr *>(record);
    if (session_context_ensure(s, d->head.chain) < 0)
        return -1;
    auto on_row = [&](const char *const *cells, int) {
        if (!*cells[0] || !value_fits_word(cells[0])) {
            ERR_CLI_RESPONSE("nameserver_error");
            return -1;
        }
        nameserver *member = create_nameserver();
        if (!member)
            return -1;
        field *priority = &member->fields[NAMESERVER_F_PRIORITY];
        member->head.chain = member_chain(d, "UPDATE nameserver priority %s\r\n", cells[0]);
        if (!member->head.chain || field_set(priority, cells[0]) < 0 || list_append(&d->nameservers, member) < 0) {
            nameserver_free(member);
            return -1;
        }
        field_reset_is_dirty(priority);
        rec_lend(member);
        return 0;
    };
    if (read_table(session_connection_get(s), "LIST NAMESERVERS\r\n", 2, on_row, "nameserver_error", TVX_MODULE) < 0)
        return -1;
    for (nameserver *member : members(d)) {
        if (nameserver_load(member, s) < 0)
            return -1;
    }
    return 0;
}

// After the resolver's SETs: every listed name server is saved (a failure
// fails the resolver's save), then the queue is replayed; what the server
// accepted leaves the queue at once.  The CLI ends in the resolver's
// context, which the engine then leaves.
int dnr_save_nameservers(void *record, session *s, response_scanner *) {
    auto *d = static_cast<dnr *>(record);
    int result = 0;
    for (nameserver *member : members(d)) {
        if (is_add_context(member->head.chain) == 1)
            continue; // completed by the replay
        if ((result = nameserver_save(member, s)) < 0)
            break;
    }
    if (result == 0) {
        replay r{d, s};
        result = pending_command_drain(&d->queue, send_command, &r);
        if (d->queue.count < 0)
            d->queue.count = 0;
    }
    if (session_context_ensure(s, d->head.chain) < 0)
        return -1;
    return result;
}

extern "C" {

dnr *server_config_dnr(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG DNR\r\n", "COMMIT\r\n");
    return chain ? dnr_load(s, chain) : nullptr;
}

nameserver *nameserver_add(dnr *record, session *s, int priority) {
    if (!record)
        ERR_ARG("dnr");
    if (!s)
        ERR_ARG("session");
    if (!record || !s)
        return nullptr;
    nameserver *member = create_nameserver();
    if (!member)
        return nullptr;
    field *key = &member->fields[NAMESERVER_F_PRIORITY];
    field_integer_set(key, priority);
    field_reset_is_dirty(key);
    member->head.chain = context_list_create_chain_format2(record->head.chain, CONTEXT_NAME_SERVER,
                                                           "ADD nameserver priority %d\r\n", priority, "", "",
                                                           "DONE\r\n");
    // Entering the ADD context reads the server's defaults; a refused ADD
    // (a priority the server has) adds nothing.
    if (!member->head.chain || nameserver_load(member, s) < 0 ||
        pending_command_add(&record->nameservers, &record->queue, member, NAMESERVER_ADD) < 0) {
        nameserver_free(member);
        return nullptr;
    }
    rec_lend(member);
    return member;
}

int nameserver_remove(nameserver *member, dnr *record) {
    if (!record)
        ERR_ARG("dnr");
    if (!member)
        ERR_ARG("nameserver");
    if (!record || !member)
        return -1;
    // Not listed (removed already, or another resolver's): nothing queued.
    return pending_command_remove(&record->nameservers, &record->queue, member, NAMESERVER_REMOVE) == 0 ? 0 : -1;
}

int nameserver_remove_by_priority(dnr *record, int priority) {
    if (!record) {
        ERR_ARG("dnr");
        return -1;
    }
    nameserver *member = dnr_nameserver_get_by_priority(record, priority);
    return member ? nameserver_remove(member, record) : -1;
}

nameserver *dnr_nameserver_get_by_priority(dnr *record, int priority) {
    if (!record) {
        ERR_ARG("dnr");
        return nullptr;
    }
    for (nameserver *member : members(record)) {
        if (field_integer_get(&member->fields[NAMESERVER_F_PRIORITY]) == priority)
            return member;
    }
    return nullptr;
}

} // extern "C"
