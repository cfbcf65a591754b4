// Objects of one kind that a record lists in its own context as a table and
// opens one by one in theirs (a service's LDAP connectors, a domain's
// account classes).  They are created and removed on the server at once;
// the owner keeps them in a list that lends them out.
#pragma once

#include "protocol/list_impl.h"
#include "protocol/record.h"

struct rec_members {
    const rec_desc *member;    // description of the members
    context kind;              // kind of a member's node
    const char *enter_format;  // "UPDATE ... name %s\r\n", left with "COMMIT\r\n"
    const char *remove_format; // "REMOVE ... name %s\r\n", sent in the owner's context
    int key_word;              // the key's word in the enter command
    int name_index;            // the setting that holds the name
    const char *error_text;    // the fixed text of a refused or unreadable listing
    const char *module;        // module of the error entries
};

// Lists the members with `command` (table rows of `cells` cells, the name
// first) in the owner's context and loads each into `members`.  0 or -1
// (the members loaded so far stay in the list).
int rec_members_load(const rec_members &d, list_header *members, context_list *owner, session *s,
                     const char *command, int cells);
// Creates a member on the server with `add_command` (an ADD context entered
// and committed at once), then loads it under `name` into the list; the
// member, lent, or NULL.
void *rec_members_add(const rec_members &d, list_header *members, context_list *owner, session *s,
                      const char *add_command, const char *name);
// Removes a member of this list on the server under the name the server
// knows (its chain's key): it leaves the list, not freed.  -1 for a member
// the list does not hold (err_arg `member_arg`, nothing sent) or a refusal.
int rec_members_remove(const rec_members &d, list_header *members, context_list *owner, session *s, void *member,
                       const char *member_arg);
// The first member whose name equals `name` without regard to case, or NULL.
void *rec_members_find(const rec_members &d, const list_header *members, const char *name);
