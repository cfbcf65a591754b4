// What the fake CLI's model knows of the message queue and the quarantine:
// their contexts, listings, filters and actions.
#pragma once

#include <string>
#include <vector>

#include "fake/model.h"

namespace fake {

// One message of a store.  `next` is the next schedule as the server shows
// it ("As soon as possible", or a date and a time joined by ", ").
struct Message {
    std::string id, sender, recipients, status;
    long long size = 0;
    long long retries = 0;
    long long age = 0; // seconds, listed in decimal
    std::string next = "As soon as possible";
    std::string received = "Dec 17 2026 08:00:00";
};

enum class Store { Queue, Quarantine };

// Teaches the model:
//  - version 5 and later: "ENTER QUEUE" (top level) with "LIST", and
//    "ENTER QUARANTINE" below it; before version 5 "ENTER QUEUE" is refused
//    and "VIEW QUEUE" lists the queue in "ENTER REPORTING" (seven columns);
//  - "FORCE QUEUE" in the queue context and in "ENTER COMMANDS", "ENTER
//    SERVER";
//  - "LIST FILTER" with the predicates size, age, retries (number after
//    '<', '=' or '>'), status, sender, recipient ("=" or "!=" and a quoted
//    text) and next_schedule (relation and a quoted text); the listed IDs
//    are remembered per connection as "lastfilter";
//  - "DELETE", "RETRY" and "NDR" of one ID or of "lastfilter" (version 5,
//    both stores), "DELIVER" in the quarantine (moves the message to the
//    queue).  RETRY counts a retry and schedules the message at once.
// Messages are listed as stored; a recipient text holding ',' breaks the
// row's cell count, as it does on the server.
void install_queue(Model &m);

void add_message(Model &m, Store store, const Message &message);
std::vector<Message> messages(Model &m, Store store);

} // namespace fake
