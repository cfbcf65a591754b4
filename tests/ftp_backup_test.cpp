// The FTP backup service against the stateful model: its settings, its
// start and stop, and the backup commands with their exact bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_ftp_backup.h"
#include "fake/model_server.h"
#include "model_fixture.h"
#include "session_support.h"
#include "tavrix/ftp_backup.h"

namespace {

// SetUp prepares the model without logging in, so a test can still change the model, such as its
// version or its stored backups, before it calls open().
struct FtpBackupModel : support::ModelFixture {
    server *sv = nullptr;
    ftp_backup *fb = nullptr;

    void SetUp() override {
        errors_clear();
        fresh_model({fake::install_server, fake::install_ftp_backup});
    }
    // If the login fails, both pointers stay null and TearDown runs with them. The ASSERT here
    // ends just this function, not the test that called it.
    void open() {
        if (!login(nullptr, 1000))
            return;
        opened(sv = session_config_server(s.get()));
        fb = server_config_ftp_backup(sv, s.get());
        ASSERT_NE(fb, nullptr) << ::testing::PrintToString(support::error_messages());
    }
    // The service goes before the server it was opened from, the reverse of the order in open().
    void TearDown() override {
        ftp_backup_destroy(fb);
        server_destroy(sv);
        errors_clear();
    }
    // Returns what the model received since the last call and clears the log, so each check sees
    // the bytes of its own step. A call whose result is dropped discards the bytes so far.
    std::string sent() {
        std::string out = model->received();
        model->clear_log();
        return out;
    }
};

} // namespace

// Each step depends on where the one before left the CLI. Opening enters the service context, so
// the save needs no CONFIG; its COMMIT leaves, so the reset has to enter again.
TEST_F(FtpBackupModel, SettingsLoadSaveResetAndTheServiceSwitch) {
    open();
    EXPECT_EQ(sent(), "CONFIG FTP-BACKUP\r\nSHOW\r\n");
    EXPECT_STREQ(ftp_backup_log_type_get(fb), "file");
    EXPECT_EQ(ftp_backup_max_connection_threads_get(fb), 20);
    EXPECT_EQ(ftp_backup_messages_tar_enabled_get(fb), 0);
    ASSERT_EQ(ftp_backup_log_level_set(fb, 5), 0);
    ASSERT_EQ(ftp_backup_messages_tar_enabled_set(fb, 1), 0);
    EXPECT_EQ(ftp_backup_save(fb, s.get()), 0);
    EXPECT_EQ(sent(), "SET logLevel 5\r\nSET messagesTarEnabled yes\r\nCOMMIT\r\n");
    // Read from the model and not from the record, to show that the value arrived and was
    // committed.
    EXPECT_EQ(model->context("server/ftp-backup").get("messagesTarEnabled"), "yes");

    EXPECT_EQ(ftp_backup_reset(fb, s.get()), 0);
    EXPECT_EQ(sent(), "CONFIG FTP-BACKUP\r\nRESET\r\nSHOW\r\n");
    // The reset reads the settings back with its own SHOW, so the record loses the 5 and the yes
    // saved above and has the defaults again without being reopened.
    EXPECT_EQ(ftp_backup_log_level_get(fb), 3);
    EXPECT_EQ(ftp_backup_messages_tar_enabled_get(fb), 0);

    // Start and stop go through the server, and each asks with SHOW before it sends its command.
    // The flag in the server's services follows at once, with no reload.
    EXPECT_EQ(server_stop_ftp_backup_service(sv, s.get()), 0);
    EXPECT_EQ(services_ftp_backup_is_enable(server_services_get(sv)), 0);
    EXPECT_EQ(server_start_ftp_backup_service(sv, s.get()), 0);
    EXPECT_EQ(services_ftp_backup_is_enable(server_services_get(sv)), 1);
    // The reset left the CLI in the service context.
    EXPECT_EQ(sent(), "SHOW\r\nSTOP SERVICE\r\nSHOW\r\nSTART SERVICE\r\n");
}

TEST_F(FtpBackupModel, BackupCommandsQuoteTheirTextsInTheirOrder) {
    // Four backups, so that each way of removing has its own: daily without a domain, weekly and
    // monthly in example.com, yearly in example.org.
    fake::add_backup(*model, "daily", "");
    fake::add_backup(*model, "weekly", "example.com");
    fake::add_backup(*model, "monthly", "example.com");
    fake::add_backup(*model, "yearly", "example.org");
    open();
    // Drops the bytes of opening the service, which would otherwise count towards the first row.
    sent();
    // With the 18 characters before it and the closing quote, this mount point takes 259, past the
    // 256 of the command buffer even before the date is added.
    const std::string long_point(240, 'p');
    using Call = std::function<int(ftp_backup *, session *)>;
    // The rows share one model and run in order, so their places matter: /mnt/a is mounted before
    // it is unmounted, the second unmount fails because the first worked, and weekly is refused
    // with an empty domain before it is removed with its own. Empty bytes mean the call was turned
    // down before anything was sent.
    const struct {
        const char *name;
        Call call;
        std::string bytes;
        int result;
    } table[] = {
        {"mount point alone",
         [](ftp_backup *r, session *x) {
             return ftp_backup_filesystem_mount(r, x, "/mnt/a", nullptr, nullptr, 0, nullptr, nullptr, nullptr);
         },
         "FILESYSTEM mount \"/mnt/a\"\r\n", 0},
        {"every part",
         [](ftp_backup *r, session *x) {
             // The full line shows the order of the parts: since, backupLabel, noremoved, domain,
             // object, folder. The 1 after the label is what adds noremoved.
             return ftp_backup_filesystem_mount(r, x, "/mnt/b", "2026-12-01", "weekly", 1, "example.com", "jdoe",
                                                "INBOX");
         },
         "FILESYSTEM mount \"/mnt/b\" since \"2026-12-01\" backupLabel \"weekly\" noremoved domain \"example.com\" "
         "object \"jdoe\" folder \"INBOX\"\r\n",
         0},
        {"a folder without an object is a public folder, empty texts are absent",
         [](ftp_backup *r, session *x) {
             return ftp_backup_filesystem_mount(r, x, "/mnt/c", "", "", 0, "example.com", "", "Shared");
         },
         "FILESYSTEM mount \"/mnt/c\" domain \"example.com\" publicFolder \"Shared\"\r\n", 0},
        {"an object needs a domain",
         [](ftp_backup *r, session *x) {
             // The empty domain counts as absent, so the object has nothing to belong to.
             return ftp_backup_filesystem_mount(r, x, "/mnt/d", nullptr, nullptr, 0, "", "jdoe", nullptr);
         },
         "", -1},
        {"a folder needs a domain",
         [](ftp_backup *r, session *x) {
             return ftp_backup_filesystem_mount(r, x, "/mnt/d", nullptr, nullptr, 0, nullptr, nullptr, "Shared");
         },
         "", -1},
        {"a quote in a text",
         [](ftp_backup *r, session *x) {
             // The quote would end the quoted text early, and noremoved would then be read as a
             // part of the command.
             return ftp_backup_filesystem_mount(r, x, "/mnt/\" noremoved", nullptr, nullptr, 0, nullptr, nullptr,
                                                nullptr);
         },
         "", -1},
        {"a line end in an optional text",
         [](ftp_backup *r, session *x) {
             // Optional texts are checked like the mount point: this line end would make PURGE
             // BACKUPS a command of its own.
             return ftp_backup_filesystem_mount(r, x, "/mnt/e", "x\r\nPURGE BACKUPS", nullptr, 0, nullptr, nullptr,
                                                nullptr);
         },
         "", -1},
        {"a mount line beyond the command buffer",
         [&](ftp_backup *r, session *x) {
             return ftp_backup_filesystem_mount(r, x, long_point.c_str(), "2026-12-01", nullptr, 0, nullptr, nullptr,
                                                nullptr);
         },
         "", -1},
        {"unmount", [](ftp_backup *r, session *x) { return filesystem_unmount(r, x, "/mnt/a"); },
         "FILESYSTEM unmount \"/mnt/a\"\r\n", 0},
        {"unmount refused", [](ftp_backup *r, session *x) { return filesystem_unmount(r, x, "/mnt/a"); },
         "FILESYSTEM unmount \"/mnt/a\"\r\n", -1},
        {"remove, short form", [](ftp_backup *r, session *x) { return ftp_backup_remove_backup(r, x, "daily", nullptr); },
         "REMOVE BACKUP \"daily\"\r\n", 0},
        {"remove, empty domain",
         [](ftp_backup *r, session *x) { return ftp_backup_remove_backup(r, x, "weekly", ""); },
         "REMOVE BACKUP \"weekly\" from domain \"\"\r\n", -1},
        {"remove, a domain",
         [](ftp_backup *r, session *x) { return ftp_backup_remove_backup(r, x, "weekly", "example.com"); },
         "REMOVE BACKUP \"weekly\" from domain \"example.com\"\r\n", 0},
        {"purge one domain", [](ftp_backup *r, session *x) { return ftp_backup_purge_backups(r, x, "example.org"); },
         "PURGE BACKUPS from domain \"example.org\"\r\n", 0},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.call(fb, s.get()), t.result);
        EXPECT_EQ(sent(), t.bytes);
    }
    EXPECT_TRUE(support::errors_mention("Buffer too small 256 and needing"));
    // Left by the row that removes weekly with an empty domain. An empty domain there is sent as
    // it is, unlike in a mount, and the commands that succeed later do not clear the error.
    EXPECT_STREQ(session_lastErr(s.get()), "Backup 'weekly' does not belong to ''");
    EXPECT_TRUE(model->has_context("ftp-mount:/mnt/b"));
    EXPECT_FALSE(model->has_context("ftp-mount:/mnt/a"));
    // daily and weekly were removed by label and yearly went with the purge of example.org, so
    // monthly is what remains.
    EXPECT_EQ(model->paths("ftp-backup-store:"), std::vector<std::string>{"ftp-backup-store:monthly"});
    // A null domain drops the domain part from the command, which purges the backups of all
    // domains.
    EXPECT_EQ(ftp_backup_purge_backups(fb, s.get(), nullptr), 0);
    EXPECT_EQ(sent(), "PURGE BACKUPS\r\n");
    EXPECT_EQ(model->paths("ftp-backup-store:"), std::vector<std::string>{});

    errors_clear();
    // All three missing arguments are reported by the one call, not just the first.
    EXPECT_EQ(filesystem_unmount(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ftp_backup_remove_backup(fb, s.get(), nullptr, "example.com"), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: ftp_backup", "Invalid argument: session",
                                        "Invalid argument: mount_point", "Invalid argument: label"}));
    EXPECT_EQ(sent(), "");
}

TEST_F(FtpBackupModel, AccessControlNeedsVersionFive) {
    // Has to be set before open(), since the session learns the version when it logs in.
    model->version = "4.2.0 build 77";
    open();
    sent();
    errors_clear();
    // The version gate answers with null alone: no error is recorded and nothing is sent, so a
    // caller can't tell the reason from the error list.
    EXPECT_EQ(ftp_backup_get_access_control(fb, s.get()), nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    EXPECT_EQ(sent(), "");
}
