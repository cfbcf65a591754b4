// The objects inside a domain: the name lists of its accounts, mailing
// lists, forwarders, groups and folder recipients, their removal, and the
// rules by which records below a domain (or below any owner) are opened.
#define TVX_MODULE "domain"
#include "domain_impl.h"

#include <cstdlib>
#include <cstring>

#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

// Every child name list: the names only, no chain, no link to the domain.
struct account_list {
    // Owned by the list and freed with it in destroy_names. The templates below reach this member
    // as l->names, so each of the five structs has to keep that name.
    tvx::name_block names;
};
struct maillist_list {
    tvx::name_block names;
};
struct forwarder_list {
    tvx::name_block names;
};
struct group_list {
    tvx::name_block names;
};
struct folder_rcpt_list {
    tvx::name_block names;
};

// The range is half open and a bound of 0 is skipped, so TVX_NO_GATE lets every version through. A
// refusal records nothing here, and the callers pass it on as a plain NULL or -1.
int tvx_gate_passes(session *s, tvx_gate gate) {
    int major = version_major(s);
    if (gate.since && major < gate.since)
        return 0;
    if (gate.until && major >= gate.until)
        return 0;
    return 1;
}

context_list *tvx_child_getter_chain(const void *owner, context_list *owner_chain, session *s,
                                     const char *owner_name, tvx_gate gate, bool refuse_while_adding, context kind,
                                     const char *in_cmd, const char *out_cmd) {
    // The two argument checks record first and return later, so a call with both missing leaves
    // both entries.
    if (!owner)
        ERR_ARG(owner_name);
    if (!session_is_open(s))
        ERR_ARG("session");
    if (!owner || !session_is_open(s))
        return nullptr;
    if (!tvx_gate_passes(s, gate))
        return nullptr;
    // An owner still in its ADD context is not yet known to the server, so nothing can be opened
    // below it.
    if (refuse_while_adding && is_add_context(owner_chain)) {
        ERR_CLI_ERROR("Operation not supported on object waiting to be added");
        return nullptr;
    }
    if (!owner_chain)
        return nullptr;
    return context_list_create_chain(owner_chain, kind, in_cmd, out_cmd);
}

// Runs through all checks before answering, so one call reports every bad argument. The result is
// 0 both for a bad argument, which leaves an entry, and for a failed gate, which does not.
int domain_child_check(domain *d, session *s, tvx_gate gate, const tvx_child_value *values, int count) {
    bool ok = true;
    if (!d) {
        ERR_ARG("domain");
        ok = false;
    }
    if (!session_is_open(s)) {
        ERR_ARG("session");
        ok = false;
    }
    for (int i = 0; i < count; i++) {
        // Values travel unquoted: each must stay one word of its command.
        if (!values[i].value || !value_fits_word(values[i].value)) {
            ERR_ARG(values[i].name);
            ok = false;
        }
    }
    // The gate is asked only once the arguments are good, so the version is never read from a
    // session that is not open.
    return ok && tvx_gate_passes(s, gate) ? 1 : 0;
}

context_list *domain_child_chain(domain *d, session *s, tvx_gate gate, context kind, const char *format,
                                 const tvx_child_value *values, int count) {
    // The count is tested first because v below has three slots; outside 0 to 3 the values are not
    // even looked at.
    if (count < 0 || count > 3 || !domain_child_check(d, s, gate, values, count))
        return nullptr;
    // The call below always passes three strings, so slots without a value need a valid pointer.
    // With one value, v[0] is that value and the other two keep their defaults.
    const char *v[3] = {"", "", ""};
    for (int i = 0; i < count; i++)
        v[i] = values[i].value;
    return context_list_create_chain_format(domain_chain(d), kind, format, v[0], v[1], v[2], "COMMIT\r\n");
}

namespace {

// Builds any of the five lists; L and the two commands are all that differ. No version gate
// applies, so groups and forwarders are listed on any server although their removal is gated.
template <typename L> L *child_names(domain *d, session *s, const char *filter, const char *type, const char *plain,
                                     const char *filtered) {
    if (!session_is_open(s))
        ERR_ARG("session");
    if (!filter || !value_fits_word(filter))
        ERR_ARG("name");
    if (!d)
        ERR_ARG("domain");
    if (!session_is_open(s) || !filter || !value_fits_word(filter) || !d)
        return nullptr;
    // The LIST commands do not name the domain, so the CLI must stand in its context before one is
    // sent.
    if (session_context_ensure(s, domain_chain(d)) < 0)
        return nullptr;
    auto *l = static_cast<L *>(calloc(1, sizeof(L)));
    if (!l) {
        ERR_MEMORY(sizeof(L));
        return nullptr;
    }
    l->names = tvx::name_block_empty();
    tvx_record_born(l, type);
    // On failure tvx_read_names has already freed the names, which leaves only the record itself
    // to undo.
    if (tvx_read_names(s, &l->names, plain, filtered, filter) < 0) {
        tvx_record_dead(l);
        free(l);
        return nullptr;
    }
    return l;
}

template <typename L> int destroy_names(L *l) {
    if (!l)
        return -1;
    // Marked dead before the memory goes: name_iterator_next asks whether the owner is alive
    // before it reads a name, and so ends instead of walking freed pieces.
    tvx_record_dead(l);
    tvx::name_block_free(&l->names);
    free(l);
    return 0;
}

template <typename L> int count_of(L *l, const char *type) {
    if (!l) {
        ERR_ARG(type);
        return -1;
    }
    // A reply without names leaves the count as name_block_empty set it, since name_block_add
    // returns early for zero names.
    return l->names.count;
}

// Sends the removal at once, without waiting for a save of the domain. Lists read earlier hold
// copies and still show the name. The format takes exactly one %s, the name, which the check has
// limited to a single word.
int remove_child(domain *d, session *s, const char *name, const char *name_arg, tvx_gate gate,
                 const char *format) {
    tvx_child_value value{name, name_arg};
    if (!domain_child_check(d, s, gate, &value, 1))
        return -1;
    if (session_context_ensure(s, domain_chain(d)) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    // The result is kept so that the scanner is destroyed whether or not the server accepted the
    // command.
    int result = do_command_with_scanner(scanner, session_connection_get(s), format, name);
    responselex_destroy(scanner);
    return result;
}

// Major version 4 passes kBelow5 and fails kFrom5; version 5 does the reverse, so no server passes
// both.
constexpr tvx_gate kBelow5{0, 5};
constexpr tvx_gate kFrom5{5, 0};

} // namespace

TVX_NAME_ITERATOR(account, account_list, "account_list", &owner->names);
TVX_NAME_ITERATOR(maillist, maillist_list, "maillist_list", &owner->names);
TVX_NAME_ITERATOR(forwarder, forwarder_list, "forwarder_list", &owner->names);
TVX_NAME_ITERATOR(group, group_list, "group_list", &owner->names);
TVX_NAME_ITERATOR(folder_rcpt, folder_rcpt_list, "folder_rcpt_list", &owner->names);

// The five families differ only in their commands and types.
#define TVX_CHILD_NAME_LIST(kind, getter, plain, filtered)                                                      \
    kind##_list *getter(domain *d, session *s, const char *filter) {                                           \
        return child_names<kind##_list>(d, s, filter, #kind "_list", plain, filtered);                           \
    }                                                                                                            \
    int kind##_list_destroy(kind##_list *l) { return destroy_names(l); }                                         \
    int kind##_list_count_get(kind##_list *l) { return count_of(l, #kind "_list"); }

extern "C" {

// Each line yields a getter, a destroy and a count function. The first argument also forms the
// type name: account gives account_list, both as the struct and as the text in error entries.
TVX_CHILD_NAME_LIST(account, domain_accounts_get, "LIST ACCOUNTS\r\n", "LIST ACCOUNTS %s\r\n")
TVX_CHILD_NAME_LIST(maillist, domain_maillists_get, "LIST LISTS\r\n", "LIST LISTS %s\r\n")
TVX_CHILD_NAME_LIST(forwarder, domain_forwarders_get, "LIST FORWARDERS\r\n", "LIST FORWARDERS %s\r\n")
TVX_CHILD_NAME_LIST(group, domain_groups_get, "LIST GROUPS\r\n", "LIST GROUPS %s\r\n")
TVX_CHILD_NAME_LIST(folder_rcpt, domain_folder_rcpts_get, "LIST FOLDERRCPTS\r\n", "LIST FOLDERRCPTS %s\r\n")

int domain_remove_account(domain *d, session *s, const char *account_name) {
    return remove_child(d, s, account_name, "account_name", TVX_NO_GATE, "REMOVE account name %s\r\n");
}

int domain_remove_maillist(domain *d, session *s, const char *maillist_name) {
    return remove_child(d, s, maillist_name, "maillist_name", TVX_NO_GATE, "REMOVE list name %s\r\n");
}

// From major version 5 on this returns -1 with nothing sent and no entry recorded.
int domain_remove_forwarder(domain *d, session *s, const char *forwarder_name) {
    return remove_child(d, s, forwarder_name, "forwarder_name", kBelow5, "REMOVE forwarder name %s\r\n");
}

// The counterpart of the forwarder removal: below major version 5 it is refused in the same silent
// way.
int domain_remove_group(domain *d, session *s, const char *group_name) {
    return remove_child(d, s, group_name, "group_name", kFrom5, "REMOVE group name %s\r\n");
}

int domain_remove_folder_rcpt(domain *d, session *s, const char *folder_rcpt_name) {
    return remove_child(d, s, folder_rcpt_name, "folder_rcpt_name", TVX_NO_GATE,
                        "REMOVE folderRcpt name %s\r\n");
}

} // extern "C"
