// A domain's registration: the creation, subdomain creation and editing
// parameters, and the registry information of a loaded domain.
//
// The record has no change marks: a save sends every value it holds.  Its
// reply is a block of its own (registration_scanner.h), read on the shared
// reply loop.  A location change is queued as its command line when it is
// made; the save sends the queue after the SETs, each accepted command
// leaving it at once, or, in a creation, once the creation was committed.
#define TVX_MODULE "domain_registration"
#include "tavrix/registration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "domain_impl.h"
#include "protocol/context_impl.h"
#include "protocol/list_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/root_impl.h"
#include "registration_scanner.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr const char *kType = "domain_registration";
constexpr int kParameters = 2; // creation or editing parameters
constexpr int kRegistry = 3;   // registry information

} // namespace

struct domain_registration {
    context_list *chain;
    int kind;
    char *name;
    char *password;
    char *created;
    char *modified;
    char *accessed;
    char *location;
    char *objects_location;
    int groupware;
    string_list_header *locations;
    string_list_header *pending; // command lines, in the order made
    int major;
    int added;       // the first addition emptied the server's list
    int prefix_mode; // the server showed a prefix or parent domain
    char *prefix;
    char *parent;
    int quiet;       // the list hooks queue nothing (load, first addition)
    // The first `taken` commands of the queue were accepted in the entry
    // into the creation context numbered `taken_in`: they count as done
    // only while that entry lasts (session_context_creation).
    int taken;
    unsigned long long taken_in;
};

namespace {

bool replace(char **slot, const char *value) {
    char *copy = nullptr;
    if (value) {
        copy = strdup(value);
        if (!copy) {
            ERR_MEMORY(strlen(value) + 1);
            return false;
        }
    }
    free(*slot);
    *slot = copy;
    return true;
}

// The string members by accessor, whether they belong to kind 2 only, and
// for those the save sends, the SET command and the argument name of a
// refused value.
struct string_member {
    char *domain_registration::*member;
    bool parameters_only;
    const char *set_format; // NULL: read only
    const char *arg;
};

constexpr string_member kName{&domain_registration::name, true, "SET name '%s'\r\n", "name"};
constexpr string_member kPassword{&domain_registration::password, true, "SET postmasterpasswd '%s'\r\n",
                                  "postmaster_passwd"};
constexpr string_member kPrefix{&domain_registration::prefix, true, "SET prefix '%s'\r\n", "prefix"};
constexpr string_member kParent{&domain_registration::parent, true, "SET parentDomain '%s'\r\n", "parent_domain"};
constexpr string_member kLocation{&domain_registration::location, false, "SET domainLocation '%s'\r\n", "location"};
constexpr string_member kObjects{&domain_registration::objects_location, false,
                                 "SET domainObjectsLocation '%s'\r\n", "objects_location"};
constexpr string_member kCreated{&domain_registration::created, false, nullptr, nullptr};
constexpr string_member kModified{&domain_registration::modified, false, nullptr, nullptr};
constexpr string_member kAccessed{&domain_registration::accessed, false, nullptr, nullptr};
constexpr const string_member *kSent[] = {&kPrefix, &kParent, &kName, &kPassword, &kLocation, &kObjects};

// The value as its SET sends it: the locations may be held as "file://"
// URLs, and the server takes paths.
const char *sent_value(const string_member &m, const char *value) {
    return m.member == kLocation.member || m.member == kObjects.member ? ignore_file_prefix(value) : value;
}

// Whether the SET of a member carries the value exactly: enclosed in single
// quotes, within its buffer; else the entry naming the setting (never the
// value, which may be the password) or the buffer entry.
bool value_fits(const string_member &m, const char *value) {
    const cmd_value v = cmd_quoted(m.arg, sent_value(m, value));
    return cmd_check(m.set_format, &v, 1) != 0;
}

bool usable(domain_registration *r, const string_member &m) {
    if (r && tvx_record_alive_as(r, kType) && (!m.parameters_only || r->kind == kParameters))
        return true;
    ERR_ARG("reg");
    return false;
}

const char *string_get(domain_registration *r, const string_member &m) {
    return usable(r, m) ? r->*m.member : nullptr;
}

// A value travels enclosed in single quotes: it must not close them or end
// the line, and its SET must fit.
int string_set(domain_registration *r, const string_member &m, const char *value) {
    if (!usable(r, m))
        return -1;
    if (value && !value_fits(m, value))
        return -1;
    return replace(&(r->*m.member), value) ? 0 : -1;
}

constexpr const char *kAddLocation = "ADD MessagesLocation '%s'\r\n";
constexpr const char *kRemoveLocation = "REMOVE MessagesLocation '%s'\r\n";

// Queues a location command line; the command is refused when the path
// could change it or when it does not fit 256 bytes.
int queue_location(domain_registration *r, const char *format, const char *path) {
    if (!value_fits_quoted(path, '\'')) {
        ERR_ARG("path");
        return -1;
    }
    return string_list_append_format(r->pending, format, path);
}

// A path added travels in its ADD and, once removed, in its REMOVE: both
// must carry it, or a later removal could never be queued.
bool location_fits(const char *path) {
    const cmd_value v = cmd_quoted("path", path);
    return cmd_check(kAddLocation, &v, 1) && cmd_check(kRemoveLocation, &v, 1);
}

// The arguments of a location change: a record, and a path that cannot
// change its command.
bool location_call(domain_registration *r, const char *path) {
    bool ok = true;
    if (!r || !tvx_record_alive_as(r, kType)) {
        ERR_ARG("reg");
        ok = false;
    }
    if (!path || !value_fits_quoted(path, '\'')) {
        ERR_ARG("path");
        ok = false;
    }
    return ok;
}

bool is_creation(const context_list *chain) {
    const context_list *last = context_list_last(const_cast<context_list *>(chain));
    return last && (last->kind == CONTEXT_CREATE_DOMAIN || last->kind == CONTEXT_CREATE_SUBDOMAIN);
}

// After the commit that created the domain the record edits it: its chain
// enters by "EDIT DOMAIN NAME" under the name the domain got.
int edit_created(domain_registration *r) {
    const context_command *cmd = context_kind_command(CONTEXT_EDIT_DOMAIN, 1);
    char *full = nullptr;
    const char *name = r->name;
    if (r->prefix_mode) {
        if (!r->prefix || !r->parent)
            return -1;
        size_t n = strlen(r->prefix) + strlen(r->parent) + 2;
        full = static_cast<char *>(malloc(n));
        if (!full) {
            ERR_MEMORY(n);
            return -1;
        }
        snprintf(full, n, "%s.%s", r->prefix, r->parent);
        name = full;
    }
    context_list *node =
        cmd && name ? context_list_create_format(CONTEXT_EDIT_DOMAIN, cmd->enter, name, nullptr, nullptr, cmd->leave)
                    : nullptr;
    free(full);
    if (!node)
        return -1;
    int rc = context_list_replace_last(r->chain, node);
    context_list_destroy(node);
    return rc;
}

// Drops the first `count` commands of the queue.
void drop_sent(domain_registration *r, int count) {
    for (; count > 0 && r->pending->first; count--)
        string_list_remove_destroy(r->pending, r->pending->first);
}

// One row of the reply; false fails the load.
bool take_row(domain_registration *r, const char *key, const char *value) {
    const char *v = *value ? value : nullptr;
    struct row {
        const char *key;
        char *domain_registration::*member;
        int kind;
        bool prefix;
    };
    static const row rows[] = {
        {"name", &domain_registration::name, kParameters, false},
        {"postmasterPasswd", &domain_registration::password, kParameters, false},
        {"postmasterPassword", &domain_registration::password, kParameters, false},
        {"Creation Date", &domain_registration::created, kRegistry, false},
        {"Modification Date", &domain_registration::modified, kRegistry, false},
        {"Access Date", &domain_registration::accessed, kRegistry, false},
        {"domainLocation", &domain_registration::location, 0, false},
        {"domainObjectsLocation", &domain_registration::objects_location, 0, false},
        {"prefix", &domain_registration::prefix, kParameters, true},
        {"parentDomain", &domain_registration::parent, kParameters, true},
    };
    if (strcasecmp(key, "groupwareSupport") == 0) {
        r->groupware = v && strcasecmp(v, "yes") == 0 ? 1 : 0;
        return true;
    }
    for (const row &w : rows) {
        if (strcasecmp(key, w.key) != 0)
            continue;
        if (w.kind)
            r->kind = w.kind;
        if (w.prefix)
            r->prefix_mode = 1;
        return replace(&(r->*w.member), v);
    }
    return true;
}

void destroy_strings(domain_registration *r) {
    for (char **slot : {&r->name, &r->password, &r->created, &r->modified, &r->accessed, &r->location,
                        &r->objects_location, &r->prefix, &r->parent}) {
        free(*slot);
        *slot = nullptr;
    }
}

} // namespace

extern "C" {

domain_registration *domain_registration_create(void) {
    auto *r = static_cast<domain_registration *>(calloc(1, sizeof(domain_registration)));
    if (!r) {
        ERR_MEMORY(sizeof(domain_registration));
        return nullptr;
    }
    r->groupware = -1;
    r->locations = string_list_header_init(r, kType, domain_registration_message_location_add_internal,
                                           domain_registration_message_location_remove_internal);
    r->pending = string_list_header_init(r, kType, nullptr, nullptr);
    if (!r->locations || !r->pending) {
        string_list_header_free(r->locations);
        string_list_header_free(r->pending);
        free(r);
        return nullptr;
    }
    r->locations->count = 0;
    r->pending->count = 0;
    tvx_record_born(r, kType);
    return r;
}

void domain_registration_destroy(domain_registration *r) {
    if (!r || !tvx_record_alive_as(r, kType))
        return;
    tvx_record_dead(r);
    destroy_strings(r);
    string_list_header_free(r->locations);
    string_list_header_free(r->pending);
    context_list_destroy(r->chain);
    free(r);
}

domain_registration *domain_registration_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    domain_registration *r = domain_registration_create();
    if (!r) {
        context_list_destroy(chain);
        return nullptr;
    }
    r->chain = chain;
    registration_scanner *scanner = nullptr;
    if (registrationlex_init(&scanner) != 0) {
        domain_registration_destroy(r);
        return nullptr;
    }
    r->major = version_major(s);
    tcp_connection *conn = session_connection_get(s);
    const context_list *last = context_list_last(chain);
    const char *show = last && last->kind == CONTEXT_DOMAIN ? "SHOW REGISTRYINFORMATION\r\n" : "SHOW\r\n";
    int status = -1;
    if (session_context_ensure(s, chain) == 0 && qor_tcp_write_string(conn, show) == 0) {
        char key[REGISTRATION_KEY_SIZE];
        const char *text = nullptr;
        r->quiet = 1;
        status = read_reply(
            conn,
            [&] { return registration_lex(scanner, key, &text); },
            [&] { return registration_refill(conn, scanner); }, [&] { return registration_unread(scanner); },
            [&](int token) {
                switch (token) {
                case TOKEN_PAIR:
                    if (!key[0] || !text)
                        return -1;
                    return take_row(r, key, text) ? 0 : -1;
                case TOKEN_ENTRY:
                    return string_list_append(r->locations, text) == 0 ? 0 : -1;
                case TOKEN_ERROR:
                    ERR_CLI_ERROR(text ? text : "");
                    return -1;
                default:
                    ERR_CLI_RESPONSE(text ? text : "");
                    return -1;
                }
            });
        r->quiet = 0;
    }
    registrationlex_destroy(scanner);
    if (status < 0) {
        domain_registration_destroy(r);
        return nullptr;
    }
    return r;
}

int domain_registration_save(domain_registration *r, session *s) {
    if (!r || !tvx_record_alive_as(r, kType)) {
        ERR_ARG("reg");
        return -1;
    }
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return -1;
    }
    // Every value travels enclosed in single quotes; one that could change
    // its command (a value the server showed) refuses the save before
    // anything is sent.
    bool fit = true;
    for (const string_member *m : kSent) {
        const char *value = r->*m->member;
        if (value && !value_fits(*m, value))
            fit = false;
    }
    if (!fit)
        return -1;
    if (session_context_ensure(s, r->chain) != 0)
        return -1;
    // A creation left without its commit took its locations along: the
    // CLI stands in another entry now, and the whole queue goes again.
    const unsigned long long creation = session_context_creation(s, r->chain);
    if (creation != r->taken_in)
        r->taken = 0;
    response_scanner *sc = nullptr;
    if (responselex_init(&sc) != 0) {
        session_context_finalize(s, r->chain, -1);
        return -1;
    }
    tcp_connection *conn = session_connection_get(s);
    int rc = 0;
    auto set = [&](const char *format, const char *value) {
        if (rc == 0 && value)
            rc = do_command_with_scanner(sc, conn, format, value);
    };
    auto send = [&](const string_member &m) { set(m.set_format, sent_value(m, r->*m.member)); };
    if (r->prefix_mode) {
        send(kPrefix);
        send(kParent);
    } else {
        send(kName);
    }
    send(kPassword);
    if (rc == 0 && !r->location)
        rc = -1;
    send(kLocation);
    if (rc == 0 && !r->objects_location)
        rc = -1;
    send(kObjects);
    int done = r->taken, index = 0;
    for (string_list *c = r->pending->first; rc == 0 && c && index < r->pending->count; c = c->next, index++) {
        if (index < done)
            continue;
        rc = do_command_with_buffer(sc, conn, c->value);
        if (rc == 0)
            done++;
    }
    if (rc == 0 && r->major > 5 && r->groupware >= 0)
        rc = do_command_with_scanner(sc, conn, "SET groupwareSupport %s\r\n", r->groupware ? "yes" : "no");
    responselex_destroy(sc);
    // Location commands act at once: the ones the server accepted leave the
    // queue whatever becomes of the rest.  Inside a creation they act on a
    // domain that exists only once committed: they stay at the head of the
    // queue, taken by this entry into the creation, so that a retry still
    // inside it (after a refused COMMIT) sends only what the server has not
    // taken, and one in a new entry sends them all again.
    if (creation) {
        r->taken = done;
        r->taken_in = creation;
    } else {
        drop_sent(r, done);
    }
    bool creating = is_creation(r->chain);
    int result = session_context_finalize(s, r->chain, rc);
    if (rc != 0 || result != 0)
        return -1;
    // Committed: the taken commands are the server's, and a created domain
    // is edited from now on.
    drop_sent(r, r->taken);
    r->taken = 0;
    r->taken_in = 0;
    return creating && edit_created(r) != 0 ? -1 : 0;
}

context_list *domain_registration_context_get(domain_registration *r) {
    if (!r || !tvx_record_alive_as(r, kType)) {
        ERR_ARG("reg");
        return nullptr;
    }
    return r->chain;
}

int domain_registration_type_get(domain_registration *r) {
    if (!r || !tvx_record_alive_as(r, kType)) {
        ERR_ARG("reg");
        return 0;
    }
    return r->kind;
}

const char *domain_registration_name_get(domain_registration *r) { return string_get(r, kName); }
int domain_registration_name_set(domain_registration *r, const char *v) { return string_set(r, kName, v); }
const char *domain_registration_postmaster_passwd_get(domain_registration *r) { return string_get(r, kPassword); }
int domain_registration_postmaster_passwd_set(domain_registration *r, const char *v) {
    return string_set(r, kPassword, v);
}
const char *domain_registration_prefix_get(domain_registration *r) { return string_get(r, kPrefix); }
int domain_registration_prefix_set(domain_registration *r, const char *v) { return string_set(r, kPrefix, v); }
const char *domain_registration_parent_domain_get(domain_registration *r) { return string_get(r, kParent); }
int domain_registration_parent_domain_set(domain_registration *r, const char *v) {
    return string_set(r, kParent, v);
}
const char *domain_registration_location_get(domain_registration *r) { return string_get(r, kLocation); }
int domain_registration_location_set(domain_registration *r, const char *v) { return string_set(r, kLocation, v); }
const char *domain_registration_objects_location_get(domain_registration *r) { return string_get(r, kObjects); }
int domain_registration_objects_location_set(domain_registration *r, const char *v) {
    return string_set(r, kObjects, v);
}
const char *domain_registration_creation_date_get(domain_registration *r) { return string_get(r, kCreated); }
const char *domain_registration_modification_date_get(domain_registration *r) { return string_get(r, kModified); }
const char *domain_registration_access_date_get(domain_registration *r) { return string_get(r, kAccessed); }

int domain_registration_groupware_support_get(domain_registration *r) {
    if (!r || !tvx_record_alive_as(r, kType)) {
        ERR_ARG("reg");
        return -1;
    }
    return r->groupware;
}

int domain_registration_groupware_support_set(domain_registration *r, int value) {
    if (!r || !tvx_record_alive_as(r, kType) || r->major <= 5) {
        ERR_ARG("reg");
        return -1;
    }
    r->groupware = value ? 1 : 0;
    return 0;
}

string_list_header *domain_registration_message_locations_get(domain_registration *r) {
    return r && tvx_record_alive_as(r, kType) ? r->locations : nullptr;
}

int domain_registration_message_location_add_internal(void *reg, const char *, string_list *entry) {
    auto *r = static_cast<domain_registration *>(reg);
    if (r->quiet)
        return 0;
    return queue_location(r, kAddLocation, entry->value);
}

int domain_registration_message_location_remove_internal(void *reg, const char *, string_list *entry) {
    auto *r = static_cast<domain_registration *>(reg);
    if (r->quiet)
        return 0;
    return queue_location(r, kRemoveLocation, entry->value);
}

int domain_registration_message_location_add(domain_registration *r, const char *path) {
    if (!location_call(r, path) || !location_fits(path))
        return -1;
    if (!r->added) {
        // The server's list cannot be changed entry by entry: from the
        // first addition on, the list holds what was added here.
        r->added = 1;
        string_list_header_destroy(r->locations);
        r->locations->count = 0;
    }
    return string_list_append(r->locations, path);
}

int domain_registration_message_location_remove(domain_registration *r, const char *path) {
    if (!location_call(r, path) || !r->added)
        return -1;
    string_list *node = r->locations->first;
    for (int i = 0; node && i < r->locations->count; i++, node = node->next) {
        if (strcmp(node->value, path) == 0)
            return string_list_remove_destroy(r->locations, node) == 0 ? 0 : -1;
    }
    return -1;
}

domain_registration *session_create_domain(session *s, const char *name, const char *path,
                                           const char *postmaster_passwd) {
    context_list *chain = root_chain_create_domain(s, name, path, postmaster_passwd);
    return chain ? domain_registration_load(s, chain) : nullptr;
}

domain_registration *session_create_subdomain(session *s, const char *prefix, const char *parent,
                                              const char *postmaster_passwd) {
    context_list *chain = root_chain_create_subdomain(s, prefix, parent, postmaster_passwd);
    return chain ? domain_registration_load(s, chain) : nullptr;
}

domain_registration *session_edit_domain_by_name(session *s, const char *name) {
    context_list *chain = root_chain_edit_domain_by_name(s, name);
    return chain ? domain_registration_load(s, chain) : nullptr;
}

domain_registration *session_edit_domain_by_location(session *s, const char *path) {
    context_list *chain = root_chain_edit_domain_by_location(s, path);
    return chain ? domain_registration_load(s, chain) : nullptr;
}

domain_registration *domain_registration_get(domain *d, session *s) {
    context_list *chain =
        tvx_child_getter_chain(d, domain_chain(d), s, "domain", TVX_NO_GATE, true, CONTEXT_NONE, nullptr, nullptr);
    return chain ? domain_registration_load(s, chain) : nullptr;
}

} // extern "C"
