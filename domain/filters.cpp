// The filters of a level: the getters of every owner, the load (the
// listing read to its end, then each filter in its own context), the
// lookups, counts and iterators.
#define TVX_MODULE "filters"
#include "filters_impl.h"

#include <strings.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "account_class_rec_impl.h"
#include "account_impl.h"
#include "domain_impl.h"
#include "domain/filter_scanner.h"
#include "folder_rcpt_rec_impl.h"
#include "forwarder_impl.h"
#include "group_rec_impl.h"
#include "maillist_impl.h"
#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "server/server_impl.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// The rows are indexed by the FILTER_ constants, so their order must match them and the order of
// kFree. A row ties a kind to its descriptor, its listing token, its context and its commands, and
// the two offsets let shared code reach state and known in structs of different types. The active
// row has no quoted REMOVE format, since its key is a number and not a name.
const filter_kind_info kKinds[FILTER_KINDS] = {
    {&script_filter_desc, TOKEN_SCRIPT_FILTER, CONTEXT_SCRIPT_FILTER, "UPDATE SCRIPTFILTER NAME \"%s\"\r\n",
     "REMOVE ScriptFilter NAME %s\r\n", "REMOVE ScriptFilter NAME \"%s\"\r\n", offsetof(script_filter, state),
     offsetof(script_filter, known)},
    {&socket_filter_desc, TOKEN_SOCKET_FILTER, CONTEXT_SOCKET_FILTER, "UPDATE SOCKETFILTER NAME \"%s\"\r\n",
     "REMOVE SocketFilter NAME %s\r\n", "REMOVE SocketFilter NAME \"%s\"\r\n", offsetof(socket_filter, state),
     offsetof(socket_filter, known)},
    {&active_filter_desc, TOKEN_ACTIVE_FILTER, CONTEXT_ACTIVE_FILTER, "UPDATE ACTIVEFILTER PRIORITY %s\r\n",
     "REMOVE ACTIVEFILTER PRIORITY %s\r\n", nullptr, offsetof(active_filter, state), offsetof(active_filter, known)},
    {&integrated_filter_desc, TOKEN_INTEGRATED_FILTER, CONTEXT_INTEGRATED_FILTER,
     "UPDATE INTEGRATEDFILTER NAME \"%s\"\r\n", "REMOVE INTEGRATEDFILTER NAME %s\r\n",
     "REMOVE INTEGRATEDFILTER NAME \"%s\"\r\n", offsetof(integrated_filter, state),
     offsetof(integrated_filter, known)},
};

// Indexed by kind like kKinds. The lists of a filters record take these functions in filters_init,
// so a list can free its values without knowing their type.
int (*const kFree[FILTER_KINDS])(void *) = {script_filter_free, socket_filter_free, active_filter_free,
                                            integrated_filter_free};

constexpr const char *kFiltersContext = "CONFIG FILTERS\r\n";

// Gives the typed free functions their int result: 0 when there was a filter, -1 for null. The
// pointer is only compared with null after rec_destroy, never followed.
int release(const rec_desc *d, void *filter) {
    rec_destroy(d, filter);
    return filter ? 0 : -1;
}

// The key is reached by reference, so setting it to null changes the filter itself and a second
// call frees nothing.
void free_known(int kind, void *filter) {
    char *&known = filter_known_of(kind, filter);
    free(known);
    known = nullptr;
}

// One listed filter: its chain (the kind's UPDATE node), its settings read
// in its context, the key the server knows it by.
void *load_listed(filters *record, session *s, int kind, const std::string &key) {
    // For an active filter listed with priority 10 the key is "10", and the chain's last node
    // enters with "UPDATE ACTIVEFILTER PRIORITY 10".
    context_list *chain = filter_update_chain(record, kind, key.c_str());
    if (!chain)
        return nullptr;
    void *filter = rec_load(filter_kind_of(kind).desc, s, chain);
    if (!filter)
        return nullptr;
    // The key is kept apart from the name field: a rename changes the field, while known still
    // holds the name that was in the listing.
    char *known = strdup(key.c_str());
    if (!known) {
        ERR_MEMORY(key.size() + 1);
        // From here on the filter is complete enough for its kind's free function, and no list
        // owns it yet, so it must be freed here.
        filter_free(kind, filter);
        return nullptr;
    }
    filter_known_of(kind, filter) = known;
    filter_state_of(kind, filter) = FILTER_LOADED;
    return filter;
}

// Turns a scanner token into an index of kKinds. Tokens that name no filter, such as TOKEN_ERROR,
// give -1, which read_filters treats as a failed listing.
int kind_of_token(int token) {
    for (int k = 0; k < FILTER_KINDS; k++)
        if (kKinds[k].token == token)
            return k;
    return -1;
}

// "LIST FILTERS" read to its status line, then every listed filter loaded
// in turn: nothing else is sent while the listing is still coming.
int read_filters(filters *record, session *s) {
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    filter_scanner *scanner = nullptr;
    if (filterlex_init(&scanner) != 0)
        return -1;
    // Holds the kind and key of each row until the reply has ended. The strings are copies,
    // because the scanner's text is valid only until its next call.
    std::vector<std::pair<int, std::string>> listed;
    int r = qor_tcp_write_string(conn, "LIST FILTERS\r\n");
    // A failed write leaves r non-zero, so no reply is waited for, and the scanner is still
    // destroyed below on that path.
    if (r == 0)
        r = read_text_reply(conn, scanner, filter_lex, filter_refill, filter_unread, [&](int token, const char *text) {
            int kind = kind_of_token(token);
            if (kind < 0) {
                // An error status carries the server's own message and is reported as such;
                // another token that is no filter counts as a malformed reply.
                if (token == TOKEN_ERROR)
                    ERR_CLI_ERROR(text ? text : "");
                else
                    ERR_CLI_RESPONSE(text ? text : "");
                return -1;
            }
            // Integrated filters live at the server level only.
            if (kind == FILTER_INTEGRATED && !record->server_level) {
                ERR_CLI_RESPONSE(text);
                return -1;
            }
            listed.emplace_back(kind, text);
            return 0;
        });
    filterlex_destroy(scanner);
    if (r < 0)
        return -1;
    // Loading sends commands of its own on the same connection, so it starts only after the status
    // line was read. Filters are appended in listing order within their kind.
    for (const auto &row : listed) {
        void *filter = load_listed(record, s, row.first, row.second);
        if (!filter)
            return -1;
        // On success the list owns the filter. On failure only this one is freed here; those
        // appended before stay in the record, which filters_load destroys.
        if (list_append(&record->current[row.first], filter) < 0) {
            filter_free(row.first, filter);
            return -1;
        }
    }
    return 0;
}

// An account's filters: whether they are the account's own ("filtersInherited
// = no") or inherited (any other value).
int read_inheritance(filters *record, session *s) {
    if (session_context_ensure(s, record->head.chain) < 0)
        return -1;
    // Tells a reply that lacks the line from one that answers it: without this flag a missing line
    // would leave inherited as it was and pass for an answer.
    bool seen = false;
    auto on_pair = [&](const char *key, const char *value, int) {
        if (strcasecmp(key, "filtersInherited") != 0)
            return -1;
        // No value says nothing either way: not taken for an answer.
        if (!value || !*value) {
            ERR_CLI_RESPONSE(key);
            return -1;
        }
        // The comparison ignores case, so "no" and "NO" both give 0, while "yes" gives 1.
        record->inherited = strcasecmp(value, "no") == 0 ? 0 : 1;
        seen = true;
        return 0;
    };
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    if (read_pairs(session_connection_get(s), "SHOW\r\n", TVX_MODULE, on_pair, on_marker) < 0)
        return -1;
    if (!seen) {
        ERR_CLI_RESPONSE("filtersInherited");
        return -1;
    }
    return 0;
}

// Returns the first filter of the kind whose name matches without regard to case, still owned by
// the record. It relies on field 0 being the name, so it fits script, socket and integrated
// filters but not active ones, which are looked up by priority. A filter with no name set is
// passed over.
template <typename F> F *filter_get_by_name(filters *record, const char *name, int kind) {
    if (!record)
        ERR_ARG("##type");
    if (!name)
        ERR_ARG("data");
    if (!record || !name)
        return nullptr;
    for (F *filter : list_values<F>(&record->current[kind])) {
        const char *n = field_string_get(&filter->fields[0]);
        if (n && strcasecmp(n, name) == 0)
            return filter;
    }
    return nullptr;
}

int count_of(filters *record, int kind) {
    if (!record) {
        ERR_ARG("filters");
        return -1;
    }
    // Once filter_move has taken the last filter of a kind out of current, this is -1 and not 0,
    // so the result alone does not tell that state from a null record.
    return record->current[kind].count;
}

// The common path of the getters below the server: build the chain from the owner's chain plus a
// filters node, then load through it. The enter and leave commands belong to that node. The chain
// is handed over to filters_load, which also disposes of it when it refuses its arguments.
filters *filters_below(const void *owner, context_list *owner_chain, session *s, const char *owner_name,
                       tvx_gate gate, bool refuse_while_adding, const char *enter, const char *leave) {
    context_list *chain = tvx_child_getter_chain(owner, owner_chain, s, owner_name, gate, refuse_while_adding,
                                                 CONTEXT_FILTERS, enter, leave);
    return chain ? filters_load(s, chain) : nullptr;
}

} // namespace

// The iterator over the current filters of one kind.
struct filters_iterator : tvx::list_iterator {
    // Remembers which list the iterator was started on, so that a typed value getter cannot cast a
    // filter of another kind.
    int kind;
};

namespace {

// The iterator walks the record's own current list, not a copy, and the caller frees it with
// filters_iterator_destroy.
filters_iterator *begin_kind(filters *record, int kind) {
    if (!record) {
        ERR_ARG("filters");
        return nullptr;
    }
    auto *it = static_cast<filters_iterator *>(calloc(1, sizeof(filters_iterator)));
    if (!it) {
        ERR_MEMORY(sizeof(filters_iterator));
        return nullptr;
    }
    tvx::iterator_start(it, &record->current[kind], record);
    it->kind = kind;
    tvx_record_born(it, "filters_iterator");
    return it;
}

// Returns the current filter only to the getter of the matching kind: a socket iterator given to
// script_filter_iterator_value reports an argument error and yields null. The kind is read only
// after iterator_has_value has accepted the iterator.
void *value_of_kind(filters_iterator *it, int kind) {
    if (!tvx::iterator_has_value(it) || it->kind != kind) {
        ERR_ARG("iterator");
        return nullptr;
    }
    return it->current->value;
}

// The two settings an active filter may change only once the server showed
// them.
const char *shown_get(active_filter *filter, int index) {
    if (!filter) {
        ERR_ARG("filter");
        return nullptr;
    }
    return field_string_get(&filter->fields[index]);
}

int shown_set(active_filter *filter, int index, const char *value) {
    if (!filter) {
        ERR_ARG("filter");
        return -1;
    }
    // A setting the server did not show reads as null and is refused with -1; no argument error is
    // reported here, unlike for a null filter.
    if (!field_string_get(&filter->fields[index]))
        return -1;
    return rec_str_set(&active_filter_desc, filter, index, value);
}

} // namespace

const filter_kind_info &filter_kind_of(int kind) { return kKinds[kind]; }

// Builds the key from the fields as they stand now, so after a rename it can differ from known. A
// priority of 10 gives "10"; a missing name gives an empty string, because a std::string must not
// be built from null.
std::string filter_key(int kind, void *filter) {
    field *f = rec_fields(kKinds[kind].desc, filter);
    if (kind == FILTER_ACTIVE)
        return std::to_string(field_integer_get(&f[ACTIVE_FILTER_F_PRIORITY]));
    const char *name = field_string_get(&f[0]);
    return name ? name : "";
}

// Extends the level's chain with a node that enters one filter and leaves it with DONE. An empty
// key is refused before formatting, since the command would name no filter. With the script kind
// and the key "spam" the node enters with UPDATE SCRIPTFILTER NAME "spam".
context_list *filter_update_chain(filters *record, int kind, const char *key) {
    if (!key || !*key) {
        ERR_ARG("name");
        return nullptr;
    }
    return context_list_create_chain_format(record->head.chain, kKinds[kind].update_kind, kKinds[kind].update_format,
                                            key, "", "", "DONE\r\n");
}

int filter_free(int kind, void *filter) { return kFree[kind](filter); }

// Hands ownership from one list to another without freeing the filter. Removal comes first, so a
// filter that is not in the source list is never added to the target and cannot end up with two
// owners.
int filter_move(list_header *from, list_header *to, void *filter) {
    if (list_remove_value(from, filter) < 0)
        return -1;
    if (from->count == 0)
        from->count = -1; // no filter of the kind any more
    return list_append(to, filter);
}

// Needs the chain already in the record's head, because the level is derived from it. The flags
// set here steer filters_load: which replies it reads and whether integrated filters are accepted.
int filters_init(void *record, int major) {
    auto *f = static_cast<filters *>(record);
    // The level is the kind of the owner's context.
    const context owner = context_owner_kind(f->head.chain);
    f->server_level = owner == CONTEXT_SERVER;
    // Holds for accounts from major version 5 on. For an account on version 4, or for another
    // owner on any version, filters_load skips the inheritance query and filters_are_inherited
    // answers -1.
    f->inheritance_supported = major > 4 && owner == CONTEXT_ACCOUNT;
    for (int k = 0; k < FILTER_KINDS; k++) {
        // Each list gets the free function of its own kind, so destroying the list later frees its
        // filters correctly.
        f->current[k] = list_header_init(kFree[k]);
        f->removed[k] = list_header_init(kFree[k]);
        f->detached[k] = list_header_init(kFree[k]);
    }
    return 0;
}

// Frees the filters of all three lists of each kind. A filter must therefore sit in one list at a
// time, or it would be freed twice.
void filters_destroy_extra(void *record) {
    auto *f = static_cast<filters *>(record);
    for (int k = 0; k < FILTER_KINDS; k++) {
        list_header_destroy(&f->current[k]);
        list_header_destroy(&f->removed[k]);
        list_header_destroy(&f->detached[k]);
    }
}

// These four free the key that load_listed allocated with strdup, which is held in its own member
// outside the filter's fields. Each passes its own kind, because the member's offset differs from
// struct to struct.
void script_filter_extra(void *filter) { free_known(FILTER_SCRIPT, filter); }
void socket_filter_extra(void *filter) { free_known(FILTER_SOCKET, filter); }
void active_filter_extra(void *filter) { free_known(FILTER_ACTIVE, filter); }
void integrated_filter_extra(void *filter) { free_known(FILTER_INTEGRATED, filter); }

extern "C" {

// The four create functions make a filter without a chain and in no list, so the caller owns it;
// load_listed, in contrast, builds its filters with the chain of their context.
script_filter *script_filter_create(int major) {
    return static_cast<script_filter *>(rec_new(&script_filter_desc, major));
}
socket_filter *socket_filter_create(int major) {
    return static_cast<socket_filter *>(rec_new(&socket_filter_desc, major));
}
active_filter *active_filter_create(int major) {
    return static_cast<active_filter *>(rec_new(&active_filter_desc, major));
}
integrated_filter *integrated_filter_create(int major) {
    return static_cast<integrated_filter *>(rec_new(&integrated_filter_desc, major));
}

int script_filter_free(void *filter) { return release(&script_filter_desc, filter); }
int socket_filter_free(void *filter) { return release(&socket_filter_desc, filter); }
int active_filter_free(void *filter) { return release(&active_filter_desc, filter); }
int integrated_filter_free(void *filter) { return release(&integrated_filter_desc, filter); }

// Takes over the chain, so a caller must not free it, even after a null result. The chain needs at
// least two nodes, because the one before the last tells the owner's level. The result is either a
// fully loaded record or null: a failure in any step destroys what was read so far.
filters *filters_load(session *s, context_list *chain) {
    if (!s)
        ERR_ARG("session");
    if (!s || !chain || !context_list_last_but_one(chain) || !session_is_open(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    auto *record = static_cast<filters *>(rec_new_in(&filters_desc, version_major(s), chain));
    if (!record)
        return nullptr;
    // Only the server level reads settings of the record itself with a SHOW; at the other levels
    // the load starts with the listing.
    int r = record->server_level ? rec_read_show(&filters_desc, record, s) : 0;
    if (r == 0)
        r = read_filters(record, s);
    if (r == 0 && record->inheritance_supported)
        r = read_inheritance(record, s);
    if (r < 0) {
        rec_destroy(&filters_desc, record);
        return nullptr;
    }
    // Values just read from the server are not changes, so their marks are cleared; otherwise a
    // later save would send them back.
    rec_clear_marks(&filters_desc, record);
    return record;
}

int filters_destroy(filters *record) {
    if (!record) {
        ERR_ARG("filters");
        return -1;
    }
    return rec_destroy_checked(&filters_desc, record);
}

// Answers 1 for inherited, 0 for the account's own, and -1 for a null record or a level or version
// without the setting. It reads what the load stored and sends nothing.
int filters_are_inherited(filters *record) {
    if (!record || !record->inheritance_supported)
        return -1;
    return record->inherited;
}

int script_filters_count(filters *record) { return count_of(record, FILTER_SCRIPT); }
int socket_filter_count(filters *record) { return count_of(record, FILTER_SOCKET); }
int active_filter_count(filters *record) { return count_of(record, FILTER_ACTIVE); }

script_filter *filters_script_filter_get_by_name(filters *record, const char *name) {
    return filter_get_by_name<script_filter>(record, name, FILTER_SCRIPT);
}
socket_filter *filters_socket_filter_get_by_name(filters *record, const char *name) {
    return filter_get_by_name<socket_filter>(record, name, FILTER_SOCKET);
}
integrated_filter *filters_integrated_filter_get_by_name(filters *record, const char *name) {
    return filter_get_by_name<integrated_filter>(record, name, FILTER_INTEGRATED);
}
active_filter *filters_active_filter_get_by_priority(filters *record, int priority) {
    if (!record) {
        ERR_ARG("##type");
        return nullptr;
    }
    // Priorities are compared as integers, and the first match in list order is returned, still
    // owned by the record.
    for (active_filter *filter : list_values<active_filter>(&record->current[FILTER_ACTIVE]))
        if (field_integer_get(&filter->fields[ACTIVE_FILTER_F_PRIORITY]) == priority)
            return filter;
    return nullptr;
}

filters_iterator *script_filter_iterator_begin(filters *record) { return begin_kind(record, FILTER_SCRIPT); }
filters_iterator *socket_filter_iterator_begin(filters *record) { return begin_kind(record, FILTER_SOCKET); }
filters_iterator *active_filter_iterator_begin(filters *record) { return begin_kind(record, FILTER_ACTIVE); }
filters_iterator *integrated_filter_iterator_begin(filters *record) { return begin_kind(record, FILTER_INTEGRATED); }

int filters_iterator_has_value(filters_iterator *it) { return tvx::iterator_has_value(it); }

// The list iterator's -2 becomes a reported argument error and -1, so callers do not see -2; its
// other results pass through unchanged.
int filters_iterator_next(filters_iterator *it) {
    int r = tvx::iterator_next(it);
    if (r == -2) {
        ERR_ARG("iterator");
        return -1;
    }
    return r;
}

script_filter *script_filter_iterator_value(filters_iterator *it) {
    return static_cast<script_filter *>(value_of_kind(it, FILTER_SCRIPT));
}
socket_filter *socket_filter_iterator_value(filters_iterator *it) {
    return static_cast<socket_filter *>(value_of_kind(it, FILTER_SOCKET));
}
active_filter *active_filter_iterator_value(filters_iterator *it) {
    return static_cast<active_filter *>(value_of_kind(it, FILTER_ACTIVE));
}
integrated_filter *integrated_filter_iterator_value(filters_iterator *it) {
    return static_cast<integrated_filter *>(value_of_kind(it, FILTER_INTEGRATED));
}

int filters_iterator_destroy(filters_iterator *it) {
    if (!it) {
        ERR_ARG("iterator");
        return -1;
    }
    // The record of the live object is dropped before the memory is released, since the allocator
    // may give the same address to another object.
    tvx_record_dead(it);
    free(it);
    return 0;
}

const char *active_filter_filtering_on_get(active_filter *filter) {
    return shown_get(filter, ACTIVE_FILTER_F_FILTERING_ON);
}
int active_filter_filtering_on_set(active_filter *filter, const char *value) {
    return shown_set(filter, ACTIVE_FILTER_F_FILTERING_ON, value);
}
const char *active_filter_apply_on_get(active_filter *filter) { return shown_get(filter, ACTIVE_FILTER_F_APPLY_ON); }
int active_filter_apply_on_set(active_filter *filter, const char *value) {
    return shown_set(filter, ACTIVE_FILTER_F_APPLY_ON, value);
}

// The getters of every level.
filters *server_filters_get(server *record, session *s) {
    // The server builds its child chain with its own helper instead of filters_below. The load
    // that follows is the one that accepts integrated filters.
    context_list *chain = server_child_chain(record, s, CONTEXT_FILTERS, kFiltersContext, "COMMIT\r\n");
    return chain ? filters_load(s, chain) : nullptr;
}

filters *domain_filters_get(domain *d, session *s) {
    return filters_below(d, domain_chain(d), s, "domain", TVX_NO_GATE, true, kFiltersContext, "COMMIT\r\n");
}

// Uses the domain's chain but enters a separate context with its own command and leaves it with
// BACK, where the domain's own filters end with COMMIT. Unlike domain_filters_get it passes false
// for refuse_while_adding.
filters *account_default_filters_get(domain *d, session *s) {
    return filters_below(d, domain_chain(d), s, "domain", tvx_gate{5, 0}, false,
                         "CONFIG accountDefaultFilters\r\n", "BACK\r\n");
}

filters *account_filters_get(account *a, session *s) {
    return filters_below(a, account_chain(a), s, "account", TVX_NO_GATE, true, kFiltersContext, "DONE\r\n");
}

filters *account_class_filters_get(account_class *c, session *s) {
    // The chain is read from the head only when the class is not null, so a null owner reaches
    // filters_below without being followed. The group and folder_rcpt getters do the same.
    return filters_below(c, c ? c->head.chain : nullptr, s, "account_class", TVX_NO_GATE, false, kFiltersContext,
                         "DONE\r\n");
}

filters *maillist_filters_get(maillist *l, session *s) {
    return filters_below(l, maillist_chain(l), s, "maillist", TVX_NO_GATE, false, kFiltersContext, "DONE\r\n");
}

filters *group_filters_get(group *g, session *s) {
    return filters_below(g, g ? g->head.chain : nullptr, s, "group", TVX_NO_GATE, false, kFiltersContext,
                         "DONE\r\n");
}

filters *forwarder_filters_get(forwarder *f, session *s) {
    return filters_below(f, forwarder_chain(f), s, "forwarder", TVX_NO_GATE, false, kFiltersContext, "DONE\r\n");
}

filters *folder_rcpt_filters_get(folder_rcpt *r, session *s) {
    return filters_below(r, r ? r->head.chain : nullptr, s, "folder_rcpt", TVX_NO_GATE, false, kFiltersContext,
                         "DONE\r\n");
}

} // extern "C"
