// Inside the user database and resolver module: what the records of the
// two services and their children share.
#pragma once

#include <string>
#include <vector>

#include "dnr_rec_impl.h"
#include "ldap_connector_rec_impl.h"
#include "nameserver_rec_impl.h"
#include "protocol/context_impl.h"
#include "protocol/list_impl.h"
#include "tavrix/dnr.h"
#include "tavrix/userdb.h"
#include "userdb_rec_impl.h"

// Frees a connector or a name server whatever its owner (the element
// destroy functions of the set, the list and the queue); 0, or -1 for NULL.
int ldap_connector_free(void *record);
int nameserver_free(void *record);
