// Permission sets inside the library: how the administrator records make,
// keep and rename them.
#pragma once

#include "permissions_rec_impl.h"
#include "tavrix/permissions.h"

// Owner kinds of a set.
enum : unsigned {
    PERMISSIONS_NO_OWNER = 0,
    PERMISSIONS_ADMIN_USER = 1,
    PERMISSIONS_ADMIN_GROUP = 2,
};

// A new set of the level with its owner kind, owner name and resource (each
// may be NULL); NULL when memory runs out.
permissions *permissions_make(int server_level, unsigned kind, int owned, const char *owner, const char *resource);
// Frees a set whoever holds it (the destroy function of the records' lists).
int permissions_free(void *set);
// The owner name and the resource, lent (NULL when unset).
const char *permissions_owner(permissions *set);
const char *permissions_resource(permissions *set);
// Replaces the owner name; 0 or -1 (memory).
int permissions_owner_set(permissions *set, const char *owner);
