// What the fake CLI's model knows of the domain activation requests: "LIST
// domainActivationRequests" and "CLEAR domainActivationRequests" at the top
// level (major version 5 and later).
//
// State lives in the model's settings store: "activation-requests" holds
// one item per request (key: the location, value: its status).
#pragma once

#include "fake/model.h"

namespace fake {

void install_activation_requests(Model &m);

} // namespace fake
