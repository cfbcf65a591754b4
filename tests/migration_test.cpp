// Mailbox migration: the MIGRATE command a request sends (switches, the
// folders clause, the older servers' form in a domain), the refusals that
// send nothing (values not set, values that would change the command,
// commands and folders too long for their buffers), the reply scanner's
// tokens, and the remote password kept out of every error entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/migration_scanner.h"
#include "fake/model_domain.h"
#include "fake/model_migration.h"
#include "model_session_support.h"
#include "scanner_test_util.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"
#include "tavrix/maintenance.h"
#include "tavrix/migration.h"

namespace {

const char kPassword[] = "S3cret!pw";
const std::string kSwitches = " overrideQuota no deleteOriginal no structureOnly no verbose yes\r\n";
const std::string kMigrate = "MIGRATE account jdoe@example.com remoteHost 192.0.2.7 remotePort 143 remoteUser jd "
                             "remotePass S3cret!pw";

struct Request {
    migration *m = nullptr;
    ~Request() { migration_destroy(m); }
};

void fill(migration *m) {
    EXPECT_EQ(migration_account_set(m, "jdoe@example.com"), 0);
    EXPECT_EQ(migration_host_set(m, "192.0.2.7"), 0);
    EXPECT_EQ(migration_port_set(m, 143), 0);
    EXPECT_EQ(migration_user_set(m, "jd"), 0);
    EXPECT_EQ(migration_password_set(m, kPassword), 0);
}

struct Served : support::ModelSession {
    explicit Served(const char *version) : ModelSession(version, {fake::install_domain, fake::install_migration}) {}
};

bool password_in_entries() {
    for (const std::string &e : support::error_messages())
        if (e.find(kPassword) != std::string::npos || e.find("S3cret") != std::string::npos)
            return true;
    return false;
}

} // namespace

// The migration context: the getter sends nothing, the migration enters the
// context and sends one line; the progress lines and the notice of the reply
// pass, and the CLI stays in the context.  The values stay set: a second
// migration with a switch changed sends the line again.
TEST(Migration, FromTheMigrationContext) {
    Served f("5.2.0 build 7");
    ASSERT_TRUE(f.s);
    size_t at = f.mark();
    Request r{session_imap_migration_get(f.s.get())};
    ASSERT_NE(r.m, nullptr);
    EXPECT_EQ(f.since(at), "");
    fill(r.m);
    EXPECT_EQ(migration_port_get(r.m), 143);
    EXPECT_EQ(migration_override_quota_get(r.m), 0);
    EXPECT_EQ(migration_set_ignored_folder(r.m, "Spam"), -1); // folders from version 6 on
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "ENTER MIGRATION\r\n" + kMigrate + kSwitches);
    EXPECT_EQ(f.model.stack(), std::vector<std::string>{"ENTER MIGRATION"});
    ASSERT_EQ(f.model.context("migrations").items.size(), 1u);
    EXPECT_EQ(f.model.context("migrations").items[0].key, "migration");

    at = f.mark();
    EXPECT_EQ(migration_delete_original_set(r.m, 1), 0);
    EXPECT_EQ(migration_structure_only_set(r.m, 1), 0);
    EXPECT_EQ(migration_delete_original_get(r.m), 1);
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), 0);
    EXPECT_EQ(f.since(at), kMigrate + " overrideQuota no deleteOriginal yes structureOnly yes verbose yes\r\n");

    // The server's refusal: its text is not kept (it may repeat the
    // command), and the request stays as it was.
    f.model.refuse("MIGRATE", "Login to 192.0.2.7 as jd/S3cret!pw failed", 1);
    errors_clear();
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"CLI command error: migration_error"});
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), 0);
}

// Version 6: folders go between double quotes one after the other inside
// one pair of parentheses; 256 are taken, the 257th is refused.
TEST(Migration, IgnoredFolders) {
    Served f("6.0.3 build 2");
    ASSERT_TRUE(f.s);
    Request r{session_imap_migration_get(f.s.get())};
    ASSERT_NE(r.m, nullptr);
    fill(r.m);
    EXPECT_EQ(migration_set_ignored_folder(r.m, "Junk E-mail"), 0);
    EXPECT_EQ(migration_set_ignored_folder(r.m, "Archive/2019"), 0);
    size_t at = f.mark();
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "ENTER MIGRATION\r\n" + kMigrate + " ignoreFolders (\"Junk E-mail\"\"Archive/2019\")" +
                               kSwitches);

    Request full{session_imap_migration_get(f.s.get())};
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(migration_set_ignored_folder(full.m, ("f" + std::to_string(i)).c_str()), 0) << i;
    errors_clear();
    EXPECT_EQ(migration_set_ignored_folder(full.m, "one more"), -1);
    EXPECT_EQ(errors_count(), 0);
    EXPECT_EQ(migration_set_ignored_folder(nullptr, "x"), -1);
    EXPECT_EQ(migration_set_ignored_folder(r.m, nullptr), -1);
    EXPECT_EQ(errors_count(), 0);
}

// What is refused sends nothing: values not set (a port of 0 stays unset),
// values that would change the command (checked when they are set, named by
// their key only), empty values, a folder or a command too long for its
// buffer.  The password never reaches an entry.
TEST(Migration, RefusalsSendNothing) {
    Served f("6.0.3 build 2");
    ASSERT_TRUE(f.s);
    size_t at = f.mark();

    {
        Request r{session_imap_migration_get(f.s.get())};
        fill(r.m);
        Request port0{session_imap_migration_get(f.s.get())};
        EXPECT_EQ(migration_account_set(port0.m, "a"), 0);
        EXPECT_EQ(migration_host_set(port0.m, "h"), 0);
        EXPECT_EQ(migration_user_set(port0.m, "u"), 0);
        EXPECT_EQ(migration_password_set(port0.m, "p"), 0);
        EXPECT_EQ(migration_port_set(port0.m, 0), 0);
        errors_clear();
        EXPECT_EQ(migration_migrate(port0.m, f.s.get()), -1);
        EXPECT_EQ(errors_count(), 0);
        EXPECT_EQ(migration_migrate(r.m, nullptr), -1);
        EXPECT_EQ(migration_migrate(nullptr, f.s.get()), -1);
    }

    struct Case {
        const char *name;
        int (*set)(migration *, const char *);
        const char *value;
        const char *key;
    };
    const std::vector<Case> cases = {
        {"a password with CR LF", migration_password_set, "S3cret!pw\r\nDELETE", "remotePass"},
        {"a password with a blank", migration_password_set, "S3cret!pw overrideQuota yes", "remotePass"},
        {"an account of two words", migration_account_set, "jdoe x", "account"},
        {"a host with a quote", migration_host_set, "h'x", "remoteHost"},
        {"a user with a tab", migration_user_set, "j\td", "remoteUser"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request r{session_imap_migration_get(f.s.get())};
        fill(r.m);
        errors_clear();
        EXPECT_EQ(c.set(r.m, c.value), -1);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{std::string("Invalid argument: ") + c.key});
        EXPECT_EQ(migration_migrate(r.m, f.s.get()), 0); // the refused value left the request as it was
    }
    EXPECT_EQ(f.model.context("migrations").items.size(), cases.size());
    at = f.mark();

    // An empty value would let the next keyword take its place.
    Request empty{session_imap_migration_get(f.s.get())};
    fill(empty.m);
    EXPECT_EQ(migration_password_set(empty.m, ""), 0);
    errors_clear();
    EXPECT_EQ(migration_migrate(empty.m, f.s.get()), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: remotePass"});

    // A folder that would not fit its 1024-byte piece, a folder with a
    // double quote, and folders that make the command longer than 4096.
    Request big{session_imap_migration_get(f.s.get())};
    fill(big.m);
    errors_clear();
    EXPECT_EQ(migration_set_ignored_folder(big.m, std::string(1022, 'x').c_str()), -1);
    EXPECT_EQ(migration_set_ignored_folder(big.m, "a\"b"), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Buffer too small 1024 and needing 1024", "Invalid argument: name"}));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(migration_set_ignored_folder(big.m, std::string(1021, 'a' + i).c_str()), 0);
    errors_clear();
    EXPECT_EQ(migration_migrate(big.m, f.s.get()), -1);
    ASSERT_EQ(errors_count(), 1);
    EXPECT_TRUE(support::errors_mention("Buffer too small 4096 and needing"));
    EXPECT_EQ(f.since(at), "");
    EXPECT_FALSE(password_in_entries());
}

// The older servers' form: a request of a version 4 server, with its
// domain, migrates in the domain's context without the folders clause; a
// command over 1024 bytes is refused; without the domain nothing is sent.
TEST(Migration, InADomainOfAnOlderServer) {
    Served f("4.1.0 build 1");
    ASSERT_TRUE(f.s);
    domain *d = session_update_domain(f.s.get(), "example.com");
    ASSERT_NE(d, nullptr);
    Request r{session_imap_migration_get(f.s.get())};
    fill(r.m);
    size_t at = f.mark();
    EXPECT_EQ(domain_migrate(r.m, d, f.s.get()), -1); // the domain is not set
    EXPECT_EQ(migration_migrate(r.m, f.s.get()), -1);  // before version 5
    EXPECT_EQ(f.since(at), "");
    EXPECT_EQ(migration_domain_set(r.m, "example.com"), 0);
    EXPECT_EQ(migration_set_ignored_folder(r.m, "Spam"), -1);
    EXPECT_EQ(domain_migrate(r.m, d, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), kMigrate + kSwitches);
    ASSERT_EQ(f.model.context("migrations").items.size(), 1u);
    EXPECT_EQ(f.model.context("migrations").items[0].key, "domain:example.com");

    at = f.mark();
    EXPECT_EQ(migration_user_set(r.m, std::string(900, 'u').c_str()), 0);
    errors_clear();
    EXPECT_EQ(domain_migrate(r.m, d, f.s.get()), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small 1024 and needing"));
    EXPECT_EQ(f.since(at), "");
    EXPECT_FALSE(password_in_entries());
    domain_destroy(d);
}

// The reply scanner: progress lines and notices are passed over, a success
// line without a prompt and stray text are told apart from the end.
TEST(Migration, ReplyTokens) {
    const scantest::TextScannerOps<migration_scanner> ops{migrationlex_init, migrationlex_destroy, migration_lex,
                                                          migration_feed, migration_finish, {1, 8}};
    struct Case {
        const char *name;
        std::string reply;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"progress, notices and the status",
         "This operation might take some time. Please wait....\r\n12 to migrate\r\nMigrating INBOX (3 of 12)\r\n"
         "WARNING: all changes made and not committed are lost!\r\nswitching back to previous context.\r\n"
         "+OK: done\r\n<migration#> ",
         {"8", "8", "1"}},
        {"an error", "Migrating INBOX\r\n-ERR: Login failed\r\n<dom#> ", {"8", "3:: Login failed\\r\\n<dom#>"}},
        {"a success line without its prompt", "+OK: started\r\nMigrating x\r\n+OK: done\r\n<#> ",
         {"2:+OK: started", "8", "1"}},
        {"a line it does not know", "no\r\n+OK:\r\n<#> ", {"4:n", "4:o", "1"}},
        {"a number without its words", "12 migrated\r\n", {"4:1", "4:2", "4:m", "4:i", "4:g", "4:r", "4:a", "4:t",
                                                             "4:e", "4:d"}},
    };
    for (const Case &c : cases) {
        scantest::TextTokenReader<migration_scanner> whole(ops);
        EXPECT_EQ(whole.read({c.reply}), c.tokens) << c.name;
    }
}
