// Maintenance of a loaded domain: the exact command of each operation in
// the domain's context, refusals before anything moves, the repair report
// and the migration getter's gate.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model_domain.h"
#include "fake/model_maintenance.h"
#include "fake/model_migration.h"
#include "fake/model_storages.h"
#include "model_session_support.h"
#include "scanner_ops.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"
#include "tavrix/maintenance.h"

namespace {

const std::string kEnter = "UPDATE DOMAIN NAME 'example.com'\r\n";

// A model with example.com loaded; the domain is entered by the load.
struct Loaded : support::ModelSession {
    domain *d = nullptr;
    explicit Loaded(const char *version = "7.4.1 build 1234")
        : ModelSession(version, {fake::install_domain, fake::install_storages, fake::install_maintenance,
                                 fake::install_migration}) {
        model.context("domain:example.com/storages").items.push_back({"0A1B-2C3D", "/var/s/ 1 2 3 4", false});
        for (const char *a : {"jdoe", "j.smith", "j_doe", "ann"})
            model.context(std::string("domain:example.com/account:") + a).set("name", a);
        if (s)
            d = session_update_domain(s.get(), "example.com");
    }
    ~Loaded() { domain_destroy(d); }
};

} // namespace

// Every plain command: what it sends, what it answers, and that the CLI
// stays in the domain (the second command needs no enter).
TEST(Maintenance, PlainCommands) {
    struct Case {
        const char *name;
        std::function<int(domain *, session *)> call;
        std::string sent; // "" nothing is sent
        int result;
    };
    const std::vector<Case> cases = {
        {"compact all", [](domain *d, session *s) { return compact_all_storages(d, s, 0); }, "COMPACT ALL\r\n", 0},
        {"compact all forced", [](domain *d, session *s) { return compact_all_storages(d, s, 7); },
         "COMPACT ALL forced\r\n", 0},
        {"compact by usid", [](domain *d, session *s) { return compact_storage_by_usid("0A1B-2C3D", d, s, 1); },
         "COMPACT Storage usid 0A1B-2C3D forced\r\n", 0},
        {"compact an unknown storage: the server refuses",
         [](domain *d, session *s) { return compact_storage_by_usid("FF-FF", d, s, 0); },
         "COMPACT Storage usid FF-FF\r\n", -1},
        {"a usid of two words is refused", [](domain *d, session *s) { return compact_storage_by_usid("A B", d, s, 0); },
         "", -1},
        {"upgrade", [](domain *d, session *s) { return domain_storage_upgrade(d, s, 0); }, "UPGRADE Storage\r\n", 0},
        {"upgrade forced", [](domain *d, session *s) { return domain_storage_upgrade(d, s, 1); },
         "UPGRADE Storage forced\r\n", 0},
        {"sync contacts", [](domain *d, session *s) { return domain_sync_contacts(d, s); }, "SYNCCONTACTS\r\n", 0},
        {"reset LDAP sync", [](domain *d, session *s) { return domain_reset_ldapsynchronization(d, s); },
         "RESET ldapSynchronization\r\n", 0},
        {"purge account folders, one operand",
         [](domain *d, session *s) { return domain_purge_account_folders(d, s, "Trash", nullptr); },
         "PURGE account folders Trash\r\n", 0},
        {"purge public folders, two operands",
         [](domain *d, session *s) { return domain_purge_public_folders(d, s, "Junk", "30d"); },
         "PURGE public folders Junk 30d\r\n", 0},
        {"purge public folders, an empty second operand",
         [](domain *d, session *s) { return domain_purge_public_folders(d, s, "Junk", ""); },
         "PURGE public folders Junk \r\n", 0},
        {"folders with a blank are refused",
         [](domain *d, session *s) { return domain_purge_account_folders(d, s, "Trash x", nullptr); }, "", -1},
        {"a second operand with a line end is refused",
         [](domain *d, session *s) { return domain_purge_account_folders(d, s, "Trash", "1\r\nDELETE"); }, "", -1},
        {"a command over 255 characters is refused",
         [](domain *d, session *s) {
             static const std::string big(250, 'F');
             return compact_storage_by_usid(big.c_str(), d, s, 1);
         },
         "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded f;
        ASSERT_NE(f.d, nullptr);
        errors_clear();
        size_t at = f.mark();
        EXPECT_EQ(c.call(f.d, f.s.get()), c.result);
        EXPECT_EQ(f.since(at), c.sent);
        EXPECT_EQ(f.model.stack(), std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'"});
        if (c.sent.empty()) {
            EXPECT_GT(errors_count(), 0); // refused with an entry, the CLI not moved
        }
        if (c.result == 0) {
            ASSERT_EQ(f.model.context("maintenance").items.size(), 1u);
            EXPECT_EQ(f.model.context("maintenance").items[0].value + "\r\n", c.sent);
        }
    }
    // The too-long command names both sizes.
    Loaded f;
    errors_clear();
    const std::string big(250, 'F');
    EXPECT_EQ(compact_storage_by_usid(big.c_str(), f.d, f.s.get(), 1), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Buffer too small 256 and needing 280"});
}

// The storage record gives its identifier; missing arguments are named in
// the order of the interface, and a refusal is the connection's last error.
TEST(Maintenance, StorageRecordAndMissingArguments) {
    Loaded f;
    ASSERT_NE(f.d, nullptr);
    domain_storages *all = domain_storages_get(f.d, f.s.get());
    ASSERT_NE(all, nullptr);
    domain_storage_iterator *it = domain_storage_iterator_begin(all);
    size_t at = f.mark();
    EXPECT_EQ(compact_storage(domain_storage_iterator_value(it), f.d, f.s.get(), 0), 0);
    EXPECT_EQ(f.since(at), "COMPACT Storage usid 0A1B-2C3D\r\n");
    domain_storage_iterator_destroy(it);
    domain_storages_destroy(all);

    // An entry without an identifier sends nothing.
    domain_storage *blank = domain_storage_create();
    at = f.mark();
    EXPECT_EQ(compact_storage(blank, f.d, f.s.get(), 0), -1);
    EXPECT_EQ(f.since(at), "");
    domain_storage_destroy(blank);

    errors_clear();
    EXPECT_EQ(compact_storage(nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: domain", "Invalid argument: session",
                                                                   "Invalid argument: domain storage"}));
    errors_clear();
    EXPECT_EQ(compact_storage_by_usid(nullptr, nullptr, f.s.get(), 0), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: domain storage", "Invalid argument: domain"}));
    errors_clear();
    EXPECT_EQ(domain_purge_public_folders(f.d, f.s.get(), nullptr, "x"), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: folders"});

    f.model.refuse("SYNCCONTACTS", "Synchronisation is running", 1);
    EXPECT_EQ(domain_sync_contacts(f.d, f.s.get()), -1);
    EXPECT_STREQ(session_lastErr(f.s.get()), "Synchronisation is running");
}

// The repair report: the record keeps the last name made of letters,
// digits and dots; a report without one gives a record without a name; a
// refusal gives NULL; a name too long for the 1024-byte command is refused
// before anything is sent.
TEST(Maintenance, RepairReport) {
    struct Case {
        const char *pattern;
        const char *name; // expected record name, nullptr for none
    };
    // The model lists the matching accounts in its order: ann, j.smith,
    // j_doe, jdoe.  "j_doe" names an account the report rule skips.
    const std::vector<Case> cases = {{"*", "jdoe"}, {"j_*", nullptr}, {"j*", "jdoe"}, {"a*", "ann"}, {"j.*", "j.smith"},
                                     {"nobody", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        Loaded f;
        ASSERT_NE(f.d, nullptr);
        size_t at = f.mark();
        repaired_account *r = domain_repair_account(c.pattern, f.d, f.s.get());
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(f.since(at), std::string("REPAIR ACCOUNTS ") + c.pattern + "\r\n");
        if (c.name)
            EXPECT_STREQ(repaired_account_name_get(r), c.name);
        else
            EXPECT_EQ(repaired_account_name_get(r), nullptr);
        EXPECT_EQ(repaired_account_destroy(r), 0);
    }

    Loaded f;
    f.model.refuse("REPAIR", "Account is locked", 1);
    errors_clear();
    EXPECT_EQ(domain_repair_account("jdoe", f.d, f.s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("CLI command error: : Account is locked"));

    const std::string long_name(1010, 'a');
    size_t at = f.mark();
    errors_clear();
    EXPECT_EQ(domain_repair_account(long_name.c_str(), f.d, f.s.get()), nullptr);
    EXPECT_EQ(f.since(at), "");
    EXPECT_TRUE(support::errors_mention("Buffer too small 1024 and needing 1028"));
    EXPECT_EQ(domain_repair_account("a b", f.d, f.s.get()), nullptr);
    EXPECT_EQ(f.since(at), "");

    errors_clear();
    EXPECT_EQ(domain_repair_account(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: session", "Invalid argument: dom",
                                                                   "Invalid argument: account name"}));
    EXPECT_EQ(repaired_account_name_get(nullptr), nullptr);
    EXPECT_EQ(repaired_account_destroy(nullptr), -1);
}

// The migration getter: version 4 records the version message; version 5
// gives a record without traffic, which a domain migration refuses (it has
// no domain setting) without traffic either, and which migrates in the
// domain's context, where the CLI stays.
// A report line names the account of its first "- repaired account NAME
// created": a mark whose name is empty, holds a byte outside letters,
// digits and dots, or is not followed by " created" is passed over for a
// later one, and a line without such a mark is a plain line.
TEST(Maintenance, RepairReportLinesNameTheirFirstRepairedAccount) {
    struct Case {
        const char *line, *tokens;
    };
    const std::vector<Case> cases = {
        {"  x - repaired account a.b created (1)", "8|a.b"},
        {"- repaired account Zz09.q created", "8|Zz09.q"},
        {"- repaired account  - repaired account c created", "8|c"},
        {"- repaired account a_b created - repaired account d.e created", "8|d.e"},
        {"- repaired account ab created- repaired account f created", "8|ab"},
        {"-- repaired account g createdx", "8|g"},
        {"- repaired account ab-created", "19|- repaired account ab-created"},
        {"- repaired account \xc1 created", "19|- repaired account \xc1 created"},
    };
    for (const Case &c : cases) {
        const std::string reply = std::string(c.line) + "\r\n+OK: done\r\n<domain#> ";
        EXPECT_EQ(scanops::scan<scanops::RepairAccount>({reply}, false), c.tokens + std::string("\n1\n")) << c.line;
    }
    // A byte next to the name's kinds in the character table ends the name
    // of the first mark, which the second one then names.
    for (char byte : std::string("@[`{/:_-\x7f\xc1\xe1")) {
        const std::string line = std::string("- repaired account a") + byte + "b created - repaired account z created";
        const std::string reply = line + "\r\n+OK: done\r\n<domain#> ";
        EXPECT_EQ(scanops::scan<scanops::RepairAccount>({reply}, false), "8|z\n1\n") << line;
    }
}

TEST(Maintenance, MigrationGetterGate) {
    {
        Loaded f("4.1.0 build 1");
        ASSERT_NE(f.d, nullptr);
        errors_clear();
        size_t at = f.mark();
        EXPECT_EQ(domain_migration_get(f.s.get(), f.d), nullptr);
        EXPECT_EQ(support::error_messages(),
                  std::vector<std::string>{"Error: Function supported only for Quorel 5.x and above!"});
        EXPECT_EQ(f.since(at), "");
    }
    Loaded f("5.0.1 build 1");
    ASSERT_NE(f.d, nullptr);
    size_t at = f.mark();
    migration *m = domain_migration_get(f.s.get(), f.d);
    ASSERT_NE(m, nullptr);
    for (auto set : {migration_account_set, migration_host_set, migration_user_set, migration_password_set})
        EXPECT_EQ(set(m, "x"), 0);
    EXPECT_EQ(migration_port_set(m, 143), 0);
    EXPECT_EQ(migration_domain_set(m, "example.com"), -1); // no such setting from version 5 on
    EXPECT_EQ(domain_migrate(m, f.d, f.s.get()), -1);
    EXPECT_EQ(f.since(at), "");
    EXPECT_EQ(migration_migrate(m, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "MIGRATE account x remoteHost x remotePort 143 remoteUser x remotePass x overrideQuota no "
                           "deleteOriginal no structureOnly no verbose yes\r\n");
    EXPECT_EQ(f.model.stack(), std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'"});
    ASSERT_EQ(f.model.context("migrations").items.size(), 1u);
    EXPECT_EQ(f.model.context("migrations").items[0].key, "domain:example.com");
    errors_clear();
    EXPECT_EQ(domain_migrate(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: session", "Invalid argument: dom",
                                                                   "Invalid argument: migration object"}));
    errors_clear();
    EXPECT_EQ(domain_migration_get(nullptr, f.d), nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: session"});
    EXPECT_EQ(migration_destroy(m), 0);
}
