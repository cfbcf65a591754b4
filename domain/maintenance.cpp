// Maintenance of a loaded domain: one command at once in the domain's
// context, which the CLI does not leave.  The repair report is read by a
// scanner of its own; a migration in a domain goes through the migration
// request (migration.cpp).
#define TVX_MODULE "domain"
#include "tavrix/maintenance.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "domain_impl.h"
#include "domain_storage_rec_impl.h"
#include "protocol/reply_readers.h"
#include "repair_scanner.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

// Runs one-shot upkeep commands on a loaded domain: compacting, upgrading, purging, synchronizing
// and repairing, plus the entry points to a domain's migration. The public functions check their
// arguments, and most then pass a format and its values to in_domain, which moves the session into
// the domain's context, sends the command and reads the status. The account repair does those
// steps itself, because its reply carries text to keep; the result is a heap record the caller
// gives back through repaired_account_destroy. The migration functions only check and hand over to
// migration_load and domain_migration.
struct repaired_account {
    char *name;
};

namespace {

// Recorded at the record's birth and checked again on destroy, so both places must use this same
// constant.
constexpr const char *kRepairedType = "repaired_account";
constexpr size_t kRepairSize = 1024;

// The blank is part of the suffix, so the formats put %s right after the preceding word: forced
// gives "COMPACT ALL forced", otherwise "COMPACT ALL" with no trailing blank.
const char *forced_suffix(int forced) { return forced ? " forced" : ""; }

// One "Invalid argument" entry per missing argument, in the order given;
// true when none is missing.
struct required {
    const void *value;
    const char *name;
};
bool present(std::initializer_list<required> args) {
    bool ok = true;
    for (const required &a : args) {
        if (!a.value) {
            ERR_ARG(a.name);
            ok = false;
        }
    }
    return ok;
}

// Sends one command built from its values in the domain's context and
// reads its status: 0 accepted, -1 refused (the server's text is the
// connection's last error) or failed.  A value that does not fit its
// command is refused before the CLI moves.
int in_domain(domain *d, session *s, const char *format, std::initializer_list<cmd_value> values) {
    char probe[CMD_COMMAND_SIZE];
    // A trial build whose text is thrown away; only its result matters. It has to come before the
    // context change, since cmd_do would notice a bad value only after the session had moved.
    if (cmd_build(probe, sizeof probe, format, values.begin(), values.size()) < 0)
        return -1;
    if (session_context_ensure(s, domain_chain(d)) != 0)
        return -1;
    return cmd_do(session_connection_get(s), format, values.begin(), values.size());
}

// Shared by both purge commands: `more` is optional and picks the format, with_more taking two
// words and alone taking one. The formats must match those value counts.
int purge(domain *d, session *s, const char *folders, const char *more, const char *with_more, const char *alone) {
    if (!present({{d, "domain"}, {s, "session"}, {folders, "folders"}}))
        return -1;
    if (more)
        return in_domain(d, s, with_more, {cmd_word("folders", folders), cmd_word("more", more)});
    return in_domain(d, s, alone, {cmd_word("folders", folders)});
}

} // namespace

extern "C" {

int compact_all_storages(domain *d, session *s, int forced) {
    if (!present({{d, "domain"}, {s, "session"}}))
        return -1;
    return in_domain(d, s, "COMPACT ALL%s\r\n", {cmd_line("forced", forced_suffix(forced))});
}

int compact_storage(domain_storage *storage, domain *d, session *s, int forced) {
    if (!present({{d, "domain"}, {s, "session"}, {storage, "domain storage"}}))
        return -1;
    // A storage without a usid ends here with -1, before anything is sent.
    const char *usid = domain_storage_usid_get(storage);
    if (!usid)
        return -1;
    return in_domain(d, s, "COMPACT Storage usid %s%s\r\n",
                     {cmd_word("domain storage", usid), cmd_line("forced", forced_suffix(forced))});
}

int compact_storage_by_usid(const char *usid, domain *d, session *s, int forced) {
    if (!present({{usid, "domain storage"}, {d, "domain"}, {s, "session"}}))
        return -1;
    return in_domain(d, s, "COMPACT Storage usid %s%s\r\n",
                     {cmd_word("domain storage", usid), cmd_line("forced", forced_suffix(forced))});
}

int domain_storage_upgrade(domain *d, session *s, int forced) {
    if (!present({{d, "domain"}, {s, "session"}}))
        return -1;
    return in_domain(d, s, "UPGRADE Storage%s\r\n", {cmd_line("forced", forced_suffix(forced))});
}

int domain_sync_contacts(domain *d, session *s) {
    if (!present({{d, "domain"}, {s, "session"}}))
        return -1;
    return in_domain(d, s, "SYNCCONTACTS\r\n", {});
}

int domain_reset_ldapsynchronization(domain *d, session *s) {
    if (!present({{d, "domain"}, {s, "session"}}))
        return -1;
    return in_domain(d, s, "RESET ldapSynchronization\r\n", {});
}

int domain_purge_account_folders(domain *d, session *s, const char *folders, const char *more) {
    return purge(d, s, folders, more, "PURGE account folders %s %s\r\n", "PURGE account folders %s\r\n");
}

int domain_purge_public_folders(domain *d, session *s, const char *folders, const char *more) {
    return purge(d, s, folders, more, "PURGE public folders %s %s\r\n", "PURGE public folders %s\r\n");
}

repaired_account *domain_repair_account(const char *account_name, domain *d, session *s) {
    if (!present({{s, "session"}, {d, "dom"}, {account_name, "account name"}}))
        return nullptr;
    // Built in full before the context changes, so a name that does not fit leaves the session
    // where it was.
    char command[kRepairSize];
    const cmd_value name[] = {cmd_word("account name", account_name)};
    if (cmd_build(command, sizeof command, "REPAIR ACCOUNTS %s\r\n", name, 1) < 0)
        return nullptr;
    if (session_context_ensure(s, domain_chain(d)) != 0)
        return nullptr;
    repair_account_scanner *scanner = nullptr;
    if (repair_accountlex_init(&scanner) != 0)
        return nullptr;
    tcp_connection *conn = session_connection_get(s);
    std::string last;
    bool named = false;
    int rc = qor_tcp_write_string(conn, command);
    if (rc == 0)
        rc = read_text_reply<repair_account_scanner>(
            conn, scanner, repair_account_lex, repair_account_refill, repair_account_unread,
            [&](int token, const char *text) {
                if (token == TOKEN_ENTRY) {
                    // Each entry overwrites the one before, so a report with several leaves the
                    // last. The copy is needed because the scanner is destroyed before the name is
                    // used.
                    last = text ? text : "";
                    named = true;
                    return 0;
                }
                if (token == TOKEN_LINE)
                    return 0;
                // Any other token handed to this callback fails the repair, with its text as the
                // recorded error.
                ERR_CLI_ERROR(text ? text : "");
                return -1;
            });
    // Destroyed before rc is looked at, so success and failure both release it.
    repair_accountlex_destroy(scanner);
    if (rc != 0)
        return nullptr;
    auto *r = static_cast<repaired_account *>(calloc(1, sizeof(repaired_account)));
    if (!r) {
        ERR_MEMORY(sizeof(repaired_account));
        return nullptr;
    }
    // `named` tells an empty entry from none: without an entry the name stays NULL from calloc and
    // the call still succeeds.
    if (named && !(r->name = strdup(last.c_str()))) {
        ERR_MEMORY(last.size() + 1);
        free(r);
        return nullptr;
    }
    tvx_record_born(r, kRepairedType);
    return r;
}

const char *repaired_account_name_get(repaired_account *r) { return r ? r->name : nullptr; }

int repaired_account_destroy(repaired_account *r) {
    // The liveness check comes before any field is touched, so a record already marked dead, or
    // one of another type, gives -1 and is not freed.
    if (!r || !tvx_record_alive_as(r, kRepairedType))
        return -1;
    // Unregistered while the memory is still owned; after free the address could be handed out
    // again for another record.
    tvx_record_dead(r);
    free(r->name);
    free(r);
    return 0;
}

migration *domain_migration_get(session *s, domain *d) {
    if (!s) {
        ERR_ARG("session");
        return nullptr;
    }
    // Unlike a missing session, a missing domain returns NULL without an entry recorded here.
    if (!d)
        return nullptr;
    if (version_major(s) < 5) {
        ERR_CUSTOM("Function supported only for Quorel 5.x and above!");
        return nullptr;
    }
    // The migration gets a chain of its own built from the domain's, because migration_load takes
    // the chain over and destroys it when it has no session.
    context_list *chain = context_list_create_chain(domain_chain(d), CONTEXT_NONE, nullptr, nullptr);
    return chain ? migration_load(s, chain) : nullptr;
}

int domain_migrate(migration *m, domain *d, session *s) {
    if (!present({{s, "session"}, {d, "dom"}, {m, "migration object"}}))
        return -1;
    // The domain's own chain is used, not the one inside the migration. domain_migration also
    // wants the domain field set besides the usual required values, limits the command to 1024
    // bytes and leaves out the ignored folders.
    return domain_migration(m, domain_chain(d), s);
}

} // extern "C"
