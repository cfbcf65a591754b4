// The two child lists of a mailing list: removed headers (one-word names)
// and subscribers, their readers, and the replay of their queue.
#define TVX_MODULE "maillist"
#include "maillist_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "domain/maillist_users.h"
#include "domain_impl.h"
#include "protocol/reply_readers.h"
#include "protocol/scan_tokens.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "word_setting.h"

namespace {

// A removed header or subscriber stays readable, in no list, until the
// list's destroy.
const tvx_named_list kHeaders{TVX_MODULE, "remove_header", "ADD REMOVEHEADER %s\r\n", "REMOVE REMOVEHEADER %s\r\n",
                              "header", true};

constexpr const char *kUserAddFormat = "ADD USER EMAIL \"%s\" NAME \"%s\"\r\n";
constexpr const char *kUserRemoveFormat = "REMOVE USER EMAIL %s\r\n";
constexpr const char *kUserUpdateFormat = "UPDATE USER EMAIL \"%s\"\r\n";
constexpr const char *kUserNameFormat = "SET NAME \"%s\"\r\n";

// A subscriber travels in its ADD (address and name between double
// quotes), its REMOVE (the address as one word) and the UPDATE of a rename
// (the address between double quotes) with its SET NAME.  Each check
// records the entry naming the refused value's argument, or the buffer
// entry.
bool add_fits(const char *email, const char *name, const char *name_arg) {
    const cmd_value v[] = {cmd_quoted("user_email", email), cmd_quoted(name_arg, name)};
    return cmd_check(kUserAddFormat, v, 2);
}

bool removal_fits(const char *email) {
    const cmd_value v = cmd_word("user_email", email);
    return cmd_check(kUserRemoveFormat, &v, 1);
}

bool rename_fits(const char *email, const char *name, const char *name_arg) {
    const cmd_value update = cmd_quoted("user_email", email), set = cmd_quoted(name_arg, name);
    return cmd_check(kUserUpdateFormat, &update, 1) && cmd_check(kUserNameFormat, &set, 1);
}

char *copy_of(const char *text) {
    if (!text)
        return nullptr;
    char *copy = strdup(text);
    if (!copy)
        ERR_MEMORY(strlen(text) + 1);
    return copy;
}

list_user *user_create(const char *email, const char *name) {
    auto *u = static_cast<list_user *>(calloc(1, sizeof(list_user)));
    if (!u) {
        ERR_MEMORY(sizeof(list_user));
        return nullptr;
    }
    u->email = copy_of(email);
    u->name = copy_of(name);
    if (!u->email || (name && !u->name) || tvx_record_born(u, "list_user") != 0) {
        free(u->email);
        free(u->name);
        free(u);
        return nullptr;
    }
    return u;
}


template <typename T, typename Match> T *find(const list_header *entries, Match match) {
    const list *first = entries->first;
    for (const list *node = first; node; node = node->next) {
        auto *e = static_cast<T *>(node->value);
        if (e && match(e))
            return e;
        if (node->next == first)
            break;
    }
    return nullptr;
}

struct Replay {
    response_scanner *scanner;
    tcp_connection *conn;
};

// Leaves a subscriber's sub-context after its commands: DONE when they
// succeeded, BACK otherwise (and after a refused DONE, which leaves the CLI
// inside).  0 only when DONE was accepted.
int leave_user(const Replay &r, int result) {
    if (result == 0 && do_command_with_scanner(r.scanner, r.conn, "DONE\r\n", "") == 0)
        return 0;
    if (do_command_with_scanner(r.scanner, r.conn, "BACK\r\n", "") != 0)
        qor_tcp_broken_set(r.conn); // the CLI stands where the session cannot tell
    return -1;
}

int send_command(void *context, pending_command *command) {
    const Replay &r = *static_cast<Replay *>(context);
    if (!is_user_command(command->kind)) {
        auto *h = static_cast<const tvx_named *>(command->item);
        const char *format = pending_command_is_removal(command->kind) ? kHeaders.remove_format : kHeaders.add_format;
        return do_command_with_scanner(r.scanner, r.conn, format, h->name);
    }
    auto *u = static_cast<list_user *>(command->item);
    if (command->kind == kUserRemove)
        return do_command_with_scanner(r.scanner, r.conn, kUserRemoveFormat, u->email);
    // Added under the name it has now: once DONE was accepted the server
    // knows that name and no rename is left to send.
    const char *name = u->name ? u->name : "";
    if (do_command_with_scanner2_s(r.scanner, r.conn, kUserAddFormat, u->email, name) != 0)
        return -1;
    if (leave_user(r, 0) != 0)
        return -1;
    u->renamed = 0;
    u->adding = 0;
    return 0;
}

int send_rename(const Replay &r, list_user *u) {
    if (do_command_with_scanner(r.scanner, r.conn, kUserUpdateFormat, u->email) != 0)
        return -1;
    int result = do_command_with_scanner(r.scanner, r.conn, kUserNameFormat, u->name ? u->name : "");
    if (leave_user(r, result) != 0)
        return -1;
    u->renamed = 0;
    return 0;
}

} // namespace

int list_user_destroy(void *user) {
    auto *u = static_cast<list_user *>(user);
    if (!u)
        return -1;
    tvx_record_dead(u);
    free(u->email);
    free(u->name);
    free(u);
    return 0;
}

int maillist_command_destroy(void *command) {
    auto *c = static_cast<pending_command *>(command);
    if (!c)
        return -1;
    return pending_command_free(c, is_user_command(c->kind) ? list_user_destroy : tvx_named_destroy);
}

// The removed entries of both kinds share one list; each is alive under
// its own type until it is freed here.
int maillist_removed_destroy(void *entry) {
    return tvx_record_alive_as(entry, "list_user") ? list_user_destroy(entry) : tvx_named_destroy(entry);
}

// Child-load hooks of the list record.
int maillist_read_headers(void *record, session *s) {
    auto *l = static_cast<maillist *>(record);
    l->headers.count = 0;
    auto on_name = [&](const char *text) {
        return tvx_named_append(kHeaders, &l->headers, text, sizeof(remove_header));
    };
    return read_name_list(session_connection_get(s), "LIST RemoveHeaders\r\n", TVX_MODULE, on_name);
}

int maillist_read_users(void *record, session *s) {
    auto *l = static_cast<maillist *>(record);
    if (is_add_context(l->head.chain))
        return 0; // a list waiting to be added has no subscribers to read
    tcp_connection *conn = session_connection_get(s);
    maillist_users_scanner *scanner = nullptr;
    if (maillist_userslex_init(&scanner) != 0)
        return -1;
    l->users.count = 0;
    int status = qor_tcp_write_string(conn, "LIST users\r\n");
    char key[MAILLIST_USERS_KEY_SIZE];
    const char *value = nullptr;
    if (status == 0)
        status = read_reply(
            conn, [&] { return maillist_users_lex(scanner, key, &value); },
            [&] { return maillist_users_refill(conn, scanner); }, [&] { return maillist_users_unread(scanner); },
            [&](int token) {
                if (token == TOKEN_ERROR) {
                    ERR_CLI_ERROR(value ? value : "");
                    return -1;
                }
                if (token != TOKEN_PAIR) {
                    ERR_CLI_RESPONSE(value ? value : "");
                    return -1;
                }
                list_user *u = user_create(key, value);
                if (!u || list_append(&l->users, u) != 0) {
                    list_user_destroy(u);
                    return -1;
                }
                return 0;
            });
    maillist_userslex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

// Child-save hook: the queued commands in order, each accepted one leaving
// the queue (the entry of a removal joins the list's removed entries; in
// the ADD context, they count as done only while it stays open), then the
// renames of subscribers, each mark going once its DONE was accepted.
int maillist_replay(void *record, session *s, response_scanner *scanner) {
    auto *l = static_cast<maillist *>(record);
    Replay r{scanner, session_connection_get(s)};
    pending_rules rules;
    rules.removed = &l->removed;
    rules.creation = session_context_creation(s, l->head.chain);
    if (pending_command_send_queue(&l->queue, send_command, &r, rules) != 0)
        return -1;
    const list *first = l->users.first;
    for (const list *node = first; node; node = node->next) {
        auto *u = static_cast<list_user *>(node->value);
        if (u->renamed && send_rename(r, u) != 0)
            return -1;
        if (node->next == first)
            break;
    }
    return 0;
}

TVX_LIST_ITERATOR(remove_header, maillist, "maillist", remove_header, &owner->headers);
TVX_LIST_ITERATOR(list_user, maillist, "maillist", list_user, &owner->users);
TVX_LIST_ITERATOR(maillist_command, maillist, "maillist", pending_command, &owner->queue);

extern "C" {

int remove_header_add(maillist *l, const char *header_name) {
    if (!l)
        ERR_ARG("maillist");
    if (!header_name)
        ERR_ARG("header_name");
    if (!l || !header_name)
        return -1;
    return tvx_named_add(kHeaders, &l->headers, &l->queue, header_name, sizeof(remove_header), "header_name");
}

int remove_header_remove(maillist *l, remove_header *header) {
    if (!l)
        ERR_ARG("maillist");
    if (!header)
        ERR_ARG("header");
    if (!l || !header)
        return -1;
    return tvx_named_remove(kHeaders, &l->headers, &l->queue, header);
}

remove_header *maillist_remove_header_get_by_name(maillist *l, const char *name) {
    if (!tvx_lookup_args(TVX_MODULE, l, name))
        return nullptr;
    return static_cast<remove_header *>(tvx_named_find(&l->headers, name));
}

int remove_header_remove_by_name(maillist *l, const char *name) {
    remove_header *h = maillist_remove_header_get_by_name(l, name);
    return h ? remove_header_remove(l, h) : -1;
}

const char *remove_header_name_get(remove_header *header) {
    if (!header) {
        ERR_ARG("remove_header");
        return nullptr;
    }
    return header->name;
}

list_user *list_user_add(maillist *l, const char *user_email, const char *user_name) {
    if (!l)
        ERR_ARG("maillist");
    if (!user_email)
        ERR_ARG("user_email");
    if (!user_name)
        ERR_ARG("user_name");
    if (!l || !user_email || !user_name)
        return nullptr;
    // Every command the subscriber can travel in must carry it: its ADD,
    // its REMOVE and the commands of a rename.
    if (!add_fits(user_email, user_name, "user_name") || !removal_fits(user_email) ||
        !rename_fits(user_email, user_name, "user_name"))
        return nullptr;
    list_user *u = user_create(user_email, user_name);
    if (!u)
        return nullptr;
    if (pending_command_add(&l->users, &l->queue, u, kUserAdd) != 0) {
        list_user_destroy(u);
        return nullptr;
    }
    u->adding = 1;
    return u;
}

int list_user_remove(maillist *l, list_user *user) {
    if (!l)
        ERR_ARG("maillist");
    if (!user)
        ERR_ARG("user");
    if (!l || !user)
        return -1;
    if (!list_holds(&l->users, user))
        return -1;
    // A listed address the removal could never carry would stop every
    // later save at the same place.
    if (!removal_fits(user->email))
        return -1;
    if (pending_command_remove_kept(&l->users, &l->queue, user, kUserRemove) != 0)
        return -1;
    user->removed = 1;
    return 0;
}

int list_user_change_name(list_user *user, const char *name) {
    if (!user)
        ERR_ARG("user");
    if (!name)
        ERR_ARG("name");
    if (!user || !name)
        return -1;
    // A removed subscriber stays readable, but no save sends anything for it.
    if (user->removed) {
        ERR_ARG("user");
        return -1;
    }
    if (user->name && strcmp(user->name, name) == 0)
        return 0;
    // Sent with the subscriber's UPDATE, or with its ADD while that waits.
    if (!rename_fits(user->email, name, "name") || (user->adding && !add_fits(user->email, name, "name")))
        return -1;
    char *copy = copy_of(name);
    if (!copy)
        return -1;
    free(user->name);
    user->name = copy;
    user->renamed = 1;
    return 0;
}

list_user *maillist_list_user_get_by_email(maillist *l, const char *email) {
    if (!tvx_lookup_args(TVX_MODULE, l, email))
        return nullptr;
    return find<list_user>(&l->users, [&](const list_user *u) { return strcasecmp(u->email, email) == 0; });
}

list_user *maillist_list_user_get_by_name(maillist *l, const char *name) {
    if (!tvx_lookup_args(TVX_MODULE, l, name))
        return nullptr;
    return find<list_user>(&l->users, [&](const list_user *u) { return u->name && strcasecmp(u->name, name) == 0; });
}

int maillist_list_user_remove_by_email(maillist *l, const char *email) {
    if (!l)
        ERR_ARG("maillist");
    if (!email)
        ERR_ARG("email");
    if (!l || !email)
        return -1;
    list_user *u = maillist_list_user_get_by_email(l, email);
    return u ? list_user_remove(l, u) : -1;
}

const char *list_user_get_name(list_user *user) { return user ? user->name : nullptr; }

const char *list_user_get_email(list_user *user) { return user ? user->email : nullptr; }

} // extern "C"
