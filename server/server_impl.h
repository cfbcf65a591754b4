// The server record inside the library, its user maps, and the rules by
// which the server record opens the records below it.  Modules that add
// entry points or service switches to the server include this header.
#pragma once

#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/server.h"
#include "server_rec_impl.h"

// One user map of the server context.
struct usermap {
    context_list *chain;  // owned: the server's chain and the map's own node
    char *name;           // owned strings, NULL when not set
    char *type;
    char *local_file;
    char *connector_type;
    char *connector_name;
    int state;            // USERMAP_*
};

enum usermap_state {
    USERMAP_AS_SERVER = 0,     // as the server has it
    USERMAP_CHANGED = 1,       // changed by a setter
    USERMAP_ADDED = 2,         // added by the script, not saved yet
    USERMAP_ADDED_CHANGED = 3, // added and then changed
    USERMAP_REMOVED = 4,       // its REMOVE queued: a change is refused
};

// Element destroy functions of the user map list and of the queue (the
// queue frees the map of a removal).
int usermap_element_destroy(void *um);
int server_command_element_destroy(void *command);

// Kinds of the server's pending commands.
enum { SERVER_COMMAND_ADD_USERMAP = 1, SERVER_COMMAND_REMOVE_USERMAP = 2 };

// The server's chain (lent), NULL for a missing server.
inline context_list *server_chain(server *sv) { return sv ? sv->head.chain : nullptr; }

// The chain of a record opened from the server: a missing server or session
// records "Invalid argument: server" and "Invalid argument: session" and
// gives NULL; otherwise a copy of the server's chain and one node of `kind`
// with the two commands (NULL when it cannot be built).  The loader the
// caller hands it to takes it over.
context_list *server_child_chain(server *sv, session *s, context kind, const char *in_cmd, const char *out_cmd);

// Records "Invalid argument: server" and "Invalid argument: session" for
// what is missing; true when both are there.
bool server_check(server *sv, session *s);

// The server's services set (lent), NULL when the server showed none.
inline services *server_services(server *sv) { return sv ? sv->fields[SERVER_F_SERVICES].value.services : nullptr; }

// Starts or stops a service through its own record: opens the record with
// `open` (the server_config_<service> entry point), sends the command with
// `command` (start_<service>_service or stop_<service>_service), frees the
// record again and, once the server accepted the command, sets the
// service's switch in the server's services set to `on` with `set_enable`,
// whose result is the result.  A missing server or session records both
// entries; a failed load or command gives -1 and leaves the switch alone.
template <typename R>
int server_switch_service(server *sv, session *s, R *(*open)(server *, session *), int (*command)(R *, session *),
                          void (*destroy)(R *), int (*set_enable)(services *, int), int on) {
    if (!server_check(sv, s))
        return -1;
    R *record = open(sv, s);
    if (!record)
        return -1;
    int result = command(record, s);
    destroy(record);
    if (result != 0)
        return -1;
    return set_enable(server_services(sv), on);
}
