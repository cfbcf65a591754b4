// Folder recipients against the fake server's model: creation in the ADD
// context with the exact bytes of its saves, a rename, the registry
// information and the refused arguments.
#include <gtest/gtest.h>

#include <string>

#include "domain_object_support.h"
#include "tavrix/folder_rcpt.h"

using Folder = objects::Owned<folder_rcpt, int, folder_rcpt_destroy>;

TEST(FolderRcpt, CreateSaveAndRenameAgainstTheModel) {
    objects::ModelDomain m;
    ASSERT_NE(m.d, nullptr);
    fake::Model &model = m.model;
    session *s = m.s.get();
    domain *d = m.d;
    model.clear_log();

    Folder f{domain_add_folder_rcpt(d, s, "sales")};
    ASSERT_NE(f.p, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(folder_rcpt_enable_get(f.p), 1);
    EXPECT_EQ(folder_rcpt_mbox_name_set(f.p, "Shared/Sales"), 0);
    EXPECT_EQ(folder_rcpt_save(f.p, s), 0);
    EXPECT_EQ(folder_rcpt_save(f.p, s), 0);
    EXPECT_EQ(model.received(), "ADD FOLDERRCPT NAME sales\r\nSHOW\r\nSET mboxName \"Shared/Sales\"\r\nCOMMIT\r\n"
                                "UPDATE FOLDERRCPT NAME sales\r\nCOMMIT\r\n");

    // Renamed: found under the new name once committed (the refusals are
    // a row of the save transaction test).
    EXPECT_EQ(folder_rcpt_name_set(f.p, "two words"), -1);
    EXPECT_EQ(folder_rcpt_name_set(f.p, "orders"), 0);
    EXPECT_EQ(folder_rcpt_save(f.p, s), 0);
    EXPECT_EQ(domain_update_folder_rcpt(d, s, "sales"), nullptr);
    Folder renamed{domain_update_folder_rcpt(d, s, "orders")};
    ASSERT_NE(renamed.p, nullptr);
    EXPECT_STREQ(folder_rcpt_mbox_name_get(renamed.p), "Shared/Sales");

    registry_information *info = folder_rcpt_registry_information_get(f.p, s);
    ASSERT_NE(info, nullptr);
    registry_information_destroy(info);
    errors_clear();
    EXPECT_EQ(domain_update_folder_rcpt(d, s, nullptr), nullptr);
    EXPECT_EQ(folder_rcpt_registry_information_get(nullptr, s), nullptr);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: folderrcpt_name", "Invalid argument: folder_rcpt"}));
}
