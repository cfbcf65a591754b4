// Inside the user database and resolver module: what the records of the
// two services and their children share.
#pragma once

#include <string>
#include <vector>

#include "dnr_rec_impl.h"
#include "ldap_connector_rec_impl.h"
#include "nameserver_rec_impl.h"
#include "protocol/list_impl.h"
#include "tavrix/dnr.h"
#include "tavrix/userdb.h"
#include "userdb_rec_impl.h"

// The word at `position` (0 for the first) of the innermost enter command
// of a chain: the key under which the server knows the object the chain
// reaches.  Empty when the chain or the word is missing.
std::string chain_key(const context_list *chain, int position);


// Sends one command at once in the context the chain reaches; 0 or -1.
int command_in(session *s, context_list *chain, const char *format, const char *value);

// Frees a connector or a name server whatever its owner (the element
// destroy functions of the set, the list and the queue); 0, or -1 for NULL.
int ldap_connector_free(void *record);
int nameserver_free(void *record);
