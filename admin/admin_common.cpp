// Administrator users and groups: opening and loading, the commands that
// act at once, and the permission sets they keep.
#define TVX_MODULE "admin"
#include "admin_impl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "admin_reader.h"
#include "protocol/context_impl.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/helper.h"

namespace {

// Index of the name and description settings in both records.
constexpr int kName = 0;
// The two indexes address the field array that `fields` returns, so they have to match the order
// of the fields in both record descriptions.
constexpr int kDescription = 1;

// The effective-permission command of a domain is formatted into this many
// bytes.
constexpr int kEffectiveCommandSize = 255;

// The entry that admin_permissions_save makes when it is given a set read by
// admin_effective_permissions.
const char kEffectiveRefused[] = "The permissions object must not be an effective permissions object ...\n";

// The kind's description finds the field array in an untyped record, which lets one body of code
// serve users and groups. Passing a record with the other kind's description would read it
// wrongly.
field *fields(const admin_kind &k, void *record) { return rec_fields(k.desc, record); }
// The string is lent by the field and can be null, for instance before a SHOW reply has supplied a
// name. Setting the name field may replace it, so it should be fetched again afterwards.
const char *name_of(const admin_kind &k, void *record) { return fields(k, record)[kName].value.str; }
context_list *chain_of(void *record) { return rec_head_of(record)->chain; }

bool usable(session *s) { return s && session_is_open(s); }
// Administrator records need a server of major version 5 or later: 4 is turned away, 5 passes.
// Callers test `usable` first, so the version is read from an open session only.
bool gated(session *s) { return version_major(s) < 5; }

// A password never reaches an entry: a refusal names the argument only.
bool fits_word(const char *value, const char *argument) {
    // Values that pass can stand unquoted in a command as exactly one word.
    if (value_fits_word(value))
        return true;
    ERR_ARG(argument);
    return false;
}

// Clears a secret before its memory goes back.
void wipe(char *text) {
    if (!text)
        return;
    // The volatile pointer keeps the compiler from dropping these writes as useless, which it
    // could otherwise do for memory that is freed right after.
    for (volatile char *p = text; *p; p++)
        *p = '\0';
    free(text);
}

// Keeps a set in the record: the server-level one replaces any other.
void keep(admin_core *core, permissions *set) {
    // The record takes the set over, and it is marked as lent. admin_permissions_save reads that
    // mark to tell a set some record keeps from one the caller still holds.
    rec_lend(set);
    if (set->server_level) {
        // Keeping the same server-level set again must not free it, hence the comparison before
        // the old one goes.
        if (core->server && core->server != set)
            permissions_free(core->server);
        core->server = set;
    } else if (list_append_not_null(&core->domains, set) != 0) {
        permissions_free(set);
    }
}

// The record's set of a domain, without regard to case; NULL.
permissions *kept_domain_set(admin_core *core, const char *domain) {
    if (!domain)
        return nullptr;
    // Same circular walk as in aacl_find_name: it ends when next is the first node again. The set
    // returned stays in the record's list.
    list *node = core->domains.first;
    while (node) {
        auto *set = static_cast<permissions *>(node->value);
        const char *resource = permissions_resource(set);
        if (resource && strcasecmp(resource, domain) == 0)
            return set;
        node = node->next == core->domains.first ? nullptr : node->next;
    }
    return nullptr;
}

// The SHOW reply: name, description, parents and permission blocks.  A
// block's set is kept at its Deny line, at the next block or at the end of
// the reply (a block without a Deny line keeps what its Allow line gave);
// Allow and Deny lines outside a block are passed over.
int read_show(const admin_kind &k, void *record, session *s) {
    // SHOW describes whatever context the session stands in, so the record's own chain has to be
    // entered first.
    if (session_context_ensure(s, chain_of(record)) < 0)
        return -1;
    admin_core *core = k.core(record);
    // The set of the block being read. It belongs to this function until `settle` hands it to the
    // record, and `settle` clears the pointer so that a set already kept is not freed again at the
    // end.
    permissions *current = nullptr;
    auto settle = [&] {
        if (current)
            keep(core, current);
        current = nullptr;
    };
    auto open_block = [&](int server_level, const char *resource) {
        // A new block closes the one before it, so a block that had an Allow line but no Deny line
        // is kept before its pointer is overwritten.
        settle();
        current = permissions_make(server_level, k.owner_kind, 1, name_of(k, record), resource);
        return current ? 0 : -1;
    };
    auto on_token = [&](int token, const char *text, const char *second) {
        switch (token) {
        case 15:
        case 16:
            return field_string_set(&fields(k, record)[kName], text);
        case 8:
            // Token 8 serves two kinds of line. With "dname" as the second text it carries the
            // description; otherwise its text is a list of parent groups.
            if (strcmp(second, "dname") == 0)
                return field_string_set(&fields(k, record)[kDescription], text);
            // Splits the text at blanks and adds each word as a parent. For " ops  staff" the
            // first strcspn gives 0, so no word is made and one blank is skipped; then "ops" is
            // added, two blanks are skipped, and "staff" is added. Leading or repeated blanks thus
            // give no empty names.
            for (const char *p = text; *p;) {
                size_t n = strcspn(p, " \t\v\f");
                if (n) {
                    // aacl_names_append needs a terminated string and makes its own copy, so this
                    // temporary one is freed on both paths.
                    char *word = strndup(p, n);
                    if (!word || aacl_names_append(&core->parents, word) < 0) {
                        free(word);
                        return -1;
                    }
                    free(word);
                }
                p += n;
                p += strspn(p, " \t\v\f");
            }
            return 0;
        case 20:
            // The server block has no resource name of its own in the reply, so the word "server"
            // stands in its place. A domain block takes its name from the text.
            return open_block(1, "server");
        case 21:
            return open_block(0, text);
        case 17:
            grant_permissions(current, text);
            return 0;
        case 18:
            deny_permissions(current, text);
            // The Deny line ends a block, so the set is handed over now. A later Allow line
            // without a new block finds no current set.
            settle();
            return 0;
        default:
            return admin::unexpected(TVX_MODULE, text);
        }
    };
    int result = admin::read_reply<admin::aacl_ops>(session_connection_get(s), "SHOW\r\n", TVX_MODULE, on_token);
    // After a complete reply the last open block is still kept. After a failure the half-read set
    // is freed, while sets kept earlier stay with the record, which admin_load then destroys.
    if (result == 0)
        settle();
    else if (current)
        permissions_free(current);
    return result;
}

// One command in the record's context; its result.
int immediate(void *record, session *s, const char *format, const char *value) {
    // Goes through aacl_command_in, so the session is brought into this record's context even if
    // it worked elsewhere since the last call.
    return aacl_command_in(s, chain_of(record), format, value);
}

// The session stands in the record's context under its old enter command:
// both now know the context by the command the server accepted.
void follow_node(session *s, context_list *record_chain, const char *old_enter,
                 int (*change)(context_list *chain, const char *value), const char *value) {
    context_list *current = session_current_context_get(s);
    context_list *last = current ? context_list_last(current) : nullptr;
    // The session's chain is changed only if its last step is exactly the old enter command. If
    // the session has moved elsewhere, the change would hit an unrelated context. The record's own
    // chain is changed without this test.
    if (last && last->in_cmd && old_enter && strcmp(last->in_cmd, old_enter) == 0)
        change(current, value);
    if (record_chain)
        change(record_chain, value);
}

// The name is the fourth word of "UPDATE admin-user NAME <name>".
int rekey(context_list *chain, const char *name) { return context_list_rekey(chain, 3, name); }
// Gives context_list_trans_update the signature that follow_node expects; the value has no use
// here.
int as_update(context_list *chain, const char *) { return context_list_trans_update(chain); }

} // namespace

// Has to run before anything is read into the record. The destructors fit what is stored: parents
// are copied strings, domains are permission sets that the record owns.
void admin_core_init(admin_core *core) {
    core->parents = list_header_init(string_destroy);
    core->server = nullptr;
    core->domains = list_header_init(permissions_free);
}

// Releases the contents only, not the memory of the core, which is a member of the user or group
// record.
void admin_core_free(admin_core *core) {
    list_header_destroy(&core->parents);
    list_header_destroy(&core->domains);
    permissions_free(core->server);
    core->server = nullptr;
}

// Takes over `chain` whatever happens: the early exits destroy it, and later it belongs to the
// record. A caller must not use or free it after a null return, which is why admin_open copies
// what it needs beforehand.
void *admin_load(const admin_kind &k, session *s, context_list *chain) {
    if (!chain)
        return nullptr;
    if (!usable(s) || gated(s)) {
        context_list_destroy(chain);
        return nullptr;
    }
    void *record = rec_new(k.desc, version_major(s));
    if (!record) {
        context_list_destroy(chain);
        return nullptr;
    }
    // The chain has to be in the record before read_show, which finds its context through
    // chain_of. From here on a failure destroys the record and no longer the chain by itself.
    rec_head_of(record)->chain = chain;
    int result = read_show(k, record, s);
    // Reading that only one kind needs, such as a group's members, follows SHOW in the same
    // context. If it fails, the whole record is given up, so no half-loaded object is returned.
    if (result == 0 && k.after_show)
        result = k.after_show(record, s);
    if (result < 0) {
        rec_destroy(k.desc, record);
        return nullptr;
    }
    // Setting the fields from the reply is not a change by the user, so their dirty marks are
    // cleared.
    field_reset_is_dirty(&fields(k, record)[kName]);
    field_reset_is_dirty(&fields(k, record)[kDescription]);
    return record;
}

void *admin_open(const admin_kind &k, aacl *a, session *s, const char *name, const char *password, bool add) {
    // Adding a user requires a password. A group is added without one, so a null password is
    // refused for the user kind only.
    if (!a || !usable(s) || !name || (add && k.owner_kind == PERMISSIONS_ADMIN_USER && !password))
        return nullptr;
    if (gated(s))
        return nullptr;
    bool ok = fits_word(name, "name");
    // The password is tested even when the name has failed, because fits_word stands before `ok`.
    // Both bad arguments then get their entry in one call.
    if (add && password)
        ok = fits_word(password, "password") && ok;
    if (!ok)
        return nullptr;
    // Adding and opening differ in the enter command alone. The chain built from it runs that
    // command when the context is first entered, so the ADD happens inside admin_load.
    const context_command *command = context_kind_command(CONTEXT_AACL, add ? k.add_variant : k.update_variant);
    if (!command)
        return nullptr;
    context_list *chain = context_list_create_chain_format(a->chain, CONTEXT_AACL, command->enter, name,
                                                           add ? password : nullptr, nullptr, command->leave);
    if (!chain)
        return nullptr;
    char *add_command = nullptr;
    if (add) {
        // Copied before admin_load, which can destroy the chain, since follow_node compares the
        // session's last step with this text. The copy contains the password if one was given, so
        // it is released through `wipe`.
        add_command = strdup(context_list_last(chain)->in_cmd);
        if (!add_command) {
            ERR_MEMORY(strlen(context_list_last(chain)->in_cmd) + 1);
            context_list_destroy(chain);
            return nullptr;
        }
    }
    void *record = admin_load(k, s, chain);
    if (add) {
        // The object exists from its ADD on: from now on its context is
        // entered by UPDATE, and the password stays nowhere.
        follow_node(s, record ? chain_of(record) : nullptr, add_command, as_update, nullptr);
        wipe(add_command);
        // The name the server reported is preferred to the one passed in. The entry goes to the
        // users or the groups of the AACL record, as the kind's `listed` chooses.
        if (record)
            aacl_names_append(k.listed(a), name_of(k, record) ? name_of(k, record) : name);
    }
    return record;
}

int admin_name_set(const admin_kind &k, void *record, session *s, const char *name) {
    if (!record || !usable(s) || !name || !fits_word(name, "name"))
        return -1;
    // The context is entered by the new name afterwards: a name that would
    // not fit that command is refused before the server renames anything.
    const context_command *update = context_kind_command(CONTEXT_AACL, k.update_variant);
    // The 2 is the "%s" that the name replaces. With "UPDATE admin-group NAME %s", 26 characters,
    // and the name "staff", the command takes 24 + 5 = 29. A length equal to CONTEXT_COMMAND_SIZE
    // is refused, leaving room for the closing null.
    size_t needed = strlen(update->enter) - 2 + strlen(name);
    if (needed >= size_t(CONTEXT_COMMAND_SIZE)) {
        ERR_BUFFER(needed, CONTEXT_COMMAND_SIZE);
        return -1;
    }
    // The server renames first; the field, the sets and the chains follow only after it has
    // agreed. A refusal leaves the record as it was.
    if (immediate(record, s, "SET name %s\r\n", name) < 0)
        return -1;
    if (field_string_set(&fields(k, record)[kName], name) < 0)
        return -1;
    field_reset_is_dirty(&fields(k, record)[kName]);
    admin_core *core = k.core(record);
    // Kept sets carry their owner's name, and admin_permissions_save compares it with the
    // record's. Sets left with the old name would be refused after the rename.
    permissions_owner_set(core->server, name);
    for (list *node = core->domains.first; node; node = node->next == core->domains.first ? nullptr : node->next)
        permissions_owner_set(static_cast<permissions *>(node->value), name);
    // The server knows the object by its new name only.
    context_list *last = context_list_last(chain_of(record));
    // The old command is copied because rekey changes the chains, while follow_node still needs
    // the former text to recognise the session's step.
    char *old_enter = last && last->in_cmd ? strdup(last->in_cmd) : nullptr;
    follow_node(s, chain_of(record), old_enter, rekey, name);
    free(old_enter);
    return 0;
}

int admin_description_set(const admin_kind &k, void *record, session *s, const char *text) {
    if (!record || !usable(s) || !text)
        return -1;
    // The description travels between double quotes, so it may hold blanks but must pass the test
    // for that quote character.
    if (!value_fits_quoted(text, '"')) {
        ERR_ARG("description");
        return -1;
    }
    if (immediate(record, s, "SET description \"%s\"\r\n", text) < 0)
        return -1;
    int r = field_string_set(&fields(k, record)[kDescription], text);
    // The server already has this text, so the field does not count as an unsaved change.
    field_reset_is_dirty(&fields(k, record)[kDescription]);
    return r;
}

int admin_password_set(const admin_kind &k, void *record, session *s, const char *password) {
    if (!record || !usable(s) || !password)
        return -1;
    // The kind's format decides the test: with quotes around its %s the password need only fit
    // inside them, without quotes it must be one word. The group format has none, so a group
    // password with a blank is refused.
    bool quoted = strstr(k.password_format, "\"%s\"") != nullptr;
    if (quoted ? !value_fits_quoted(password, '"') : !value_fits_word(password)) {
        ERR_ARG("password");
        return -1;
    }
    // The password goes to the server only; no field of the record stores it.
    return immediate(record, s, k.password_format, password);
}

int admin_parent_add(const admin_kind &k, void *record, session *s, const char *group) {
    if (!record || !usable(s) || !group || !fits_word(group, "group"))
        return -1;
    if (immediate(record, s, "ADD parent-group %s\r\n", group) < 0)
        return -1;
    // Added locally after the server has accepted it. A -1 from here means the copy failed,
    // although the server already has the new parent.
    return aacl_names_append(&k.core(record)->parents, group);
}

int admin_parent_remove(const admin_kind &k, void *record, session *s, const char *group) {
    if (!record || !usable(s) || !group || !fits_word(group, "group"))
        return -1;
    if (immediate(record, s, "REMOVE parent-group name %s\r\n", group) < 0)
        return -1;
    // A parent the server removed but the local list lacks still gives 0, as aacl_forget_name
    // treats a missing name as success.
    return aacl_forget_name(&k.core(record)->parents, group);
}

// The set returned belongs to the record and must not be freed by the caller. If SHOW brought no
// server block, an empty set is made on the first call and kept, so later calls return the same
// one.
permissions *admin_server_permissions(const admin_kind &k, void *record) {
    if (!record)
        return nullptr;
    admin_core *core = k.core(record);
    if (!core->server) {
        permissions *set = permissions_make(1, k.owner_kind, 1, name_of(k, record), "server");
        if (!set)
            return nullptr;
        keep(core, set);
    }
    return core->server;
}

permissions *admin_domain_permissions(const admin_kind &k, void *record, const char *domain) {
    if (!record || !domain)
        return nullptr;
    // A kept set is returned as it is and stays with the record. Otherwise a new one is made that
    // the record does not keep until admin_permissions_save succeeds, so two calls before a save
    // give two separate sets.
    if (permissions *kept = kept_domain_set(k.core(record), domain))
        return kept;
    // The domain travels unquoted in the save's lines.
    if (!fits_word(domain, "domain"))
        return nullptr;
    return permissions_make(0, k.owner_kind, 1, name_of(k, record), domain);
}

int admin_permissions_save(const admin_kind &k, permissions *set, void *record, session *s) {
    if (!set || !record || !s)
        return -1;
    admin_core *core = k.core(record);
    // A set has to be owned and of this kind before its owner is compared, since a user and a
    // group may bear the same name.
    if (!set->owned || set->kind != k.owner_kind) {
        ERR_CUSTOM(k.foreign_kind);
        return -1;
    }
    const char *owner = permissions_owner(set);
    // Compares the set itself and not only its domain: it must be the very object this record
    // keeps.
    const char *name = name_of(k, record);
    // A set kept by another record of the same name is not this record's.
    bool ours = set == core->server || (!set->server_level && kept_domain_set(core, permissions_resource(set)) == set);
    // The names match without regard to case. A lent set is refused unless it is one of ours: with
    // two records loaded for the same user, a set kept by the first cannot be saved through the
    // second.
    if (!owner || !name || strcasecmp(owner, name) != 0 || (rec_head_of(set)->lent && !ours)) {
        ERR_CUSTOM(k.foreign_owner);
        return -1;
    }
    if (set->effective) {
        ERR_CUSTOM(kEffectiveRefused);
        return -1;
    }
    // The session is tested after the set, so a wrong set gets its entry even when the session is
    // closed.
    if (!usable(s))
        return -1;
    // Decided before the save. A domain that already has a kept set is not added again, so a save
    // does not put a second set for it in the list; a server-level set is not added from here
    // either.
    bool known = set->server_level || kept_domain_set(core, permissions_resource(set)) != nullptr;
    int result = permissions_save(set, chain_of(record), s);
    if (result == 0 && !known)
        keep(core, set);
    return result;
}

// Reads a fresh set on every call and does not keep it in the record, so it belongs to the caller.
permissions *admin_effective_permissions(const admin_kind &k, void *record, session *s, const char *domain) {
    if (!record || !usable(s) || gated(s))
        return nullptr;
    char command[kEffectiveCommandSize];
    if (domain) {
        // One word, and the whole command or nothing.
        if (!fits_word(domain, "domain"))
            return nullptr;
        int needed = snprintf(command, sizeof command, "SHOW effective-permissions on domain name %s\r\n", domain);
        // The fixed text takes 44 characters, so a domain of 210 gives 254 and fits, while 211
        // gives 255 and is refused.
        if (needed < 0 || needed >= kEffectiveCommandSize) {
            ERR_BUFFER(needed, kEffectiveCommandSize);
            return nullptr;
        }
    } else {
        snprintf(command, sizeof command, "SHOW effective-permissions on server\r\n");
    }
    if (session_context_ensure(s, chain_of(record)) < 0)
        return nullptr;
    permissions *set = permissions_make(domain ? 0 : 1, PERMISSIONS_NO_OWNER, 0, name_of(k, record),
                                        domain ? domain : "server");
    if (!set)
        return nullptr;
    auto on_token = [&](int token, const char *text, const char *) {
        // The result of granting or denying goes back to the reader, unlike in read_show, where it
        // is dropped.
        if (token == 17)
            return grant_permissions(set, text);
        if (token == 18)
            return deny_permissions(set, text);
        return admin::unexpected(TVX_MODULE, text);
    };
    if (admin::read_reply<admin::aacl_ops>(session_connection_get(s), command, TVX_MODULE, on_token) < 0) {
        permissions_free(set);
        return nullptr;
    }
    // Marks the set as a computed view; admin_permissions_save refuses sets that carry this mark.
    set->effective = 1;
    return set;
}

const char *admin_iterator_domain(tvx::list_iterator *it) {
    if (!tvx::iterator_has_value(it)) {
        ERR_ARG("iterator");
        return nullptr;
    }
    // The name is lent by the set under the iterator, so it lasts no longer than that set.
    return permissions_resource(static_cast<permissions *>(it->current->value));
}
