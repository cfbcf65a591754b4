// The model's knowledge of mailbox migration (see model_migration.h).
#include "fake/model_migration.h"

namespace fake {

namespace {

// Simulates MIGRATE by checking its syntax, recording the command with its password masked and
// answering with fixed progress lines; no mailbox is touched. The optional folders clause is cut
// out of a working copy first, so one strict pattern can check what remains, while the record is
// built from the full line.
const std::regex kDomainPath(R"(domain:[^/]+)");

} // namespace

void install_migration(Model &m)
{
    m.on(R"(MIGRATE(\s.*)?)", [](Request &r) {
        static const std::regex kMigrate(
            R"(MIGRATE account (\S+) remoteHost (\S+) remotePort (-?\d+) remoteUser (\S+) remotePass (\S+))"
            R"( overrideQuota (yes|no) deleteOriginal (yes|no) structureOnly (yes|no) verbose (yes|no))");
        if (r.path != "migration" && !std::regex_match(r.path, kDomainPath))
            return std::string();
        // The folders clause, ' ignoreFolders ("a""b")', read by hand: the
        // names may be long.
        std::string line = r.line;
        const size_t from = line.find(" ignoreFolders (\"");
        if (from != std::string::npos) {
            const size_t to = line.find("\") overrideQuota ", from);
            // This test precedes the version test, so an unterminated clause is reported as
            // invalid parameters on any version.
            if (to == std::string::npos)
                return r.err("Invalid MIGRATE parameters");
            if (major_of(r.model) < 6)
                return r.err("Unknown parameter 'ignoreFolders'");
            // Adding 2 takes in the closing quote and parenthesis but leaves the space before
            // "overrideQuota", which kMigrate requires.
            line.erase(from, to + 2 - from);
        }
        std::smatch g;
        if (!std::regex_match(line, g, kMigrate))
            return r.err("Invalid MIGRATE parameters");
        std::string shown = r.line;
        // " remotePass " is 12 characters long, so the replacement starts at the password itself;
        // group 5 gives its length.
        shown.replace(r.line.find(" remotePass ") + 12, static_cast<size_t>(g.length(5)), "***");
        r.model.context("migrations").items.push_back({r.path, shown, true, false});
        return "This operation might take some time. Please wait....\r\n2 to migrate\r\nMigrating INBOX\r\n"
               "Migrating Sent\r\n" +
               r.ok();
    });
}

} // namespace fake
