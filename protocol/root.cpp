// Commands of the CLI's top level and the chains of the session's entry
// points.
#define TVX_MODULE "session"
#include "root_impl.h"

#include "tavrix/error.h"
#include "tavrix/helper.h"

#include <initializer_list>

namespace {

// Records err_arg "session" for a missing or closed session.
bool check_session(session *s) {
    if (session_is_open(s))
        return true;
    ERR_ARG("session");
    return false;
}

// A required value: present, and unable to close its quotes or end the line.
bool check_quoted(const char *value, char quote, const char *name) {
    if (value && value_fits_quoted(value, quote))
        return true;
    ERR_ARG(name);
    return false;
}

// An optional value carried unquoted as one word of its command.
bool check_word(const char *value, const char *name) {
    if (!value || value_fits_word(value))
        return true;
    ERR_ARG(name);
    return false;
}

// Brings the CLI back to the top level and sends one command there.  The
// values were checked before: nothing is sent, no context left, for a
// value that does not fit.
int top_level(session *s, const char *format, std::initializer_list<cmd_value> values) {
    if (session_context_ensure(s, s->root_context) < 0)
        return -1;
    return cmd_do(s->connection, format, values.begin(), values.size());
}

int delete_domain(session *s, const char *format, const char *value, const char *name, int dont_keep_copy) {
    bool ok = check_session(s);
    ok = check_quoted(value, '\'', name) && ok;
    if (!ok)
        return -1;
    const char *suffix = dont_keep_copy ? " DONTKEEPCOPY" : "";
    return top_level(s, format, {cmd_quoted(name, value), cmd_line("dont_keep_copy", suffix)});
}

// The folders and the optional further folders of a purge stand unquoted,
// each one word of the command, as in the account's purge.
int purge(session *s, const char *with_more, const char *alone, const char *folders, const char *more) {
    bool ok = check_session(s);
    if (!folders) {
        ERR_ARG("folders");
        ok = false;
    }
    ok = check_word(folders, "folders") && ok;
    ok = check_word(more, "more") && ok;
    if (!ok)
        return -1;
    if (more)
        return top_level(s, with_more, {cmd_word("folders", folders), cmd_word("more", more)});
    return top_level(s, alone, {cmd_word("folders", folders)});
}

// The entry-point chains: a copy of the root chain and one node whose
// commands come from the table of context kinds.
context_list *chain(session *s, context kind, int variant, const char *a = nullptr, const char *b = nullptr,
                    const char *c = nullptr) {
    const context_command *cmd = context_kind_command(kind, variant);
    if (!cmd)
        return nullptr;
    return context_list_create_chain_format(s->root_context, kind, cmd->enter, a, b, c, cmd->leave);
}

} // namespace

context_list *root_chain_config_server(session *s) {
    if (!check_session(s))
        return nullptr;
    return chain(s, CONTEXT_SERVER, 0);
}

context_list *root_chain_update_domain(session *s, const char *name) {
    bool ok = check_session(s);
    ok = check_quoted(name, '\'', "name") && ok;
    return ok ? chain(s, CONTEXT_DOMAIN, 0, name) : nullptr;
}

context_list *root_chain_edit_domain_by_location(session *s, const char *path) {
    bool ok = check_session(s);
    ok = check_quoted(path, '\'', "path") && ok;
    return ok ? chain(s, CONTEXT_EDIT_DOMAIN, 0, path) : nullptr;
}

context_list *root_chain_edit_domain_by_name(session *s, const char *name) {
    bool ok = check_session(s);
    ok = check_quoted(name, '\'', "name") && ok;
    return ok ? chain(s, CONTEXT_EDIT_DOMAIN, 1, name) : nullptr;
}

context_list *root_chain_create_domain(session *s, const char *name, const char *path,
                                       const char *postmaster_password) {
    bool ok = check_session(s);
    ok = check_quoted(path, '\'', "path") && ok;
    ok = check_quoted(name, '\'', "name") && ok;
    ok = check_quoted(postmaster_password, '\'', "postmaster_passwd") && ok;
    return ok ? chain(s, CONTEXT_CREATE_DOMAIN, 0, name, path, postmaster_password) : nullptr;
}

context_list *root_chain_create_subdomain(session *s, const char *prefix, const char *parent,
                                          const char *postmaster_password) {
    bool ok = check_session(s);
    ok = check_quoted(prefix, '\'', "prefix") && ok;
    ok = check_quoted(parent, '\'', "parent") && ok;
    ok = check_quoted(postmaster_password, '\'', "postmaster_passwd") && ok;
    return ok ? chain(s, CONTEXT_CREATE_SUBDOMAIN, 0, prefix, parent, postmaster_password) : nullptr;
}

context_list *root_chain_imap_migration(session *s) {
    if (!check_session(s))
        return nullptr;
    return chain(s, CONTEXT_MIGRATION, 0);
}

context_list *root_chain_aacl(session *s) {
    if (!check_session(s))
        return nullptr;
    if (s->major < 5)
        return nullptr;
    return chain(s, CONTEXT_AACL, 0);
}

context_list *root_chain_domains(session *s) {
    if (!check_session(s))
        return nullptr;
    return context_list_create_chain(s->root_context, CONTEXT_NONE, nullptr, nullptr);
}

extern "C" {

int session_disable_domain(session *s, const char *name) {
    bool ok = check_session(s);
    ok = check_quoted(name, '\'', "name") && ok;
    if (!ok)
        return -1;
    return top_level(s, "DISABLE DOMAIN NAME '%s'\r\n", {cmd_quoted("name", name)});
}

int session_enable_domain_by_name(session *s, const char *name) {
    bool ok = check_session(s);
    ok = check_quoted(name, '"', "name") && ok;
    if (!ok)
        return -1;
    return top_level(s, "ENABLE DOMAIN NAME \"%s\"\r\n", {cmd_quoted("name", name)});
}

int session_enable_domain_by_location(session *s, const char *path) {
    bool ok = check_session(s);
    ok = check_quoted(path, '"', "path") && ok;
    if (!ok)
        return -1;
    return top_level(s, "ENABLE DOMAIN DOMAINLOCATION \"%s\"\r\n", {cmd_quoted("path", path)});
}

int session_delete_domain_by_name(session *s, const char *name, int dont_keep_copy) {
    return delete_domain(s, "DELETE DOMAIN NAME '%s'%s\r\n", name, "name", dont_keep_copy);
}

int session_delete_domain_by_location(session *s, const char *path, int dont_keep_copy) {
    return delete_domain(s, "DELETE DOMAIN DOMAINLOCATION '%s'%s\r\n", path, "path", dont_keep_copy);
}

int set_admin_password(session *s, const char *old_password, const char *new_password) {
    if (!check_session(s))
        return -1;
    // Refusals name the argument only: a password never reaches an entry.
    bool ok = !old_password || check_quoted(old_password, '\'', "old_password");
    ok = (!new_password || check_quoted(new_password, '\'', "new_password")) && ok;
    if (!ok)
        return -1;
    if (session_context_ensure(s, s->root_context) < 0)
        return -1;
    if (!old_password || !new_password)
        return -1;
    const cmd_value values[] = {cmd_quoted("old_password", old_password), cmd_quoted("new_password", new_password)};
    return cmd_do(s->connection, "CHANGE password oldPassword '%s' newPassword '%s'\r\n", values, 2);
}

int session_purge_account_folders(session *s, const char *folders, const char *more) {
    return purge(s, "PURGE account folders %s %s\r\n", "PURGE account folders %s\r\n", folders, more);
}

int session_purge_public_folders(session *s, const char *folders, const char *more) {
    return purge(s, "PURGE public folders %s %s\r\n", "PURGE public folders %s\r\n", folders, more);
}

int session_save_config(session *s) {
    if (!check_session(s))
        return -1;
    return top_level(s, "SAVE CONFIG\r\n", {});
}

} // extern "C"
