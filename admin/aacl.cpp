// The administrative access-control list: its name lists, the removals and
// the purge, all acting on the server at once.
#define TVX_MODULE "aacl"
#include "aacl_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "admin_reader.h"
#include "protocol/root_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

// The domain-principal command is formatted into this many bytes.
constexpr int kDomainCommandSize = 1024;

// Checked at the start of the calls below that take a caller's record and session, because the
// helpers under them use both without testing them again.
bool usable(aacl *a, session *s) { return a && s && session_is_open(s); }

// Lists one kind of name in the AACL context with `command` into `names`.
// A reload empties the list once the command went out, so that the list
// holds what this listing reads; the names read before a failure stay.
int list_names(aacl *a, session *s, list_header *names, const char *command) {
    // The session must stand in the AACL context before the LIST goes out. A failure here comes
    // before on_sent runs, so the names already held stay as they were.
    if (session_context_ensure(s, a->chain) < 0)
        return -1;
    // Token 8 is the row token accepted here, and its text is one name. Any other token goes to
    // admin::unexpected, whose result becomes the result of the row.
    auto on_row = [&](int token, const char *text, const char *) {
        if (token != 8)
            return admin::unexpected(TVX_MODULE, text);
        return aacl_names_append(names, text);
    };
    auto on_sent = [&] { list_header_destroy(names); };
    return admin::read_reply<admin::double_ops>(session_connection_get(s), command, TVX_MODULE, on_row, on_sent);
}

// One command in the AACL context with a one-word name; its result.
int immediate(aacl *a, session *s, const char *format, const char *name) {
    // The name is put into the command without quotes, so it has to be a single word. Otherwise
    // its remainder would be read as further words of the command.
    if (!value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    return aacl_command_in(s, a->chain, format, name);
}

} // namespace

// The list is circular: the last node's next is the first node again, so the walk ends there and
// not at a null pointer. Nodes without a value are skipped. The node returned still belongs to the
// list.
list *aacl_find_name(list_header *names, const char *name) {
    list *node = names->first;
    while (node) {
        if (node->value && strcasecmp(static_cast<const char *>(node->value), name) == 0)
            return node;
        node = node->next == names->first ? nullptr : node->next;
    }
    return nullptr;
}

// A name that is not in the list counts as success, so callers may forget a name that was never
// loaded. Only the first match goes; a second entry with the same name would stay.
int aacl_forget_name(list_header *names, const char *name) {
    list *node = aacl_find_name(names, name);
    return node ? list_remove_destroy(names, node) : 0;
}

int aacl_command_in(session *s, context_list *chain, const char *format, const char *value) {
    if (session_context_ensure(s, chain) < 0)
        return -1;
    // The two empty strings fill the remaining value arguments of do_command, since the formats
    // used here take one value at most.
    return do_command(session_connection_get(s), format, value, "", "");
}

// The list gets its own copy, so the caller keeps ownership of `name` and may pass text that lives
// only during a reply. A null name is refused with -1. Duplicates are not looked for.
int aacl_names_append(list_header *names, const char *name) {
    char *copy = name ? strdup(name) : nullptr;
    if (!copy) {
        ERR_MEMORY(name ? strlen(name) + 1 : 0);
        return -1;
    }
    // Until the append succeeds the copy belongs to this function, so a refusal has to free it
    // here.
    if (list_append_not_null(names, copy) != 0) {
        free(copy);
        return -1;
    }
    return 0;
}

// Each iterator walks a list inside the record itself. A reload or removal changes that same list,
// so an iterator should not be kept across one.
TVX_LIST_ITERATOR(aacl_admin_users, aacl, "aacl", const char, &owner->users);
TVX_LIST_ITERATOR(aacl_admin_groups, aacl, "aacl", const char, &owner->groups);
TVX_LIST_ITERATOR(aacl_domain_principals, aacl, "aacl", const char, &owner->domain_principals);
TVX_LIST_ITERATOR(aacl_server_principals, aacl, "aacl", const char, &owner->server_principals);
TVX_LIST_ITERATOR(aacl_resources, aacl, "aacl", const char, &owner->resources);

extern "C" {

// The chain made here is handed over to aacl_load, which destroys it or stores it in the record,
// so nothing is left to free in this function.
aacl *session_aacl_get(session *s) {
    context_list *chain = root_chain_aacl(s);
    return chain ? aacl_load(s, chain) : nullptr;
}

// Takes over the chain only on success. On a null return the caller still owns it, which is why
// aacl_load destroys it in that case.
aacl *aacl_create(context_list *chain) {
    auto *a = static_cast<aacl *>(calloc(1, sizeof(aacl)));
    if (!a) {
        ERR_MEMORY(sizeof(aacl));
        return nullptr;
    }
    a->chain = chain;
    // Every list gets string_destroy as its destructor, matching the strdup copies that
    // aacl_names_append puts in. A list added to the record has to be added here and in
    // aacl_destroy.
    for (list_header *names : {&a->users, &a->groups, &a->domain_principals, &a->server_principals, &a->resources})
        *names = list_header_init(string_destroy);
    tvx_record_born(a, "aacl");
    return a;
}

// Owns `chain` from the call on, whatever the outcome: it is destroyed on failure, or kept in the
// record until aacl_destroy.
aacl *aacl_load(session *s, context_list *chain) {
    if (!s || !chain || !session_is_open(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    aacl *a = aacl_create(chain);
    if (!a) {
        context_list_destroy(chain);
        return nullptr;
    }
    // The listings run in order and stop at the first failure. Domain principals are not among
    // them, as their command needs a domain; that list stays empty until load_domain_principals is
    // called.
    if (list_names(a, s, &a->users, "LIST admin-users\r\n") < 0 ||
        list_names(a, s, &a->groups, "LIST admin-groups\r\n") < 0 ||
        list_names(a, s, &a->server_principals, "LIST server-principals\r\n") < 0 ||
        list_names(a, s, &a->resources, "LIST RESOURCES\r\n") < 0) {
        // The record holds the chain by now, so destroying the record releases it too. A separate
        // context_list_destroy here would free it twice.
        aacl_destroy(a);
        return nullptr;
    }
    return a;
}

int aacl_destroy(aacl *a) {
    if (!a)
        return -1;
    tvx_record_dead(a);
    for (list_header *names : {&a->users, &a->groups, &a->domain_principals, &a->server_principals, &a->resources})
        list_header_destroy(names);
    context_list_destroy(a->chain);
    free(a);
    return 0;
}

int load_domain_principals(aacl *a, session *s, const char *domain) {
    if (!usable(a, s) || !domain)
        return -1;
    // The domain travels unquoted; a command that does not fit is refused,
    // never sent cut short.
    if (!value_fits_word(domain)) {
        ERR_ARG("domain");
        return -1;
    }
    char command[kDomainCommandSize];
    int needed = snprintf(command, sizeof command, "LIST domain-principals %s\r\n", domain);
    // snprintf returns the length without the closing null, so a length equal to the size is
    // already too long. The fixed text takes 25 characters: a domain of 998 gives 1023 and fits,
    // one of 999 gives 1024 and is refused.
    if (needed < 0 || needed >= kDomainCommandSize) {
        ERR_BUFFER(needed, kDomainCommandSize);
        return -1;
    }
    // The list holds one domain at a time, since list_names empties it once the command is sent.
    // Loading a second domain replaces the names of the first.
    return list_names(a, s, &a->domain_principals, command);
}

int load_server_principals(aacl *a, session *s) {
    if (!usable(a, s))
        return -1;
    return list_names(a, s, &a->server_principals, "LIST server-principals\r\n");
}

int load_resources(aacl *a, session *s) {
    if (!usable(a, s))
        return -1;
    return list_names(a, s, &a->resources, "LIST RESOURCES\r\n");
}

int aacl_admin_user_remove(aacl *a, session *s, const char *name) {
    if (!usable(a, s) || !name)
        return -1;
    // The server is asked first, and the local list changes only once it has agreed. After a
    // refusal the list still shows the user.
    if (immediate(a, s, "REMOVE admin-user name %s\r\n", name) < 0)
        return -1;
    aacl_forget_name(&a->users, name);
    return 0;
}

int aacl_admin_group_remove(aacl *a, session *s, const char *name, int forced) {
    if (!usable(a, s) || !name)
        return -1;
    // Any nonzero `forced` picks the longer command. Both formats take the name as their one
    // value, so the call below serves either.
    const char *format = forced ? "REMOVE admin-group name %s forced\r\n" : "REMOVE admin-group name %s\r\n";
    if (immediate(a, s, format, name) < 0)
        return -1;
    aacl_forget_name(&a->groups, name);
    return 0;
}

int aacl_purge_resources(aacl *a, session *s) {
    if (!usable(a, s))
        return -1;
    // Only the command is sent; the names in a->resources stay until load_resources reads them
    // again. The format has no place for a value, hence the empty string.
    return aacl_command_in(s, a->chain, "PURGE RESOURCES\r\n", "");
}

// The result is null in every case; the entry made tells why. A null argument gets an entry naming
// it, a name not in the list gets none, and a listed name gets the hint to use
// aacl_admin_group_get, since the list keeps strings and no group records.
struct admin_group *aacl_admin_group_get_by_name(aacl *a, const char *name) {
    if (!a)
        ERR_ARG("##type");
    if (!name)
        ERR_ARG("data");
    if (!a || !name || !aacl_find_name(&a->groups, name))
        return nullptr;
    ERR_CUSTOM("the list holds group names only: load the group with aacl_admin_group_get");
    return nullptr;
}

} // extern "C"
