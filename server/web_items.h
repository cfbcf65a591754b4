// The host-name resolvers and URL redirects of the web services (webmail,
// web administration, webmail proxy), and the queue of their changes.
//
// An owner record holds a web_items member; the generator (an `items` line
// of its description) gives it the owner functions, which call the ones
// below with the owner's row of the table (web_owner).  Items are read with
// the owner's load, changed in memory, and completed on the server by the
// owner's save: the queued ADD and REMOVE commands (each accepted one
// leaves the queue at once, since list commands act on the server at once),
// then an UPDATE for every item changed since it was read.  A value is
// checked when it is added or changed: every command the item can need must
// carry it as one word within its buffer.
#pragma once

#include <cstddef>

#include "protocol/list_impl.h"
#include "tavrix/helper.h"
#include "tavrix/session.h"

struct web_items {
    list_header queue;     // pending_command*: additions and removals not accepted yet
    list_header resolvers; // hostname_resolver*, lent out
    list_header redirects; // url_redirect*, lent out
};

// One owner family: its name (argument name of a missing owner, module of
// its entries), where its web_items member lies, and whether it keeps
// resolvers.  Its pending command kinds follow: with resolvers 1/2 add and
// remove a resolver and 3/4 a redirect; without them 1/2 a redirect.
struct web_owner {
    const char *name;
    size_t offset;
    bool resolvers;
};

enum web_kind { web_resolvers, web_redirects };

// The item states: as on the server, changed, added, added and changed,
// removed (its REMOVE queued or sent: a change is refused).
enum web_item_state { WEB_AS_SERVER = 0, WEB_CHANGED = 1, WEB_ADDED = 2, WEB_ADDED_CHANGED = 3, WEB_REMOVED = 4 };

// The hooks of an owner record.
int web_items_init(const web_owner *o, void *record);
void web_items_destroy(const web_owner *o, void *record);
// Reads the redirects, then (where the owner keeps them) the resolvers.
int web_items_load(const web_owner *o, void *record, session *s);
// The queue, then the UPDATE commands of changed items, in the owner's
// context; the first failure stops.
int web_items_save(const web_owner *o, void *record, session *s, response_scanner *scanner);

// The owner functions.
void *web_resolvers_add(const web_owner *o, void *record, const char *host, const char *domain);
void *web_redirects_add(const web_owner *o, void *record, const char *address, int port, const char *host);
int web_item_remove(const web_owner *o, web_kind kind, void *record, void *item);
void *web_item_find(const web_owner *o, web_kind kind, void *record, const char *key);
int web_item_remove_by_key(const web_owner *o, web_kind kind, void *record, const char *key);
int web_resolvers_change(void *item, const char *domain);
int web_redirects_change(void *item, const char *host, int port);
int web_resolvers_change_by_host(const web_owner *o, void *record, const char *host, const char *domain);
// Reads one list again in the owner's context, its items replaced.
int web_items_read(const web_owner *o, web_kind kind, void *record, session *s);
