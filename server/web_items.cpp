// The host-name resolvers and URL redirects of the web services: the items,
// the reading of both lists, the owner functions every owner family gets
// from its description, and the save steps that complete the changes.
#define TVX_MODULE "web_items"
#include "web_items.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "hostname_resolver_rec_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/alive.h"
#include "tavrix/command.h"
#include "tavrix/error.h"
#include "tavrix/web.h"
#include "url_redirect_rec_impl.h"

namespace {

const char kResolverType[] = "hostname_resolver";
const char kRedirectType[] = "url_redirect";

// The commands of the items.  Host, domain and address travel as words, the
// port as a decimal number.
const char kResolverAdd[] = "ADD hostnameResolver host %s domain %s\r\n";
const char kResolverRemove[] = "REMOVE hostnameResolver host %s\r\n";
const char kResolverUpdate[] = "UPDATE hostnameResolver host %s domain %s\r\n";
const char kRedirectAdd[] = "ADD UrlRedirect address %s port %d host %s\r\n";
const char kRedirectRemove[] = "REMOVE UrlRedirect address %s\r\n";
const char kRedirectUpdate[] = "UPDATE urlRedirect address %s port %d host %s\r\n";

web_items *items_of(const web_owner *o, void *record) {
    return reinterpret_cast<web_items *>(static_cast<char *>(record) + o->offset);
}

list_header *list_of(const web_owner *o, web_kind kind, void *record) {
    web_items *w = items_of(o, record);
    return kind == web_resolvers ? &w->resolvers : &w->redirects;
}

// Pending command kinds of the owner.
int add_kind(const web_owner *o, web_kind kind) { return kind == web_resolvers ? 1 : o->resolvers ? 3 : 1; }
int remove_kind(const web_owner *o, web_kind kind) { return add_kind(o, kind) + 1; }

const char *str(field *f) { return field_string_get(f); }
const char *resolver_host(hostname_resolver *r) { return str(&r->fields[HOSTNAME_RESOLVER_F_HOST]); }
const char *resolver_domain(hostname_resolver *r) { return str(&r->fields[HOSTNAME_RESOLVER_F_DOMAIN]); }
const char *redirect_address(url_redirect *r) { return str(&r->fields[URL_REDIRECT_F_ADDRESS]); }
const char *redirect_host(url_redirect *r) { return str(&r->fields[URL_REDIRECT_F_HOST]); }

int resolver_free(void *item) {
    rec_destroy(&hostname_resolver_desc, item);
    return 0;
}
int redirect_free(void *item) {
    rec_destroy(&url_redirect_desc, item);
    return 0;
}

// The queue's element destroy functions: a removal frees the item it owns.
int queue_free_both(void *command) {
    auto *c = static_cast<pending_command *>(command);
    return pending_command_free(c, c->kind <= 2 ? resolver_free : redirect_free);
}
int queue_free_redirects(void *command) {
    return pending_command_free(static_cast<pending_command *>(command), redirect_free);
}

// Whether an item's ADD is still to be sent: it then carries the item's
// values, a change included (the server takes no UPDATE of it before).
bool waits_to_be_added(int state) { return state == WEB_ADDED || state == WEB_ADDED_CHANGED; }

// Every command a resolver with these values travels in fits: an added
// item's ADD, or the UPDATE of one the server knows, and its REMOVE.  An
// added item never travels in an UPDATE before its ADD was accepted; a
// later change brings its own values and is checked then.
bool resolver_travels(const char *module, const char *host, const char *domain, bool added) {
    const cmd_value v[] = {cmd_word("hostname", host), cmd_word("domain", domain)};
    return cmd_check_at(module, __LINE__, added ? kResolverAdd : kResolverUpdate, v, 2) &&
           cmd_check_at(module, __LINE__, kResolverRemove, v, 1);
}

bool redirect_travels(const char *module, const char *address, int port, const char *host, bool added) {
    const cmd_value v[] = {cmd_word("address", address), cmd_int("port", port), cmd_word("hostname", host)};
    return cmd_check_at(module, __LINE__, added ? kRedirectAdd : kRedirectUpdate, v, 3) &&
           cmd_check_at(module, __LINE__, kRedirectRemove, v, 1);
}

// A new item, alive under its type, holding copies of the texts; NULL (with
// err_memory) when memory runs out.
hostname_resolver *new_resolver(const char *host, const char *domain) {
    auto *r = static_cast<hostname_resolver *>(rec_new(&hostname_resolver_desc, 0));
    if (r && (field_string_set(&r->fields[HOSTNAME_RESOLVER_F_HOST], host) < 0 ||
              field_string_set(&r->fields[HOSTNAME_RESOLVER_F_DOMAIN], domain) < 0)) {
        resolver_free(r);
        return nullptr;
    }
    return r;
}

url_redirect *new_redirect(const char *address, int port, const char *host) {
    auto *r = static_cast<url_redirect *>(rec_new(&url_redirect_desc, 0));
    if (r && (field_string_set(&r->fields[URL_REDIRECT_F_ADDRESS], address) < 0 ||
              field_string_set(&r->fields[URL_REDIRECT_F_HOST], host) < 0)) {
        redirect_free(r);
        return nullptr;
    }
    if (r)
        r->port = port;
    return r;
}

int *state_of(web_kind kind, void *item) {
    return kind == web_resolvers ? &static_cast<hostname_resolver *>(item)->state
                                 : &static_cast<url_redirect *>(item)->state;
}

// A change marks the item: as on the server becomes changed, added becomes
// added and changed.
void mark_changed(int *state) {
    if (*state == WEB_AS_SERVER)
        *state = WEB_CHANGED;
    else if (*state == WEB_ADDED)
        *state = WEB_ADDED_CHANGED;
}

// Queues an addition: the item joins the list and its ADD the queue, both
// or neither; the owner lends it out.
void *queue_add(const web_owner *o, web_kind kind, void *record, void *item) {
    if (pending_command_add(list_of(o, kind, record), &items_of(o, record)->queue, item, add_kind(o, kind)) < 0) {
        kind == web_resolvers ? resolver_free(item) : redirect_free(item);
        return nullptr;
    }
    *state_of(kind, item) = WEB_ADDED;
    return rec_lend(item);
}

// Sends one item's command through the save's scanner.
int send_resolver(const char *module, response_scanner *scanner, tcp_connection *conn, const char *format,
                  hostname_resolver *r) {
    const cmd_value v[] = {cmd_word("hostname", resolver_host(r)), cmd_word("domain", resolver_domain(r))};
    return cmd_send_at(module, __LINE__, scanner, conn, format, v, format == kResolverRemove ? 1 : 2);
}

int send_redirect(const char *module, response_scanner *scanner, tcp_connection *conn, const char *format,
                  url_redirect *r) {
    const cmd_value v[] = {cmd_word("address", redirect_address(r)), cmd_int("port", r->port),
                           cmd_word("hostname", redirect_host(r))};
    return cmd_send_at(module, __LINE__, scanner, conn, format, v, format == kRedirectRemove ? 1 : 3);
}

struct replay {
    const web_owner *owner;
    response_scanner *scanner;
    tcp_connection *conn;
};

// One queued command; an accepted addition leaves its item as on the server.
int send_queued(void *context, pending_command *command) {
    auto *r = static_cast<replay *>(context);
    const bool resolver = r->owner->resolvers && command->kind <= 2;
    const bool removal = pending_command_is_removal(command->kind);
    int result = resolver ? send_resolver(r->owner->name, r->scanner, r->conn,
                                          removal ? kResolverRemove : kResolverAdd,
                                          static_cast<hostname_resolver *>(command->item))
                          : send_redirect(r->owner->name, r->scanner, r->conn,
                                          removal ? kRedirectRemove : kRedirectAdd,
                                          static_cast<url_redirect *>(command->item));
    int *state = state_of(resolver ? web_resolvers : web_redirects, command->item);
    if (result == 0 && !removal && *state != WEB_REMOVED)
        *state = WEB_AS_SERVER;
    return result == 0 ? 0 : -1;
}

// The UPDATE of every item changed since it was read (or added), in list
// order; the first failure stops.
int send_updates(const web_owner *o, web_kind kind, void *record, response_scanner *scanner,
                 tcp_connection *conn) {
    for (void *item : list_values<void>(list_of(o, kind, record))) {
        int *state = state_of(kind, item);
        if (*state != WEB_CHANGED && *state != WEB_ADDED_CHANGED)
            continue;
        int result = kind == web_resolvers ? send_resolver(o->name, scanner, conn, kResolverUpdate,
                                                           static_cast<hostname_resolver *>(item))
                                           : send_redirect(o->name, scanner, conn, kRedirectUpdate,
                                                           static_cast<url_redirect *>(item));
        if (result != 0)
            return -1;
        *state = WEB_AS_SERVER;
    }
    return 0;
}

// Reads one list into `into` (empty): redirects are rows of address, host
// and port, resolvers rows of host and domain; a short last row adds
// nothing.
int read_list(const web_owner *o, web_kind kind, session *s, list_header *into) {
    const bool resolvers = kind == web_resolvers;
    const char *error = resolvers ? "listener_error" : " UrlRedirect error";
    auto on_row = [&](const char *const *cells, int) {
        void *item = resolvers ? static_cast<void *>(new_resolver(cells[0], cells[1]))
                               : static_cast<void *>(new_redirect(cells[0], field_decimal_int(cells[2]), cells[1]));
        if (!item || list_append(into, item) < 0) {
            resolvers ? resolver_free(item) : redirect_free(item);
            return -1;
        }
        rec_lend(item);
        return 0;
    };
    into->count = 0;
    return read_table(session_connection_get(s), resolvers ? "LIST HostNameResolvers\r\n" : "LIST UrlRedirects\r\n",
                      resolvers ? 2 : 3, on_row, error, o->name);
}

bool owner_given(const web_owner *o, const void *record) {
    if (!record)
        err_arg(o->name, __LINE__, o->name);
    return record != nullptr;
}

// An item a change may go to: alive, and still in its owner's list (a
// removed one stays readable until the save that removes it, but no save
// would send its change).
template <typename Item> Item *live_item(void *item, const char *type, const char *module) {
    if (!item || !tvx_record_alive_as(item, type) || static_cast<Item *>(item)->state == WEB_REMOVED) {
        err_arg(module, __LINE__, type);
        return nullptr;
    }
    return static_cast<Item *>(item);
}

} // namespace

int web_items_init(const web_owner *o, void *record) {
    web_items *w = items_of(o, record);
    w->queue = list_header_init(o->resolvers ? queue_free_both : queue_free_redirects);
    w->resolvers = list_header_init(resolver_free);
    w->redirects = list_header_init(redirect_free);
    return 0;
}

void web_items_destroy(const web_owner *o, void *record) {
    web_items *w = items_of(o, record);
    list_header_destroy(&w->queue); // frees the removed items
    list_header_destroy(&w->redirects);
    list_header_destroy(&w->resolvers);
}

int web_items_load(const web_owner *o, void *record, session *s) {
    web_items *w = items_of(o, record);
    if (read_list(o, web_redirects, s, &w->redirects) < 0)
        return -1;
    return o->resolvers ? read_list(o, web_resolvers, s, &w->resolvers) : 0;
}

int web_items_save(const web_owner *o, void *record, session *s, response_scanner *scanner) {
    web_items *w = items_of(o, record);
    replay r{o, scanner, session_connection_get(s)};
    if (pending_command_drain(&w->queue, send_queued, &r) < 0)
        return -1;
    w->queue.count = 0;
    if (o->resolvers && send_updates(o, web_resolvers, record, scanner, r.conn) < 0)
        return -1;
    return send_updates(o, web_redirects, record, scanner, r.conn);
}

int web_items_read(const web_owner *o, web_kind kind, void *record, session *s) {
    if (!owner_given(o, record))
        return -1;
    if (!s) {
        err_arg(o->name, __LINE__, "session");
        return -1;
    }
    if (session_context_ensure(s, rec_head_of(record)->chain) < 0)
        return -1;
    // Read into a list of its own: a failed reading leaves the record's.
    list_header fresh = list_header_init(kind == web_resolvers ? resolver_free : redirect_free);
    if (read_list(o, kind, s, &fresh) < 0) {
        list_header_destroy(&fresh);
        return -1;
    }
    // The server's list holds from now on: the queued changes of this list
    // go, and with them the items they refer to.
    list_header *queue = &items_of(o, record)->queue;
    std::vector<list *> dropped;
    for (list *node = queue->first; node; node = node->next == queue->first ? nullptr : node->next) {
        int k = static_cast<pending_command *>(node->value)->kind;
        if (k == add_kind(o, kind) || k == remove_kind(o, kind))
            dropped.push_back(node);
    }
    for (list *node : dropped)
        list_remove_destroy(queue, node);
    list_header *held = list_of(o, kind, record);
    list_header old = *held;
    *held = fresh;
    list_header_destroy(&old);
    return 0;
}

void *web_resolvers_add(const web_owner *o, void *record, const char *host, const char *domain) {
    if (!host)
        err_arg(o->name, __LINE__, "hostname");
    if (!domain)
        err_arg(o->name, __LINE__, "domain");
    if (!record)
        err_arg(o->name, __LINE__, o->name);
    if (!host || !domain || !record || !resolver_travels(o->name, host, domain, true))
        return nullptr;
    hostname_resolver *item = new_resolver(host, domain);
    return item ? queue_add(o, web_resolvers, record, item) : nullptr;
}

void *web_redirects_add(const web_owner *o, void *record, const char *address, int port, const char *host) {
    if (!host)
        err_arg(o->name, __LINE__, "hostname");
    if (!address)
        err_arg(o->name, __LINE__, "address");
    if (!record)
        err_arg(o->name, __LINE__, o->name);
    if (!host || !address || !record || !redirect_travels(o->name, address, port, host, true))
        return nullptr;
    url_redirect *item = new_redirect(address, port, host);
    return item ? queue_add(o, web_redirects, record, item) : nullptr;
}

int web_item_remove(const web_owner *o, web_kind kind, void *record, void *item) {
    if (!item)
        err_arg(o->name, __LINE__, kind == web_resolvers ? kResolverType : kRedirectType);
    if (!record)
        err_arg(o->name, __LINE__, o->name);
    if (!item || !record)
        return -1;
    // Not in this list (another owner's, or removed already): nothing queued.
    list_header *items = list_of(o, kind, record);
    if (!list_holds(items, item))
        return -1;
    // Its REMOVE must be able to travel, or every later save would stop at it.
    const bool resolver = kind == web_resolvers;
    const cmd_value v[] = {resolver ? cmd_word("hostname", resolver_host(static_cast<hostname_resolver *>(item)))
                                    : cmd_word("address", redirect_address(static_cast<url_redirect *>(item)))};
    if (!cmd_check_at(o->name, __LINE__, resolver ? kResolverRemove : kRedirectRemove, v, 1))
        return -1;
    // When the command cannot be queued the item stays in its list.
    if (pending_command_remove(items, &items_of(o, record)->queue, item, remove_kind(o, kind)) != 0)
        return -1;
    *state_of(kind, item) = WEB_REMOVED;
    return 0;
}

void *web_item_find(const web_owner *o, web_kind kind, void *record, const char *key) {
    const bool resolver = kind == web_resolvers;
    if (!record)
        err_arg(o->name, __LINE__, resolver ? o->name : "##type");
    if (!key)
        err_arg(o->name, __LINE__, resolver ? "host" : "data");
    if (!record || !key)
        return nullptr;
    for (void *item : list_values<void>(list_of(o, kind, record))) {
        const char *own = resolver ? resolver_host(static_cast<hostname_resolver *>(item))
                                   : redirect_address(static_cast<url_redirect *>(item));
        // A resolver's host is matched exactly, a redirect's address
        // without regard to letter case.
        if (own && (resolver ? strcmp(own, key) : strcasecmp(own, key)) == 0)
            return item;
    }
    return nullptr;
}

int web_item_remove_by_key(const web_owner *o, web_kind kind, void *record, const char *key) {
    if (kind == web_resolvers) {
        if (!record)
            err_arg(o->name, __LINE__, o->name);
        if (!key)
            err_arg(o->name, __LINE__, "host");
        if (!record || !key)
            return -1;
    }
    void *item = web_item_find(o, kind, record, key);
    return item ? web_item_remove(o, kind, record, item) : -1;
}

int web_resolvers_change(void *item, const char *domain) {
    auto *r = live_item<hostname_resolver>(item, kResolverType, kResolverType);
    if (!domain)
        err_arg(kResolverType, __LINE__, "domain_name");
    if (!r || !domain || !resolver_travels(kResolverType, resolver_host(r), domain, waits_to_be_added(r->state)))
        return -1;
    if (field_string_set(&r->fields[HOSTNAME_RESOLVER_F_DOMAIN], domain) < 0)
        return -1;
    mark_changed(&r->state); // even when the value is the same
    return 0;
}

int web_redirects_change(void *item, const char *host, int port) {
    auto *r = live_item<url_redirect>(item, kRedirectType, kRedirectType);
    if (!host)
        err_arg(kRedirectType, __LINE__, "host_name");
    if (!r || !host || !redirect_travels(kRedirectType, redirect_address(r), port, host, waits_to_be_added(r->state)))
        return -1;
    if (field_string_set(&r->fields[URL_REDIRECT_F_HOST], host) < 0)
        return -1;
    r->port = port;
    mark_changed(&r->state);
    return 0;
}

int web_resolvers_change_by_host(const web_owner *o, void *record, const char *host, const char *domain) {
    if (!record)
        err_arg(o->name, __LINE__, o->name);
    if (!host)
        err_arg(o->name, __LINE__, "host");
    if (!domain)
        err_arg(o->name, __LINE__, "newdom");
    if (!record || !host || !domain)
        return -1;
    void *item = web_item_find(o, web_resolvers, record, host);
    return item ? web_resolvers_change(item, domain) : -1;
}

extern "C" {

hostname_resolver *hostname_resolver_create(void) {
    return static_cast<hostname_resolver *>(rec_new(&hostname_resolver_desc, 0));
}

url_redirect *url_redirect_create(void) { return static_cast<url_redirect *>(rec_new(&url_redirect_desc, 0)); }

// Only a free-standing item of the caller's own: an owner's items are lent
// and freed by the owner.
int hostname_resolver_destroy(void *record) {
    return record ? rec_destroy_checked(&hostname_resolver_desc, record) : -1;
}

int url_redirect_destroy(url_redirect *record) {
    return record ? rec_destroy_checked(&url_redirect_desc, record) : -1;
}

int url_redirect_port_get(url_redirect *record) { return record ? record->port : -1; }

} // extern "C"
