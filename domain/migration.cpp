// Mailbox migration: the request's values, the folders to leave out, and
// the MIGRATE command that carries them, read to its end by the migration
// scanner on the shared reply loop.
#define TVX_MODULE "migration"
#include "tavrix/migration.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "migration_rec_impl.h"
#include "migration_scanner.h"
#include "protocol/reply_readers.h"
#include "protocol/root_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr int kFolderSlots = 256;
constexpr size_t kFolderPieceSize = 1024; // one folder with its quotes
constexpr size_t kCommandSize = 4096;
constexpr size_t kOlderCommandSize = 1024; // the form of a domain's context

// The values a migration cannot go without: each must have been set.
constexpr int kRequired[] = {MIGRATION_F_ACCOUNT, MIGRATION_F_HOST, MIGRATION_F_USER, MIGRATION_F_PASSWORD,
                             MIGRATION_F_PORT};

bool all_set(migration *m, bool with_domain) {
    if (with_domain && !field_is_dirty(&m->fields[MIGRATION_F_DOMAIN]))
        return false;
    for (int i : kRequired)
        if (!field_is_dirty(&m->fields[i]))
            return false;
    return true;
}

const char *yes_no(migration *m, int index) { return m->fields[index].value.integer ? "yes" : "no"; }

// Builds the command into buffer: 0, or -1 with the entry that says why.
// The unquoted values must each stay one word; an empty one would let the
// next keyword take its place, so it is refused as well (named by its key:
// the password never reaches an entry).
int build(migration *m, char *buffer, size_t size, bool with_folders) {
    field *f = m->fields;
    static const int kWords[] = {MIGRATION_F_ACCOUNT, MIGRATION_F_HOST, MIGRATION_F_USER, MIGRATION_F_PASSWORD};
    for (int i : kWords) {
        const char *v = f[i].value.str;
        if (!v || !*v) {
            ERR_ARG(f[i].key);
            return -1;
        }
    }
    std::string folders;
    if (with_folders && m->ignored_count > 0) {
        folders = " ignoreFolders (";
        for (int i = 0; i < m->ignored_count; i++) {
            folders += '"';
            folders += m->ignored[i];
            folders += '"';
        }
        folders += ')';
    }
    const cmd_value values[] = {
        cmd_word(f[MIGRATION_F_ACCOUNT].key, f[MIGRATION_F_ACCOUNT].value.str),
        cmd_word(f[MIGRATION_F_HOST].key, f[MIGRATION_F_HOST].value.str),
        cmd_int(f[MIGRATION_F_PORT].key, f[MIGRATION_F_PORT].value.integer),
        cmd_word(f[MIGRATION_F_USER].key, f[MIGRATION_F_USER].value.str),
        cmd_word(f[MIGRATION_F_PASSWORD].key, f[MIGRATION_F_PASSWORD].value.str),
        cmd_line("ignoreFolders", folders.c_str()),
        cmd_word("overrideQuota", yes_no(m, MIGRATION_F_OVERRIDE_QUOTA)),
        cmd_word("deleteOriginal", yes_no(m, MIGRATION_F_DELETE_ORIGINAL)),
        cmd_word("structureOnly", yes_no(m, MIGRATION_F_STRUCTURE_ONLY)),
        cmd_word("verbose", yes_no(m, MIGRATION_F_VERBOSE)),
    };
    return cmd_build(buffer, size,
                     "MIGRATE account %s remoteHost %s remotePort %d remoteUser %s remotePass %s%s overrideQuota %s "
                     "deleteOriginal %s structureOnly %s verbose %s\r\n",
                     values, sizeof values / sizeof values[0]) < 0
               ? -1
               : 0;
}

// Sends the command in the chain's context and reads the reply to its end:
// progress lines pass, the status decides.  The server's error text is not
// kept: it may repeat what the command carried.
int run(session *s, context_list *chain, const char *command) {
    if (session_context_ensure(s, chain) != 0)
        return -1;
    migration_scanner *scanner = nullptr;
    if (migrationlex_init(&scanner) != 0)
        return -1;
    tcp_connection *conn = session_connection_get(s);
    int rc = qor_tcp_write_string(conn, command);
    if (rc == 0)
        rc = read_text_reply<migration_scanner>(conn, scanner, migration_lex, migration_refill, migration_unread,
                                                [](int token, const char *) {
                                                    if (token == TOKEN_ENTRY)
                                                        return 0;
                                                    if (token == TOKEN_ERROR)
                                                        ERR_CLI_ERROR("migration_error");
                                                    else
                                                        ERR_CLI_RESPONSE("migration_error");
                                                    return -1;
                                                });
    migrationlex_destroy(scanner);
    return rc == 0 ? 0 : -1;
}

int migrate(migration *m, context_list *chain, session *s, size_t size, bool older_form) {
    char buffer[kCommandSize];
    if (build(m, buffer, size, !older_form) != 0)
        return -1;
    int rc = run(s, chain, buffer);
    explicit_bzero(buffer, sizeof buffer); // it held the remote password
    return rc;
}

} // namespace

int migration_init(void *record, int major) {
    auto *m = static_cast<migration *>(record);
    m->major = major;
    // Verbose is always asked for; it is no value the script set.
    field_integer_set(&m->fields[MIGRATION_F_VERBOSE], 1);
    field_reset_is_dirty(&m->fields[MIGRATION_F_VERBOSE]);
    if (major > 5)
        m->ignored = static_cast<char **>(calloc(kFolderSlots, sizeof(char *))); // none: no folder can be added
    return 0;
}

void migration_destroy_extra(void *record) {
    auto *m = static_cast<migration *>(record);
    for (int i = 0; i < m->ignored_count; i++)
        free(m->ignored[i]);
    free(m->ignored);
    m->ignored = nullptr;
    m->ignored_count = 0;
}

extern "C" {

migration *migration_load(session *s, context_list *chain) {
    if (!s || !chain) {
        context_list_destroy(chain);
        return nullptr;
    }
    return static_cast<migration *>(rec_new_in(&migration_desc, version_major(s), chain));
}

migration *session_imap_migration_get(session *s) {
    context_list *chain = root_chain_imap_migration(s);
    return chain ? migration_load(s, chain) : nullptr;
}

int migration_set_ignored_folder(migration *m, const char *name) {
    if (!m || !name || m->major <= 5 || !m->ignored || m->ignored_count >= kFolderSlots)
        return -1;
    // Each folder travels between double quotes, in a piece of its own.
    if (!value_fits_quoted(name, '"')) {
        ERR_ARG("name");
        return -1;
    }
    size_t piece = strlen(name) + 2;
    if (piece >= kFolderPieceSize) {
        ERR_BUFFER(piece, kFolderPieceSize);
        return -1;
    }
    char *copy = strdup(name);
    if (!copy)
        return -1;
    m->ignored[m->ignored_count++] = copy;
    return 0;
}

int migration_migrate(migration *m, session *s) {
    if (!m || !session_is_open(s) || version_major(s) < 5 || !all_set(m, false))
        return -1;
    return migrate(m, m->head.chain, s, kCommandSize, false);
}

int domain_migration(migration *m, context_list *chain, session *s) {
    if (!m || !chain || !session_is_open(s) || !all_set(m, true))
        return -1;
    return migrate(m, chain, s, kOlderCommandSize, true);
}

} // extern "C"
