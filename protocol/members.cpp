// Members listed as a table and opened one by one; see members.h.
#define TVX_MODULE "record"
#include "members.h"

#include <strings.h>

#include <string>
#include <vector>

#include "context_impl.h"
#include "session_impl.h"
#include "named_list.h"
#include "reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// Loads a member under its name and gives it to the list, which lends it.
void *open_member(const rec_members &d, list_header *members, context_list *owner, session *s, const char *name) {
    context_list *chain =
        context_list_create_chain_format(owner, d.kind, d.enter_format, name, "", "", "COMMIT\r\n");
    void *member = chain ? rec_load(d.member, s, chain) : nullptr;
    if (!member)
        return nullptr;
    if (list_append(members, member) < 0) {
        rec_destroy(d.member, member);
        return nullptr;
    }
    return rec_lend(member);
}

} // namespace

int rec_members_load(const rec_members &d, list_header *members, context_list *owner, session *s,
                     const char *command, int cells) {
    if (session_context_ensure(s, owner) < 0)
        return -1;
    std::vector<std::string> names;
    auto on_row = [&](const char *const *row, int) {
        if (!*row[0] || !value_fits_word(row[0])) {
            err_cli_response(d.module, __LINE__, d.error_text);
            return -1;
        }
        names.emplace_back(row[0]);
        return 0;
    };
    if (read_table(session_connection_get(s), command, cells, on_row, d.error_text, d.module) < 0)
        return -1;
    for (const std::string &name : names)
        if (!open_member(d, members, owner, s, name.c_str()))
            return -1;
    return 0;
}

void *rec_members_add(const rec_members &d, list_header *members, context_list *owner, session *s,
                      const char *add_command, const char *name) {
    // Entering the ADD context and leaving it at once creates the member
    // (and commits the owner too where the member's kind needs that).
    context_list *adding = context_list_create_chain(owner, d.kind, add_command, "COMMIT\r\n");
    if (!adding)
        return nullptr;
    // A commit of the owner must not apply what a failed save left staged.
    int status = session_context_ensure_unstaged(s, adding, false);
    if (status == 0)
        status = session_context_finalize(s, adding, 0);
    context_list_destroy(adding);
    if (status < 0)
        return nullptr;
    // Read back under its name, with what the server made of the rest.
    return open_member(d, members, owner, s, name);
}

int rec_members_remove(const rec_members &d, list_header *members, context_list *owner, session *s, void *member,
                       const char *member_arg) {
    if (!list_holds(members, member)) {
        err_arg(d.module, __LINE__, member_arg);
        return -1;
    }
    // The name the server knows: the one of the member's chain, not a new
    // name that no commit applied yet.
    std::string key = chain_key(rec_head_of(member)->chain, d.key_word);
    if (key.empty() || !value_fits_word(key.c_str()))
        return -1;
    if (command_in(s, owner, d.remove_format, key.c_str()) < 0)
        return -1;
    list_remove_value(members, member);
    return 0;
}

void *rec_members_find(const rec_members &d, const list_header *members, const char *name) {
    for (void *member : list_values<void>(members)) {
        const char *own = field_string_get(&rec_fields(d.member, member)[d.name_index]);
        if (own && *own && strcasecmp(own, name) == 0)
            return member;
    }
    return nullptr;
}
