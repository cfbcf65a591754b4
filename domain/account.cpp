// The account record's deviations: how it is opened from its domain, the
// rules of its name, the names of its aliases, the commands that act at
// once and the getters of the records below an account.  Loading, saving
// and the aliases come from its description (account.rec).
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

// The comparison with this name is exact, letter case included, in is_postmaster as well as in
// account_name_set.
constexpr const char *kPostmaster = "postmaster";

// Reads the value the name field holds now. A null name counts as not postmaster, and the null
// test must come first because strcmp needs a string.
bool is_postmaster(account *a) {
    const char *name = a->fields[ACCOUNT_F_NAME].value.str;
    return name && strcmp(name, kPostmaster) == 0;
}

// The commands that act at once: in the account's context, which stays.
int immediate(account *a, session *s, const char *format, const char *value, const char *value2) {
    // The commands sent here do not name the account they act on, so the account's context has to
    // be current before one goes out.
    if (session_context_ensure(s, a->head.chain) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    if (!conn)
        return -1;
    // The scanner serves this one command. It is created after the connection is known, so the
    // earlier returns have nothing to release.
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0)
        return -1;
    // A null value2 selects the one-value form. A format without %s, such as the ldapAssociation
    // reset, still comes this way with "" as its value.
    int result = value2 ? do_command_with_scanner2_s(scanner, conn, format, value, value2)
                        : do_command_with_scanner(scanner, conn, format, value);
    responselex_destroy(scanner);
    return result == 0 ? 0 : -1;
}


// Tests both arguments before answering, so a call missing both leaves two entries. Callers put it
// ahead of whatever uses the session.
bool check_pair(account *a, session *s) {
    if (!a)
        ERR_ARG("account");
    if (!s)
        ERR_ARG("session");
    return a && s;
}

} // namespace

// The save's check, in the account's context before anything is sent: a
// name change that may not go out fails the save with its entry instead of
// being dropped in silence.
int account_check_name(void *record, session *) {
    auto *a = static_cast<account *>(record);
    // An unchanged name passes, so the postmaster's other fields can still be saved.
    if (!field_is_dirty(&a->fields[ACCOUNT_F_NAME]))
        return 0;
    // is_postmaster sees the pending value here, so a changed name that now reads "postmaster" is
    // refused too. When both conditions hold, the entry gives the adding reason.
    if (is_add_context(a->head.chain) || is_postmaster(a)) {
        err_field_read_only(TVX_MODULE, __LINE__, "account", "name",
                            is_add_context(a->head.chain) ? "account name cannot be changed when adding"
                                                          : "postmaster account cannot be renamed");
        return -1;
    }
    return 0;
}

extern "C" {

// Builds the chain below the domain's with the name filling the one %s, then loads the record
// through it. For "joe" the command is "UPDATE ACCOUNT NAME joe". No chain means no load and a
// null result.
account *domain_update_account(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "account"}};
    context_list *chain = domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME %s\r\n", values, 1);
    return chain ? account_load(s, chain) : nullptr;
}

// The values fill the %s places in order, so the name must stay before the password and the final
// 2 must match the number of entries.
account *domain_add_account(domain *d, session *s, const char *name, const char *password) {
    const tvx_child_value values[] = {{name, "account"}, {password, "passwd"}};
    context_list *chain =
        domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_ACCOUNT, "ADD ACCOUNT Name %s passwd %s\r\n", values, 2);
    return chain ? account_load(s, chain) : nullptr;
}

// Reports each missing argument before giving up, then runs the name check ahead of the described
// save steps.
int account_save_callback(account *a, session *s, response_scanner *scanner) {
    if (!a)
        ERR_ARG("account");
    if (!s)
        ERR_ARG("session");
    if (!scanner)
        ERR_ARG("scanner");
    if (!a || !s || !scanner)
        return -1;
    // Returning here keeps the whole save back, the other changed fields included, instead of
    // saving everything but the name.
    if (account_check_name(a, s) < 0)
        return -1;
    return rec_save_steps(&account_desc, a, s, scanner);
}

// Changes only the record's field; the server hears of it at the save. The tests run from
// forbidden renames to the shape of the name to its length, and the field is touched last, so a
// refused name leaves the old one in place.
int account_name_set(account *a, const char *name) {
    if (!a)
        ERR_ARG("account");
    if (!name)
        ERR_ARG("name");
    if (!a || !name)
        return -1;
    // The first matching reason wins: setting "postmaster" on the postmaster account reports that
    // it cannot be renamed.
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
    // Measured against the command that enters the account's context, because that command has to
    // carry the new name later.
    if (!tvx_command_fits("UPDATE ACCOUNT NAME %s\r\n", name))
        return -1;
    return rec_str_set(&account_desc, a, ACCOUNT_F_NAME, name);
}

// Hands out the services held in the record's own field, so it needs no session, unlike the
// getters at the end of this file.
services *account_services_get(account *a) {
    if (!a) {
        ERR_ARG("account");
        return nullptr;
    }
    return services_lend(a->fields[ACCOUNT_F_SERVICES].value.services);
}

// The session must be known to exist before its version is asked for, hence the order of the two
// checks.
int account_reset_ldapassociation(account *a, session *s) {
    if (!check_pair(a, s) || !check_version_major(s, 5))
        return -1;
    return immediate(a, s, "RESET ldapAssociation\r\n", "", nullptr);
}

// The source is a fixed keyword of the command, so no value is passed on.
int account_inherit_settings_from_domain_defaults(account *a, session *s) {
    if (!check_pair(a, s) || !check_version_major(s, 5))
        return -1;
    return immediate(a, s, "INHERIT SETTINGS FROM domainDefaults\r\n", "", nullptr);
}

// Collects the missing arguments before returning, so a null session and a null class are both
// reported in one call.
int account_inherit_settings_from_account_class(account *a, session *s, const char *account_class) {
    bool ok = check_pair(a, s);
    if (!account_class) {
        ERR_ARG("account class");
        ok = false;
    }
    if (!ok || !check_version_major(s, 5))
        return -1;
    // The class name is sent unquoted: "gold" is accepted, while "gold plan" would become two
    // words and is refused before anything is sent.
    if (!value_fits_word(account_class)) {
        ERR_ARG("account class");
        return -1;
    }
    return immediate(a, s, "INHERIT SETTINGS FROM accountClass %s\r\n", account_class, nullptr);
}

// folders is required and more is optional; null for more selects the shorter command. With "a"
// and "b" the command ends in "folders a b", with "a" alone in "folders a".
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
    // upload_wmfilter is given the session and the content but no account, so the context set here
    // decides whose filter is uploaded.
    if (session_context_ensure(s, a->head.chain) != 0)
        return -1;
    return upload_wmfilter(s, content);
}

// Opens a context of its own below the account, entered with CONFIG and left with DONE. The true
// argument refuses the call while the account is still being added.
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

// CONTEXT_NONE and the null commands mean that no further context is entered: the record is loaded
// in the account's own. Adding is no obstacle here, as the false argument shows.
registry_information *account_registry_information_get(account *a, session *s) {
    context_list *chain =
        tvx_child_getter_chain(a, account_chain(a), s, "account", TVX_NO_GATE, false, CONTEXT_NONE, nullptr, nullptr);
    return chain ? registry_information_load(s, chain) : nullptr;
}

} // extern "C"
