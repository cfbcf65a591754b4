// Inside the listener module: what the listener record, its set and the
// service getters share.
#pragma once

#include "listener_rec_impl.h"
#include "tavrix/listener.h"

// Frees a listener whatever its owner (the element destroy function of a
// listeners set); 0.
int listener_free(void *record);


// The allow and deny rules of a listener or an access control, read in a
// copy of its chain; NULL without a chain or a session.
rules *rules_of(context_list *chain, session *s);

// A copy of the service chain for a listeners set, or NULL with the entries
// of the service getters (name: the record's name in its err_arg entry).
listeners *listeners_for_service(const void *record, context_list *chain, session *s, const char *name);
// The access control of a service (NULL without an entry before version 5).
access_control *access_control_for_service(const void *record, context_list *chain, session *s);
