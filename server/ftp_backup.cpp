// The FTP backup service: entry points, listeners, access control and the
// backup commands.
#define TVX_MODULE "ftp_backup"
#include <string>

#include "ftp_backup_rec_impl.h"
#include "listener_impl.h"
#include "server_impl.h"
#include "tavrix/error.h"
#include "tavrix/ftp_backup.h"
#include "tavrix/helper.h"

namespace {

// One text of a backup command: its label in error entries and its value.
struct text_arg {
    const char *label;
    // Null means not given: an error for a required text, while an optional one is passed over.
    const char *value;
};

// Checks the record, the session and the required texts (an entry for each
// one missing) and that every text given may stand in double quotes.
bool backup_args(ftp_backup *record, session *s, std::initializer_list<text_arg> required,
                 std::initializer_list<text_arg> optional) {
    // Failures are collected first, so one call records each missing argument instead of just the
    // first.
    bool ok = true;
    if (!record) {
        ERR_ARG("ftp_backup");
        ok = false;
    }
    if (!s) {
        ERR_ARG("session");
        ok = false;
    }
    for (const text_arg &a : required) {
        if (!a.value) {
            ERR_ARG(a.label);
            ok = false;
        }
    }
    // Has to come before the next check, which needs a session that is not null.
    if (!ok)
        return false;
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return false;
    }
    // The commands put these texts between double quotes without escaping, so a text that does not
    // fit there must be stopped before anything is sent. The first such text ends the check.
    for (std::initializer_list<text_arg> group : {required, optional}) {
        for (const text_arg &a : group) {
            if (a.value && !value_fits_quoted(a.value, '"')) {
                ERR_ARG(a.label);
                return false;
            }
        }
    }
    return true;
}

// Sends one backup command in the record's context; 0 when accepted.
int backup_command(ftp_backup *record, session *s, const char *format, const char *a, const char *b) {
    // The command is sent only once the session is in this record's context; if that cannot be
    // reached, nothing goes out.
    if (session_context_ensure(s, record->head.chain) != 0)
        return -1;
    // The format is given three texts whatever it uses, so a null b is replaced by an empty one.
    return do_command(session_connection_get(s), format, a, b ? b : "", "");
}

// Null and empty both count as not given, which is how the mount command treats its optional
// parts.
bool present(const char *text) { return text && *text; }

} // namespace

extern "C" {

ftp_backup *server_config_ftp_backup(server *record, session *s) {
    context_list *chain = server_child_chain(record, s, CONTEXT_SERVICE, "CONFIG FTP-BACKUP\r\n", "COMMIT\r\n");
    return chain ? ftp_backup_load(s, chain) : nullptr;
}

// Start and stop share one routine and differ in the action passed and in the final flag, 1 here
// and 0 for stop.
int server_start_ftp_backup_service(server *record, session *s) {
    return server_switch_service<ftp_backup>(record, s, server_config_ftp_backup, start_ftp_backup_service,
                                             ftp_backup_destroy, services_ftp_backup_set_enable, 1);
}

int server_stop_ftp_backup_service(server *record, session *s) {
    return server_switch_service<ftp_backup>(record, s, server_config_ftp_backup, stop_ftp_backup_service,
                                             ftp_backup_destroy, services_ftp_backup_set_enable, 0);
}

// Null without an error entry when the record or session is null, or when the server's major
// version is 4 or lower.
access_control *ftp_backup_get_access_control(ftp_backup *record, session *s) {
    return access_control_for_service(record, record ? record->head.chain : nullptr, s);
}

listeners *ftp_backup_listeners_get(ftp_backup *record, session *s) {
    return listeners_for_service(record, record ? record->head.chain : nullptr, s, "ftp_backup");
}

int filesystem_unmount(ftp_backup *record, session *s, const char *mount_point) {
    if (!backup_args(record, s, {{"mount_point", mount_point}}, {}))
        return -1;
    return backup_command(record, s, "FILESYSTEM unmount \"%s\"\r\n", mount_point, nullptr);
}

int ftp_backup_remove_backup(ftp_backup *record, session *s, const char *label, const char *domain) {
    if (!backup_args(record, s, {{"label", label}}, {{"domain", domain}}))
        return -1;
    // Only null leaves the domain out; an empty text is still sent, as from domain "".
    if (domain)
        return backup_command(record, s, "REMOVE BACKUP \"%s\" from domain \"%s\"\r\n", label, domain);
    return backup_command(record, s, "REMOVE BACKUP \"%s\"\r\n", label, nullptr);
}

// With a null domain the command goes out without a domain clause, so nothing in it narrows the
// purge to one domain.
int ftp_backup_purge_backups(ftp_backup *record, session *s, const char *domain) {
    if (!backup_args(record, s, {}, {{"domain", domain}}))
        return -1;
    if (domain)
        return backup_command(record, s, "PURGE BACKUPS from domain \"%s\"\r\n", domain, nullptr);
    // This format takes no text; the empty string just fills the argument.
    return backup_command(record, s, "PURGE BACKUPS\r\n", "", nullptr);
}

// The line is built piece by piece because its optional parts vary. Mount point m, domain d and
// folder f, with the rest null or 0, give: FILESYSTEM mount "m" domain "d" publicFolder "f". An
// object or folder without a domain returns -1 with no error entry and nothing sent.
int ftp_backup_filesystem_mount(ftp_backup *record, session *s, const char *mount_point, const char *since,
                                const char *backup_label, int no_removed, const char *domain, const char *object,
                                const char *folder) {
    if (!backup_args(record, s, {{"mount_point", mount_point}},
                     {{"since", since}, {"backup_label", backup_label}, {"domain", domain}, {"object", object},
                      {"folder", folder}}))
        return -1;
    // An object or a folder belongs to a domain.
    if ((present(object) || present(folder)) && !present(domain))
        return -1;
    std::string command = std::string("FILESYSTEM mount \"") + mount_point + "\"";
    // Adds a keyword and its quoted text, or nothing at all when the text is null or empty, so
    // callers need no checks of their own.
    auto part = [&](const char *name, const char *text) {
        if (present(text))
            command += std::string(" ") + name + " \"" + text + "\"";
    };
    part("since", since);
    part("backupLabel", backup_label);
    // A bare word without a value; any number other than 0 adds it.
    if (no_removed)
        command += " noremoved";
    part("domain", domain);
    part("object", object);
    // The same folder argument goes out under two keywords: as folder when an object is named, as
    // publicFolder when only the domain is.
    if (present(object))
        part("folder", folder);
    else
        part("publicFolder", folder);
    // The command buffer (256 bytes) refuses a line that does not fit.
    return backup_command(record, s, "%s\r\n", command.c_str(), nullptr);
}

} // extern "C"
