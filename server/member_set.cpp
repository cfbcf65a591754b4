// The collections of a service's address-keyed children (see member_set.h).
#define TVX_MODULE "listeners"
#include "member_set.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "protocol/context_impl.h"
#include "protocol/reply_readers.h"
#include "server/address_table.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// "UPDATE listener address <address>": the address is the fourth word.
constexpr int kAddressWord = 3;

// Returns a pointer into the member's own fields, not a copy. The index comes from the kind, so
// the member must be a record of k.desc.
field *address_of(const member_kind &k, void *member) { return &rec_fields(k.desc, member)[k.address_field]; }

// A member's chain: the set's chain and a listener node entered with the
// format filled with the address.
context_list *member_chain(const member_set *set, const char *format, const char *address) {
    // The format needs one %s, filled by the address; the two empty strings fill the unused
    // arguments. The address must stay the fourth word in whatever format is passed, since removal
    // reads it back from there.
    return context_list_create_chain_format(set->chain, CONTEXT_LISTENER, format, address, "", "", "COMMIT\r\n");
}

// The set owns the member only once the append succeeds. On -1 the caller still owns it and must
// destroy it. Lending comes last, so a member that never joined the list is not marked as lent.
int adopt(member_set *set, void *member) {
    if (list_append(&set->members, member) < 0)
        return -1;
    rec_lend(member);
    return 0;
}

// The addresses of the listing ("address | enable" rows), one new member
// each.
int read_listing(const member_kind &k, member_set *set, session *s) {
    // Once the scanner is initialised, every outcome is carried in status down to its destroy
    // call. An early return in between would leak it.
    address_table_scanner *scanner = nullptr;
    if (address_tablelex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    // The listing has to be asked for in the set's own context. If that context cannot be entered,
    // neither the write nor the read is tried.
    int status = session_context_ensure(s, set->chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, "LIST LISTENERS\r\n");
    // Lives outside the callback and is captured by reference, so it counts cells across the whole
    // reply.
    int cell = 0;
    if (status == 0)
        status = read_text_reply(
            conn, scanner, address_table_lex, address_table_refill, address_table_unread,
            [&](int token, const char *text) {
                if (token == TOKEN_ERROR) {
                    err_cli_error(k.module, __LINE__, k.list_error);
                    return -1;
                }
                if (token != TOKEN_ENTRY) {
                    err_cli_response(k.module, __LINE__, k.list_error);
                    return -1;
                }
                // Even cells are addresses. With two rows, cells 0 and 2 each make a member, while
                // 1 and 3 are skipped.
                if (cell++ % 2 != 0)
                    return 0; // the enable column
                // The text goes unquoted into the member's UPDATE command, so anything but a
                // single word would change that command. It is checked before a record is made.
                if (!text || !value_fits_word(text)) {
                    err_cli_response(k.module, __LINE__, k.list_error);
                    return -1;
                }
                void *member = rec_new(k.desc, 0);
                if (!member)
                    return -1;
                rec_head_of(member)->chain = member_chain(set, "UPDATE listener address %s\r\n", text);
                // A member that fails here is not in the list, so it is destroyed directly.
                // Members from earlier rows stay in the set.
                if (!rec_head_of(member)->chain || adopt(set, member) < 0) {
                    rec_destroy(k.desc, member);
                    return -1;
                }
                return 0;
            });
    address_tablelex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

} // namespace

// The list gets the kind's free function, so destroying the list frees its members. The chain
// stays null until a load supplies one.
void member_set_init(const member_kind &k, member_set *set) {
    set->chain = nullptr;
    set->members = list_header_init(k.free_member);
}

// Releases what the set holds but not the set structure itself. The chain pointer is nulled so
// that it does not dangle.
void member_set_clear(member_set *set) {
    list_header_destroy(&set->members);
    context_list_destroy(set->chain);
    set->chain = nullptr;
}

// The set takes the chain before anything can fail, so even after an error it is released through
// the set. The listing is read to its end before any member loads, because both talk over the same
// session and their replies would mix.
int member_set_load(const member_kind &k, member_set *set, session *s, context_list *chain) {
    set->chain = chain;
    set->members.count = 0;
    int status = read_listing(k, set, s);
    // After a failed listing the loop stops at its first member, and the first failed load stops
    // the rest. The failing status is what the caller gets.
    for (void *member : list_values<void>(&set->members)) {
        if (status < 0)
            break;
        status = k.load(member, s);
    }
    return status;
}

void *member_set_add(const member_kind &k, member_set *set, session *s, const char *address) {
    if (!set)
        err_arg(k.module, __LINE__, k.set_arg);
    if (!address)
        err_arg(k.module, __LINE__, k.address_arg);
    if (!set || !address)
        return nullptr;
    if (!*address || !value_fits_word(address)) {
        err_arg(k.module, __LINE__, k.address_arg);
        return nullptr;
    }
    // A missing session fails without an error entry of its own, unlike a missing set or address.
    if (!s)
        return nullptr;
    void *member = rec_new(k.desc, 0);
    if (!member)
        return nullptr;
    // A reference to the record's own chain pointer, so both the assignment below and the later
    // swap change the member itself.
    context_list *&chain = rec_head_of(member)->chain;
    chain = member_chain(set, "ADD listener address %s\r\n", address);
    // Entering the ADD context creates the member; SHOW reads what the
    // server made of it, and the commit completes it.
    if (!chain || k.load(member, s) < 0 || session_context_finalize(s, chain, 0) < 0) {
        rec_destroy(k.desc, member);
        return nullptr;
    }
    const char *shown = field_string_get(address_of(k, member));
    const char *key = shown && *shown ? shown : address;
    if (!value_fits_word(key)) {
        err_cli_response(k.module, __LINE__, key);
        rec_destroy(k.desc, member);
        return nullptr;
    }
    // The member exists now, so its chain must enter it with UPDATE instead of adding it again.
    // This also makes the server's address the key that a later removal sends.
    context_list *updating = member_chain(set, "UPDATE LISTENER address %s\r\n", key);
    if (!updating) {
        rec_destroy(k.desc, member);
        return nullptr;
    }
    // The ADD chain is freed only after its replacement exists, so the member is never left
    // without a chain.
    context_list_destroy(chain);
    chain = updating;
    if (adopt(set, member) < 0) {
        rec_destroy(k.desc, member);
        return nullptr;
    }
    return member;
}

int member_set_remove(const member_kind &k, member_set *set, session *s, void *member) {
    if (!set)
        err_arg(k.module, __LINE__, k.set_arg);
    if (!member)
        err_arg(k.module, __LINE__, k.member_arg);
    if (!set || !member || !s)
        return -1;
    // A member of another set is neither removed in this set's context nor
    // freed by it.  The server knows a member by the address of its chain,
    // which only a committed change of address moves.
    std::string key;
    // Membership is tested first, so the fields of a member from elsewhere are not read. A kind
    // may also refuse a member whose address was changed but not saved. Either case leaves the key
    // empty and ends in the refusal below.
    if (list_holds(&set->members, member) && !(k.refuse_unsaved_address && field_is_dirty(address_of(k, member))))
        key = chain_key(rec_head_of(member)->chain, kAddressWord);
    if (key.empty() || !value_fits_word(key.c_str())) {
        err_arg(k.module, __LINE__, k.member_arg);
        return -1;
    }
    // The CLI may still stand in a member's context, and the removal has to be sent from the
    // set's.
    if (session_context_ensure(s, set->chain) < 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int r = do_command_with_scanner(scanner, session_connection_get(s), "REMOVE LISTENER ADDRESS %s\r\n",
                                    key.c_str());
    responselex_destroy(scanner);
    // If the server refuses, the member stays listed and remains usable.
    if (r != 0)
        return -1;
    // Unlinked before it is destroyed, so the list never holds a freed pointer. The caller's
    // pointer is invalid after success.
    list_remove_value(&set->members, member);
    rec_destroy(k.desc, member);
    return 0;
}

int member_set_remove_by_address(const member_kind &k, member_set *set, session *s, const char *address) {
    // The lookup is skipped for a null argument, so the checks below report it just once. An
    // address not found gives a null member, which member_set_remove reports and refuses.
    void *member = set && address ? member_set_get_by_address(k, set, address) : nullptr;
    if (!set)
        err_arg(k.module, __LINE__, k.set_arg);
    if (!address)
        err_arg(k.module, __LINE__, "address");
    if (!set || !address)
        return -1;
    return member_set_remove(k, set, s, member);
}

void *member_set_get_by_address(const member_kind &k, member_set *set, const char *address) {
    if (!set)
        err_arg(k.module, __LINE__, k.set_arg);
    if (!address)
        err_arg(k.module, __LINE__, "address");
    if (!set || !address)
        return nullptr;
    // Compares the address field as it stands now, including an unsaved change, while removal uses
    // the address in the chain. Case is ignored, so "LOCALHOST:25" finds "localhost:25", and the
    // first match wins.
    for (void *member : list_values<void>(&set->members)) {
        const char *own = field_string_get(address_of(k, member));
        if (own && strcasecmp(own, address) == 0)
            return member;
    }
    return nullptr;
}

context_list *member_set_service_chain(const member_kind &k, const void *record, context_list *chain, session *s,
                                       const char *name) {
    if (!record)
        err_arg(k.module, __LINE__, name);
    if (!s)
        err_arg(k.module, __LINE__, "session");
    if (!record || !s || !chain)
        return nullptr;
    // A service still waiting to be added is refused before its chain is copied.
    if (is_add_context(chain) == 1) {
        err_cli_error(k.module, __LINE__, "Operation not supported on object waiting to be added");
        return nullptr;
    }
    // The copy adds no node of its own, so children are listed in the service's context. The
    // caller owns it.
    return context_list_create_chain(chain, CONTEXT_NONE, nullptr, nullptr);
}

int member_read(const rec_desc *d, void *member, session *s) {
    if (!member || !s || !rec_head_of(member)->chain)
        return -1;
    if (rec_read_show(d, member, s) < 0)
        return -1;
    // Values just read from the server must not count as changes at the next save. After a failed
    // read the marks are left alone.
    rec_clear_marks(d, member);
    return 0;
}
