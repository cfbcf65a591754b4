// The model's knowledge of the FTP backup service (see model_ftp_backup.h).
#include "fake/model_ftp_backup.h"

namespace fake {

namespace {

// Registers the commands that mount, unmount, remove and purge, and keeps all their state as
// contexts in the model's store, so the handlers share nothing else. Each handler first compares
// the request's path with kPath and gives an empty reply anywhere else. Backups enter the store
// through add_backup; the commands here only look them up or erase them. A command makes its
// checks before it changes the store, so a refused one leaves no trace.
const std::string kPath = "server/ftp-backup";
const std::string kBackup = "ftp-backup-store:";
const std::string kMount = "ftp-mount:";

// The false marks a value as unquoted, here the numbers and the yes/no switch.
Settings defaults() {
    Settings s;
    s.set("logType", "file");
    s.set("logLevel", "3", false);
    s.set("logHost", "");
    s.set("maxConnThreads", "20", false);
    s.set("minConnThreads", "2", false);
    s.set("maxErrors", "10", false);
    s.set("maxAuthErrors", "3", false);
    s.set("messagesTarEnabled", "no", false);
    return s;
}

} // namespace

// No check for a label in use: a second call with the same label writes the domain of the same
// context anew.
void add_backup(Model &m, const std::string &label, const std::string &domain) {
    m.context(kBackup + label).set("domain", domain);
}

void install_ftp_backup(Model &m) {
    m.add_service(kPath, defaults());
    // The raw strings need the delimiter x because the pattern itself holds a parenthesis followed
    // by a quote, which would end a plain one.
    m.on(R"x(FILESYSTEM\s+mount\s+"([^"]*)"(.*))x", [](Request &r) {
        if (r.path != kPath)
            return std::string();
        // Clauses are optional but fixed in order, each with one leading space; object and
        // publicFolder need a domain before them. Group 3 is the label: ' backupLabel "b1"
        // noremoved' gives b1.
        static const std::regex options(R"x(( since "[^"]*")?( backupLabel "([^"]*)")?( noremoved)?)x"
                                        R"x(( domain "[^"]*"( object "[^"]*"( folder "[^"]*")?| publicFolder "[^"]*")?)?)x");
        std::smatch opt;
        // A named string, since the match results point into it and std::regex_match takes no
        // temporary here.
        std::string rest = r.match[2].str();
        if (!std::regex_match(rest, opt, options))
            return r.err("Invalid mount options");
        if (opt[3].matched && !r.model.has_context(kBackup + opt[3].str()))
            return r.err("Backup '" + opt[3].str() + "' does not exist");
        std::string point = kMount + r.match[1].str();
        if (r.model.has_context(point))
            return r.err("'" + r.match[1].str() + "' is already mounted");
        r.model.context(point).set("options", rest);
        return r.ok();
    });
    m.on(R"x(FILESYSTEM\s+unmount\s+"([^"]*)")x", [](Request &r) {
        if (r.path != kPath)
            return std::string();
        std::string point = kMount + r.match[1].str();
        if (!r.model.has_context(point))
            return r.err("'" + r.match[1].str() + "' is not mounted");
        r.model.erase_context(point);
        return r.ok();
    });
    m.on(R"x(REMOVE\s+BACKUP\s+"([^"]*)"(?:\s+from\s+domain\s+"([^"]*)")?)x", [](Request &r) {
        if (r.path != kPath)
            return std::string();
        std::string path = kBackup + r.match[1].str();
        if (!r.model.has_context(path))
            return r.err("Backup '" + r.match[1].str() + "' does not exist");
        // An omitted domain skips this test, while an empty one given as "" matches only a backup
        // of the server.
        if (r.match[2].matched && r.model.context(path).get("domain") != r.match[2].str())
            return r.err("Backup '" + r.match[1].str() + "' does not belong to '" + r.match[2].str() + "'");
        r.model.erase_context(path);
        return r.ok();
    });
    m.on(R"x(PURGE\s+BACKUPS(?:\s+from\s+domain\s+"([^"]*)")?)x", [](Request &r) {
        if (r.path != kPath)
            return std::string();
        // With no domain every backup goes; finding none to erase is still a success.
        for (const std::string &p : r.model.paths(kBackup))
            if (!r.match[1].matched || r.model.context(p).get("domain") == r.match[1].str())
                r.model.erase_context(p);
        return r.ok();
    });
}

} // namespace fake
