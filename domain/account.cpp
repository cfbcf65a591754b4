// The account record: its loader and saver, the name rules, the aliases and
// their pending commands, the commands that act at once and the getters of
// the records below an account.
#define TVX_MODULE "account"
#include "protocol/services_impl.h"
#include "account_impl.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "domain_impl.h"
#include "protocol/reply_readers.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"
#include "tavrix/wmfilter.h"

namespace {

constexpr const char *kPostmaster = "postmaster";

const tvx_named_list kAliases{TVX_MODULE, "account_alias", "ADD alias %s\r\n", "REMOVE alias %s\r\n", "alias"};

field *fields_of(account *a) { return a->fields; }

bool is_postmaster(account *a) {
    const char *name = a->fields[ACCOUNT_F_NAME].value.str;
    return name && strcmp(name, kPostmaster) == 0;
}

// Reads "LIST aliases" into the alias list: 0 or -1.
int read_aliases(account *a, tcp_connection *conn) {
    auto on_name = [&](const char *text) { return tvx_named_append(kAliases, &a->aliases, text, sizeof(account_alias)); };
    auto on_marker = [](int) { return 0; }; // a title announcing inherited entries: nothing to keep
    return read_name_list(conn, "LIST aliases\r\n", TVX_MODULE, on_name, on_marker);
}

// Reads the account's SHOW output: 0 or -1.
int read_settings(account *a, session *s, tcp_connection *conn) {
    if (session_context_ensure(s, a->head.chain) != 0)
        return -1;
    field *f = fields_of(a);
    auto on_pair = [&](const char *key, const char *value, int) {
        int i = 0;
        while (i < ACCOUNT_F_COUNT && !(f[i].key && strcasecmp(f[i].key, key) == 0))
            i++;
        if (i == ACCOUNT_F_COUNT) {
            ERR_CLI_RESPONSE(key);
            return -1;
        }
        if (i != ACCOUNT_F_SERVICES)
            return field_set(&f[i], value);
        services *set = init_services_value(value);
        if (!set)
            return -1;
        domain_make_disable(set);
        field_destroy_services(&f[i]);
        f[i].value.services = set;
        return 0;
    };
    auto on_marker = [](int inherited) { return refuse_marker(TVX_MODULE, inherited); };
    return read_pairs(conn, "SHOW\r\n", TVX_MODULE, on_pair, on_marker);
}

void clear_marks(account *a) {
    for (int i = 0; i < ACCOUNT_F_COUNT; i++)
        field_reset_is_dirty(&a->fields[i]);
}

// One setting the save sends with a command of its own, when it is marked
// changed.  A value that is not there, or one that would change the
// command, is refused before anything is sent.  The mark stays until the
// commit that applies the command was accepted.
enum class Quote { Double, Word, Bool };

int send_setting(response_scanner *scanner, tcp_connection *conn, field *f, const char *format, Quote quote) {
    if (field_is_uninited(f) || !field_is_dirty(f))
        return 0;
    const char *value;
    if (quote == Quote::Bool) {
        value = f->value.integer ? "yes" : "no";
    } else {
        value = f->value.str;
        if (!value) {
            // Cleared to nothing: there is no value to send.  This save fails
            // and says so; the mark goes, so later saves are not stuck on it.
            ERR_ARG(f->key);
            field_reset_is_dirty(f);
            return -1;
        }
        if (quote == Quote::Double ? !value_fits_quoted(value, '"') : !value_fits_word(value)) {
            ERR_ARG(f->key);
            return -1;
        }
    }
    return do_command_with_scanner(scanner, conn, format, value) == 0 ? 0 : -1;
}


// Steps of the save between entering and leaving the context.  *renamed
// tells whether the name went out.
int save_steps(account *a, session *s, response_scanner *scanner, bool *renamed) {
    tcp_connection *conn = session_is_open(s) ? s->connection : nullptr;
    if (!conn)
        return -1;
    field *f = fields_of(a);
    field *name = &f[ACCOUNT_F_NAME];
    int result = 0;
    if (field_is_dirty(name)) {
        // The postmaster account keeps its name and an account waiting to be
        // added has the name of its ADD command: such a name is refused, not
        // dropped in silence.
        if (is_add_context(a->head.chain) || is_postmaster(a)) {
            err_field_read_only(TVX_MODULE, __LINE__, "account", "name",
                                is_add_context(a->head.chain) ? "account name cannot be changed when adding"
                                                              : "postmaster account cannot be renamed");
            return -1;
        }
        result = field_save(scanner, conn, name);
        if (result == 0 && renamed)
            *renamed = true;
    }
    // Servers from major version 5 on keep the services elsewhere.  A set
    // the server never showed has no switch to send.
    if (result == 0 && !check_version_major(s, 5) && f[ACCOUNT_F_SERVICES].value.services)
        result = field_save(scanner, conn, &f[ACCOUNT_F_SERVICES]);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_PASSWORD], "SET passwd \"%s\"\r\n", Quote::Double);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_CUSTOMER_REFERENCE], "SET customerReference \"%s\"\r\n",
                              Quote::Double);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_PUBLISH_CONTACT_INFO], "SET publishContactInfo %s\r\n",
                              Quote::Bool);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_ACCOUNT_TYPE], "SET accountType %s\r\n", Quote::Word);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_FILTERING_OPTIONS], "SET filteringOptions %s\r\n",
                              Quote::Word);
    if (result == 0)
        result = send_setting(scanner, conn, &f[ACCOUNT_F_SENDER_NOT_IN_ADDRESS_BOOK_ACTION],
                              "SET senderNotInAbookActionType %s\r\n", Quote::Word);
    if (result == 0)
        result = tvx_named_replay(kAliases, &a->alias_queue, scanner, conn);
    return result == 0 ? 0 : -1;
}

// The commands that act at once: in the account's context, which stays.
int immediate(account *a, session *s, const char *format, const char *value, const char *value2) {
    if (session_context_ensure(s, a->head.chain) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (!conn)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = value2 ? do_command_with_scanner2_s(scanner, conn, format, value, value2)
                        : do_command_with_scanner(scanner, conn, format, value);
    responselex_destroy(scanner);
    return result == 0 ? 0 : -1;
}


bool check_pair(account *a, session *s) {
    if (!a)
        ERR_ARG("account");
    if (!s)
        ERR_ARG("session");
    return a && s;
}

} // namespace

// Hooks of the generated record.
int account_init(void *record, int) {
    auto *a = static_cast<account *>(record);
    a->aliases = list_header_init(tvx_named_destroy);
    a->alias_queue = list_header_init(tvx_named_command_destroy);
    return 0;
}

void account_destroy_extra(void *record) {
    auto *a = static_cast<account *>(record);
    list_header_destroy(&a->alias_queue); // frees the aliases that removals own
    list_header_destroy(&a->aliases);
}

TVX_LIST_ITERATOR(account_alias, account, "account", account_alias, &owner->aliases);
TVX_LIST_ITERATOR(account_alias_command, account, "account", pending_command, &owner->alias_queue);

extern "C" {

account *domain_update_account(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "account"}};
    context_list *chain = domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME %s\r\n", values, 1);
    return chain ? account_load(s, chain) : nullptr;
}

account *domain_add_account(domain *d, session *s, const char *name, const char *password) {
    const tvx_child_value values[] = {{name, "account"}, {password, "passwd"}};
    context_list *chain =
        domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_ACCOUNT, "ADD ACCOUNT Name %s passwd %s\r\n", values, 2);
    return chain ? account_load(s, chain) : nullptr;
}

account *account_load(session *s, context_list *chain) {
    if (!s || !chain)
        return nullptr;
    auto *a = static_cast<account *>(rec_new(&account_desc, version_major(s)));
    if (!a) {
        context_list_destroy(chain);
        return nullptr;
    }
    a->head.chain = chain;
    tcp_connection *conn = session_is_open(s) ? s->connection : nullptr;
    int status = conn ? read_settings(a, s, conn) : -1;
    if (status == 0)
        status = read_aliases(a, conn);
    if (status != 0) {
        rec_destroy(&account_desc, a);
        return nullptr;
    }
    clear_marks(a);
    return a;
}

int account_save(account *a, session *s) {
    if (!a)
        ERR_ARG("account");
    if (!s)
        ERR_ARG("session");
    if (!a || !s)
        return -1;
    context_list *chain = a->head.chain;
    if (session_context_ensure(s, chain) != 0)
        return -1;
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    bool renamed = false;
    int result = save_steps(a, s, scanner, &renamed);
    responselex_destroy(scanner);
    int final_result = session_context_finalize(s, chain, result);
    if (final_result < 0)
        return final_result;
    if (result < 0)
        return -1;
    clear_marks(a); // the commit applied the SETs
    // A committed rename: the account is found under its new name from now
    // on ("UPDATE ACCOUNT NAME <name>": the name is the fourth word).
    if (renamed && context_list_rekey(chain, 3, a->fields[ACCOUNT_F_NAME].value.str) < 0)
        return -1;
    return context_list_trans_update(chain);
}

int account_save_callback(account *a, session *s, response_scanner *scanner) {
    if (!a)
        ERR_ARG("account");
    if (!s)
        ERR_ARG("session");
    if (!scanner)
        ERR_ARG("scanner");
    if (!a || !s || !scanner)
        return -1;
    return save_steps(a, s, scanner, nullptr);
}

int account_destroy(account *a) {
    if (!a)
        return -1;
    rec_destroy(&account_desc, a);
    return 0;
}

int account_name_set(account *a, const char *name) {
    if (!a)
        ERR_ARG("account");
    if (!name)
        ERR_ARG("name");
    if (!a || !name)
        return -1;
    const char *reason = nullptr;
    if (is_postmaster(a))
        reason = "postmaster account cannot be renamed";
    else if (is_add_context(a->head.chain))
        reason = "account name cannot be changed when adding";
    else if (strcmp(name, kPostmaster) == 0)
        reason = "an account cannot be renamed to postmaster"; // the save would never send it
    if (reason) {
        err_field_read_only(TVX_MODULE, __LINE__, "account", "name", reason);
        return -1;
    }
    // Once committed, the name enters the account's context as one word.
    if (!*name || !value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    if (!tvx_command_fits("UPDATE ACCOUNT NAME %s\r\n", name))
        return -1;
    return rec_str_set(&account_desc, a, ACCOUNT_F_NAME, name);
}

services *account_services_get(account *a) {
    if (!a) {
        ERR_ARG("account");
        return nullptr;
    }
    return services_lend(a->fields[ACCOUNT_F_SERVICES].value.services);
}

int account_alias_add(account *a, const char *name) {
    if (!a)
        ERR_ARG("account");
    if (!name)
        ERR_ARG("name");
    if (!a || !name)
        return -1;
    return tvx_named_add(kAliases, &a->aliases, &a->alias_queue, name, sizeof(account_alias), "name");
}

int account_alias_remove(account *a, account_alias *alias) {
    if (!a)
        ERR_ARG("account");
    if (!alias)
        ERR_ARG("alias");
    if (!a || !alias)
        return -1;
    return tvx_named_remove(kAliases, &a->aliases, &a->alias_queue, alias);
}

int account_alias_remove_by_name(account *a, const char *name) {
    if (!a)
        ERR_ARG("account");
    if (!name)
        ERR_ARG("name");
    if (!a || !name)
        return -1;
    tvx_named *alias = tvx_named_find(&a->aliases, name);
    return alias ? tvx_named_remove(kAliases, &a->aliases, &a->alias_queue, alias) : -1;
}

const char *account_alias_name_get(account_alias *alias) {
    if (!alias) {
        ERR_ARG("alias");
        return nullptr;
    }
    return alias->name;
}

int account_alias_name_set(account_alias *alias, const char *name) {
    if (!alias)
        ERR_ARG("alias");
    if (!name)
        ERR_ARG("name");
    if (!alias || !name)
        return -1;
    if (!value_fits_word(name)) {
        ERR_ARG("name");
        return -1;
    }
    // A queued command may carry the new name in either form.
    if (!tvx_command_fits("REMOVE alias %s\r\n", name))
        return -1;
    char *copy = strdup(name);
    if (!copy) {
        ERR_MEMORY(strlen(name) + 1);
        return -1;
    }
    free(alias->name);
    alias->name = copy;
    return 0;
}

int account_reset_ldapassociation(account *a, session *s) {
    if (!check_pair(a, s) || !check_version_major(s, 5))
        return -1;
    return immediate(a, s, "RESET ldapAssociation\r\n", "", nullptr);
}

int account_inherit_settings_from_domain_defaults(account *a, session *s) {
    if (!check_pair(a, s) || !check_version_major(s, 5))
        return -1;
    return immediate(a, s, "INHERIT SETTINGS FROM domainDefaults\r\n", "", nullptr);
}

int account_inherit_settings_from_account_class(account *a, session *s, const char *account_class) {
    bool ok = check_pair(a, s);
    if (!account_class) {
        ERR_ARG("account class");
        ok = false;
    }
    if (!ok || !check_version_major(s, 5))
        return -1;
    if (!value_fits_word(account_class)) {
        ERR_ARG("account class");
        return -1;
    }
    return immediate(a, s, "INHERIT SETTINGS FROM accountClass %s\r\n", account_class, nullptr);
}

int account_purge_account_folders(account *a, session *s, const char *folders, const char *more) {
    bool ok = check_pair(a, s);
    if (!folders) {
        ERR_ARG("folders");
        ok = false;
    }
    if (!ok)
        return -1;
    // Both travel unquoted: each must stay one word of the command.
    if (!value_fits_word(folders)) {
        ERR_ARG("folders");
        return -1;
    }
    if (more && !value_fits_word(more)) {
        ERR_ARG("more");
        return -1;
    }
    if (more)
        return immediate(a, s, "PURGE account folders %s %s\r\n", folders, more);
    return immediate(a, s, "PURGE account folders %s\r\n", folders, nullptr);
}

int account_upload_wmfilter(account *a, session *s, const char *content) {
    bool ok = check_pair(a, s);
    if (!content) {
        ERR_ARG("content");
        ok = false;
    }
    if (!ok)
        return -1;
    if (session_context_ensure(s, a->head.chain) != 0)
        return -1;
    return upload_wmfilter(s, content);
}

contact_info *account_contact_info_get(account *a, session *s) {
    context_list *chain = tvx_child_getter_chain(a, account_chain(a), s, "account", TVX_NO_GATE, true,
                                                 CONTEXT_CONTACT_INFO, "CONFIG CONTACTINFO\r\n", "DONE\r\n");
    return chain ? contact_info_load(s, chain) : nullptr;
}

webmaildata *account_webmaildata_get(account *a, session *s) {
    context_list *chain = tvx_child_getter_chain(a, account_chain(a), s, "account", TVX_NO_GATE, true,
                                                 CONTEXT_WEBMAIL_DATA, "CONFIG WEBMAILDATA\r\n", "DONE\r\n");
    return chain ? webmaildata_load(s, chain) : nullptr;
}

registry_information *account_registry_information_get(account *a, session *s) {
    context_list *chain =
        tvx_child_getter_chain(a, account_chain(a), s, "account", TVX_NO_GATE, false, CONTEXT_NONE, nullptr, nullptr);
    return chain ? registry_information_load(s, chain) : nullptr;
}

} // extern "C"
