// What the logging and reporting services share with the UDP listeners.
#pragma once

#include "tavrix/udplistener.h"

// The UDP listener collection of a service record: a missing record
// records err_arg(name), a missing session err_arg("session"), a record
// waiting in its ADD context the CLI error; otherwise the collection read
// in a copy of the record's chain, NULL on failure.
udplisteners *udplisteners_for_service(const void *record, context_list *chain, session *s, const char *name);
