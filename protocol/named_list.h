// Child lists of one-word names (a domain's or an account's aliases, a
// forwarder's addresses): the list changes in memory at once and the owner's
// save completes it on the server with queued ADD and REMOVE commands.
#pragma once

#include <cstdlib>
#include <cstring>

#include "protocol/list_impl.h"
#include "tavrix/alive.h"
#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

// The entry types (domain_alias, account_alias, forwarder_address) all
// derive from this.
struct tvx_named {
    char *name;         // owned
    bool adding;        // its ADD is queued: the server does not know it yet
    bool removing;      // its REMOVE is queued
};

// What sets one list apart.
struct tvx_named_list {
    const char *module;        // module of the error entries
    const char *type;          // record type of the entries, for the liveness table
    const char *add_format;    // "ADD alias %s\r\n"
    const char *remove_format; // "REMOVE alias %s\r\n"
    const char *entry_arg;     // argument name of a refused entry ("alias")
    // Whether a removed entry outlives its accepted REMOVE: kept, in no
    // list, until the owner is destroyed (the owner's list of removed
    // entries holds it), or freed once a save of the owner succeeded after
    // the server accepted the REMOVE (the queue holds it until then).
    bool keep_removed = false;
};

// 1 when `format` (one %s, no other conversion) filled with `value` fits a
// command buffer of 256 bytes; otherwise records "Buffer too small %d and
// needing %d" and gives 0.
// A queued change is checked when it is made: one that could never be sent
// would stop every later save at the same place.
int tvx_command_fits(const char *format, const char *value);

// Queue kinds of these lists.
constexpr int kNamedAdd = 1;
constexpr int kNamedRemove = 2;

// The list's element destroy function, and the queue's (a removal frees
// the entry it owns).
int tvx_named_destroy(void *entry);
int tvx_named_command_destroy(void *command);

// A new entry with a copy of the name, born under the list's type; NULL
// (with err_memory) when memory runs out.
tvx_named *tvx_named_create(const tvx_named_list &d, const char *name, size_t size);
template <typename T> T *tvx_named_new(const tvx_named_list &d, const char *name) {
    return static_cast<T *>(tvx_named_create(d, name, sizeof(T)));
}

// The first member whose name equals `name` without regard to case, or NULL.
tvx_named *tvx_named_find(const list_header *names, const char *name);

// Whether a name can travel in every command of the list: its ADD and its
// REMOVE (between double quotes where the format quotes it, else as one
// non-empty word), each within its buffer.  Otherwise false, with the entry
// naming `arg` or the buffer entry.
bool tvx_named_fits(const tvx_named_list &d, const char *name, const char *arg);

// Renames an entry in memory (an equal name changes nothing): only while
// its ADD waits in the queue and no REMOVE does, since the server knows a
// listed entry, and one whose removal is queued, by the name it has (else
// -1 with "Invalid argument: `name_arg`"); the name must fit every command
// of the list (tvx_named_fits).  0 or -1.
int tvx_named_rename(const tvx_named_list &d, tvx_named *entry, const char *name, const char *name_arg);

// Adds a name: it must fit every command of the list (tvx_named_fits, the
// entry naming `name_arg`); the entry joins the list and its ADD is queued.
// 0 or -1.
int tvx_named_add(const tvx_named_list &d, list_header *names, list_header *queue, const char *name, size_t size,
                  const char *name_arg);
// Removes a member: -1 for an entry of another list (nothing changes) or one
// whose REMOVE could never be sent; otherwise it leaves the list and its
// REMOVE is queued (with the node that keeps it later, where the list keeps
// removed entries).
int tvx_named_remove(const tvx_named_list &d, list_header *names, list_header *queue, tvx_named *entry);

// Sends the queued commands of the list through `scanner`, each accepted one
// leaving the queue (pending_command_send_queue): the entry of an accepted
// REMOVE joins `removed` where the list keeps removed entries; otherwise the
// queue holds it until a save of the owner succeeded
// (pending_command_settle).  `creation` is the entry into the owner's
// creation context the commands go to (session_context_creation), 0 for an
// object that exists.  0 or -1.
int tvx_named_replay(const tvx_named_list &d, list_header *queue, list_header *removed, unsigned long long creation,
                     response_scanner *scanner, tcp_connection *conn);

// Appends a listed name as a new entry (loaders reading "LIST ..."): 0 or -1.
int tvx_named_append(const tvx_named_list &d, list_header *names, const char *name, size_t size);
