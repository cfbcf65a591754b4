// The quotas of every level with their mailbox quotas, against the stateful
// model: which settings each level and server version has, where they
// inherit, the exact bytes of loads, saves and inherits, and what the model
// holds afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_account.h"
#include "fake/model_classes.h"
#include "fake/model_domain.h"
#include "fake/model_maillist.h"
#include "fake/model_quotas.h"
#include "protocol/list_impl.h"
#include "model_session_support.h"
#include "session_support.h"
#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/domain.h"
#include "tavrix/maillist.h"
#include "tavrix/public_folder.h"
#include "tavrix/quotas.h"

namespace {

const std::string kDomain = "domain:example.com";
const std::string kAccount = kDomain + "/account:jdoe";
const std::string kAccountQuotas = kAccount + "/quotas";
const std::string kDisabled = "Field '%s' is disabled for the current object. This might be because you are trying "
                              "to use a function/field that does not comply with your Quorel server";

// A session against the model, with a domain, an account jdoe and a
// mailing list news.
struct Quotas : ::testing::Test {
    std::unique_ptr<support::ModelSession> ms;
    fake::Model *model = nullptr;
    domain *d = nullptr;
    std::vector<std::function<void()>> cleanup;

    session *ses() const { return ms->s.get(); }
    void TearDown() override { close(); }
    void close() {
        for (auto it = cleanup.rbegin(); it != cleanup.rend(); ++it)
            (*it)();
        cleanup.clear();
        domain_destroy(d);
        d = nullptr;
        ms.reset();
        model = nullptr;
    }
    // A new model for the version (the first SHOW of a context seeds it as
    // that version shows it), logged in, the domain open, the log cleared.
    void open(const char *version = "7.4.1 build 1234") {
        close();
        ms = std::make_unique<support::ModelSession>(
            version, std::initializer_list<std::function<void(fake::Model &)>>{
                         fake::install_domain, fake::install_account, fake::install_maillist, fake::install_classes,
                         fake::install_quotas});
        model = &ms->model;
        model->context(kAccount).set("name", "jdoe");
        model->context(kDomain + "/list:news").set("name", "news");
        ASSERT_TRUE(ms->s);
        d = session_update_domain(ses(), "example.com");
        ASSERT_NE(d, nullptr) << ::testing::PrintToString(support::error_messages());
        model->clear_log();
        errors_clear();
    }
    account *jdoe() {
        account *a = domain_update_account(d, ses(), "jdoe");
        EXPECT_NE(a, nullptr) << ::testing::PrintToString(support::error_messages());
        cleanup.push_back([a] { account_destroy(a); });
        return a;
    }
    quotas *keep(quotas *q) {
        cleanup.push_back([q] { quotas_destroy(q); });
        return q;
    }
    // Opens an account's quotas and clears the log.
    quotas *account_quotas() {
        account *a = jdoe();
        quotas *q = keep(account_quotas_get(a, ses()));
        EXPECT_NE(q, nullptr) << ::testing::PrintToString(support::error_messages());
        model->clear_log();
        errors_clear();
        return q;
    }
};

std::vector<std::string> mailboxes(quotas *q) {
    return support::walk(q, mbox_quota_iterator_begin, mbox_quota_iterator_has_value, mbox_quota_iterator_value,
                         mbox_quota_iterator_next, mbox_quota_iterator_destroy, [](mbox_quota *e) {
                             return std::string(mbox_quota_name_get(e)) + " " +
                                    std::to_string((long long)mbox_quota_message_count_get(e)) + " " +
                                    std::to_string((long long)mbox_quota_message_size_get(e));
                         });
}

const std::string kListBoxes = "LIST MBOXES\r\nSHOW MBOXQUOTA mboxName \"INBOX\"\r\nSHOW MBOXQUOTA mboxName \"Sent\"\r\n";

} // namespace

// --------------------------------------------------------------- levels

// Each level and version: what the load sends, whether the notification
// settings exist, whether settings inherit and which mailboxes there are.
// The level is that of the context the quotas belong to, whatever the
// names or passwords in the enter commands say.
TEST_F(Quotas, LevelsAndVersions) {
    struct Case {
        const char *name;
        std::string version;
        std::function<quotas *(Quotas &)> get;
        std::string sent; // after the owner was opened
        bool extended;    // the notification settings exist
        int inherited;    // quotas_mbox_count_is_inherited
        std::vector<std::string> boxes;
    };
    auto by_account = [](Quotas &t) { return account_quotas_get(t.jdoe(), t.ses()); };
    auto by_list = [](const char *name) {
        return [name](Quotas &t) {
            maillist *l = domain_update_maillist(t.d, t.ses(), name);
            EXPECT_NE(l, nullptr) << ::testing::PrintToString(support::error_messages());
            t.cleanup.push_back([l] { maillist_destroy(l); });
            t.model->clear_log();
            return maillist_quotas_get(l, t.ses());
        };
    };
    auto by_class = [](Quotas &t) {
        account_classes *set = account_classes_get(t.d, t.ses(), nullptr);
        EXPECT_NE(set, nullptr);
        t.cleanup.push_back([set] { account_classes_destroy(set); });
        t.model->clear_log();
        return account_class_quotas_get(account_classes_account_class_get_by_name(set, "gold"), t.ses());
    };
    auto by_folders = [](Quotas &t) {
        public_folders *p = domain_public_folders_get(t.d, t.ses());
        EXPECT_NE(p, nullptr);
        t.cleanup.push_back([p] { public_folders_destroy(p); });
        t.model->clear_log();
        return public_folders_quotas_get(p, t.ses());
    };
    auto by_account_folders = [](Quotas &t) {
        public_folders *p = account_public_folders_get(t.jdoe(), t.ses());
        EXPECT_NE(p, nullptr);
        t.cleanup.push_back([p] { public_folders_destroy(p); });
        t.model->clear_log();
        return public_folders_quotas_get(p, t.ses());
    };
    const std::vector<std::string> empty_boxes = {"INBOX 0 0", "Sent 0 0"};
    const std::vector<Case> cases = {
        {"a domain's defaults", "7.4.1", [](Quotas &t) { return account_default_quotas_get(t.d, t.ses()); },
         "CONFIG accountDefaultQuotas\r\nSHOW\r\n", true, -1, {}},
        {"an account from version 6", "6.0.0 build 1", by_account, "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes, true, 1,
         empty_boxes},
        {"an account before version 5", "4.2.0 build 77", by_account, "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes, false, -1,
         empty_boxes},
        {"an account class", "7.4.1", by_class, "UPDATE accountclass name gold\r\nCONFIG QUOTAS\r\nSHOW\r\n", true, 1,
         {}},
        {"a mailing list", "7.4.1", by_list("news"), "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes, false, -1,
         empty_boxes},
        {"a domain's public folders", "7.4.1", by_folders, "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes, false, -1,
         empty_boxes},
        {"an account's public folders", "7.4.1", by_account_folders, "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes, false,
         -1, empty_boxes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.version.c_str());
        quotas *q = c.get(*this);
        ASSERT_NE(q, nullptr) << ::testing::PrintToString(support::error_messages());
        keep(q);
        const std::string received = model->received();
        EXPECT_EQ(received.substr(received.size() - std::min(received.size(), c.sent.size())), c.sent);
        EXPECT_EQ(quotas_mbox_count_get(q), 100.0);
        EXPECT_EQ(quotas_total_message_size_get(q), 1073741824.0);
        EXPECT_EQ(quotas_quota_send_message_threshold_get(q), 95);
        errors_clear();
        if (c.extended) {
            EXPECT_EQ(quotas_limit_threshold_get(q), 90);
            EXPECT_STREQ(quotas_limit_notification_subject_get(q), "Mailbox almost full");
            EXPECT_STREQ(quotas_limit_notification_body_get(q), "Please clean up");
            EXPECT_EQ(quotas_limit_notification_enabled_get(q), 1);
            EXPECT_TRUE(support::error_messages().empty());
        } else {
            EXPECT_EQ(quotas_limit_threshold_set(q, 80), -1);
            EXPECT_EQ(quotas_limit_notification_subject_get(q), nullptr);
            EXPECT_EQ(quotas_limit_notification_subject_set(q, "x"), -1);
            EXPECT_FALSE(support::error_messages().empty());
        }
        EXPECT_EQ(quotas_mbox_count_is_inherited(q), c.inherited);
        EXPECT_EQ(quotas_limit_notification_body_is_inherited(q), c.inherited);
        EXPECT_EQ(mailboxes(q), c.boxes);
        close();
    }
}

// A mailing list whose password is "account" is a mailing list all the same.
TEST_F(Quotas, ListWithAccountInItsEnterCommandIsAList) {
    open();
    maillist *l = domain_add_maillist(d, ses(), "fresh", "account", "owner@example.com");
    ASSERT_NE(l, nullptr) << ::testing::PrintToString(support::error_messages());
    cleanup.push_back([l] { maillist_destroy(l); });
    model->clear_log();
    quotas *q = keep(maillist_quotas_get(l, ses()));
    ASSERT_NE(q, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "CONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes);
    EXPECT_EQ(quotas_limit_threshold_get(q), 0);
    EXPECT_EQ(quotas_mbox_count_is_inherited(q), -1);
    EXPECT_EQ(quotas_mbox_count_inherit(q, ses()), -1);
}

// What a SHOW may carry at a level: a notification setting where the level
// has none is a disabled setting; a purge setting there is no setting at all.
TEST_F(Quotas, ShowOfAnotherLevelFailsTheLoad) {
    struct Case {
        const char *key;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"quotaLimitThreshold", "Field 'quotaLimitThreshold' is disabled"},
        {"autopurgeAgeLimit", "Invalid response: autopurgeAgeLimit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        open();
        fake::Settings &stored = model->context(kDomain + "/list:news/quotas");
        stored.items.clear();
        stored.set("mboxCount", "1", false);
        stored.set(c.key, "3", false);
        maillist *l = domain_update_maillist(d, ses(), "news");
        ASSERT_NE(l, nullptr);
        cleanup.push_back([l] { maillist_destroy(l); });
        errors_clear();
        EXPECT_EQ(maillist_quotas_get(l, ses()), nullptr);
        EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
        close();
    }
}

// A domain's defaults need version 5; before, nothing is sent and no entry
// is recorded.  They never inherit and have no mailboxes.
TEST_F(Quotas, DefaultsBeforeVersion5AndWithoutInheritance) {
    open("4.2.0 build 77");
    EXPECT_EQ(account_default_quotas_get(d, ses()), nullptr);
    EXPECT_EQ(model->received(), "");
    EXPECT_TRUE(support::error_messages().empty());

    open();
    quotas *q = keep(account_default_quotas_get(d, ses()));
    ASSERT_NE(q, nullptr);
    model->clear_log();
    EXPECT_EQ(quotas_message_size_inherit(q, ses()), -1);
    EXPECT_EQ(quotas_message_size_is_inherited(q), -1);
    EXPECT_EQ(model->received(), "");
    ASSERT_EQ(quotas_message_size_set(q, 2048), 0);
    ASSERT_EQ(quotas_save(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET messageSize 2048\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kDomain + "/accountdefaultquotas").get("messageSize"), "2048");
}

// ----------------------------------------------------------- inheritance

// An account's settings inherit: a setter makes a setting the account's own
// (set to the value it inherits, it is still sent), _inherit hands it back
// at once with the quotas' DONE and the account's COMMIT.
TEST_F(Quotas, InheritAndSetRoundTrip) {
    open();
    quotas *q = account_quotas();
    EXPECT_EQ(quotas_limit_threshold_is_inherited(q), 1);
    ASSERT_EQ(quotas_limit_threshold_set(q, 90), 0); // the value it inherits
    ASSERT_EQ(quotas_total_message_count_set(q, 20000), 0);
    ASSERT_EQ(quotas_message_count_set(q, 5000), 0); // the value it inherits
    EXPECT_EQ(quotas_limit_threshold_is_inherited(q), 0);
    EXPECT_EQ(quotas_total_message_count_is_inherited(q), 0);
    EXPECT_EQ(quotas_mbox_count_is_inherited(q), 1);
    ASSERT_EQ(quotas_save(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET totalMessageCount 20000\r\nSET messageCount 5000\r\n"
                                 "SET quotaLimitThreshold 90\r\nDONE\r\nCOMMIT\r\n");
    const fake::Settings &stored = model->context(kAccountQuotas);
    EXPECT_FALSE(stored.find("quotaLimitThreshold")->inherited);
    EXPECT_FALSE(stored.find("messageCount")->inherited);
    EXPECT_EQ(stored.get("totalMessageCount"), "20000");

    model->clear_log();
    ASSERT_EQ(quotas_total_message_count_inherit(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG QUOTAS\r\nRESET totalMessageCount\r\n"
                                 "SHOW ATTR totalMessageCount\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(quotas_total_message_count_get(q), 10000.0);
    EXPECT_EQ(quotas_total_message_count_is_inherited(q), 1);
    EXPECT_TRUE(model->context(kAccountQuotas).find("totalMessageCount")->inherited);

    // A change handed back before it was saved is dropped with its mark.
    ASSERT_EQ(quotas_message_size_set(q, 1), 0);
    ASSERT_EQ(quotas_message_size_inherit(q, ses()), 0);
    EXPECT_EQ(quotas_message_size_get(q), 10485760.0);

    // Nothing is left marked: the next save only enters and leaves.
    model->clear_log();
    ASSERT_EQ(quotas_save(q, ses()), 0);
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG QUOTAS\r\nDONE\r\nCOMMIT\r\n");
}

// A refused RESET or SHOW ATTR leaves the CLI in the quotas context and the
// setting as it was.
TEST_F(Quotas, RefusedInheritMarksNothing) {
    for (const char *refused : {"RESET", "SHOW ATTR"}) {
        SCOPED_TRACE(refused);
        open();
        quotas *q = account_quotas();
        ASSERT_EQ(quotas_limit_threshold_set(q, 70), 0);
        model->refuse(refused, "Not now", 1);
        EXPECT_EQ(quotas_limit_threshold_inherit(q, ses()), -1);
        EXPECT_EQ(quotas_limit_threshold_is_inherited(q), 0);
        EXPECT_EQ(quotas_limit_threshold_get(q), 70);
        EXPECT_EQ(model->stack(), (std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'",
                                                            "UPDATE ACCOUNT NAME jdoe", "CONFIG QUOTAS"}));
        close();
    }
}

// ------------------------------------------------------------ 64-bit values

// Doubles to 64-bit settings: truncated toward zero; NaN, infinities and
// values outside the signed 64-bit range are refused and change nothing.
TEST_F(Quotas, DoubleSetters) {
    open();
    model->context(kAccountQuotas).set("mboxCount", "9007199254740993", false);
    quotas *q = account_quotas();
    EXPECT_EQ(quotas_mbox_count_get(q), 9007199254740992.0) << "2^53 + 1 reads as 2^53";
    struct Case {
        double value;
        int result;
        double stored;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {3.9, 0, 3.0},
        {-0.5, 0, 0.0},
        {-9223372036854775808.0, 0, -9223372036854775808.0},
        {9223372036854775808.0, -1, -9223372036854775808.0},
        {std::nan(""), -1, -9223372036854775808.0},
        {inf, -1, -9223372036854775808.0},
        {-inf, -1, -9223372036854775808.0},
        {1e300, -1, -9223372036854775808.0},
        {9223372036854774784.0, 0, 9223372036854774784.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        errors_clear();
        EXPECT_EQ(quotas_message_size_set(q, c.value), c.result);
        EXPECT_EQ(quotas_message_size_get(q), c.stored);
        EXPECT_EQ(support::errors_mention("Invalid argument: value"), c.result < 0);
    }
    EXPECT_EQ(quotas_message_size_set(nullptr, 1.0), -1);
    EXPECT_EQ(quotas_message_size_get(nullptr), -1.0);
    mbox_quota *inbox = quotas_mbox_quota_get_by_name(q, "inbox");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(mbox_quota_message_size_set(inbox, std::nan("")), -1);
    EXPECT_EQ(mbox_quota_message_size_set(inbox, 12.7), 0);
    EXPECT_EQ(mbox_quota_message_size_get(inbox), 12.0);
    EXPECT_EQ(model->received(), "");
}

// -------------------------------------------------------- mailbox quotas

// Mailbox quotas: read after the settings, found without regard to case;
// one changed is sent with its name and both figures after the SETs and
// applied by the commit; a save without changes sends none again.
TEST_F(Quotas, MailboxQuotas) {
    open();
    model->context(kAccount + "/mboxquota:Sent").set("messageCount", "12", false);
    model->context(kAccount + "/mboxquota:Sent").set("messageSize", "4096", false);
    quotas *q = account_quotas();
    EXPECT_EQ(mailboxes(q), (std::vector<std::string>{"INBOX 0 0", "Sent 12 4096"}));
    mbox_quota *sent = quotas_mbox_quota_get_by_name(q, "SENT");
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(mbox_quota_name_get(sent), "Sent");
    EXPECT_EQ(quotas_mbox_quota_get_by_name(q, "Drafts"), nullptr);
    EXPECT_EQ(quotas_mbox_quota_get_by_name(q, nullptr), nullptr);
    EXPECT_EQ(quotas_mbox_quota_get_by_name(nullptr, "Sent"), nullptr);

    ASSERT_EQ(mbox_quota_message_size_set(sent, 8192), 0);
    ASSERT_EQ(quotas_mbox_count_set(q, 7), 0);
    ASSERT_EQ(quotas_save(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET mboxCount 7\r\nSET MboxQuota mboxName Sent messageCount 12 messageSize 8192\r\n"
                                 "DONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kAccount + "/mboxquota:Sent").get("messageSize"), "8192");

    model->clear_log();
    ASSERT_EQ(quotas_save(q, ses()), 0);
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG QUOTAS\r\nDONE\r\nCOMMIT\r\n");
}

// A refused SET stops the save: nothing after it is sent, not even DONE;
// the CLI stays in the quotas context and the retry sends every change
// again, the mailbox quota included.  BACK dropped what was staged.
TEST_F(Quotas, RefusedSetKeepsEveryChange) {
    open();
    quotas *q = account_quotas();
    ASSERT_EQ(quotas_mbox_count_set(q, 7), 0);
    ASSERT_EQ(quotas_message_count_set(q, 9), 0);
    ASSERT_EQ(mbox_quota_message_count_set(quotas_mbox_quota_get_by_name(q, "INBOX"), 3), 0);
    model->refuse("SET messageCount", "Too large", 1);
    EXPECT_EQ(quotas_save(q, ses()), -1);
    EXPECT_EQ(model->received(), "SET mboxCount 7\r\nSET messageCount 9\r\n");
    EXPECT_EQ(model->stack(), (std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'",
                                                        "UPDATE ACCOUNT NAME jdoe", "CONFIG QUOTAS"}));
    model->clear_log();
    ASSERT_EQ(quotas_save(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET mboxCount 7\r\nSET messageCount 9\r\n"
                                 "SET MboxQuota mboxName INBOX messageCount 3 messageSize 0\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kAccountQuotas).get("messageCount"), "9");
    EXPECT_EQ(model->context(kAccount + "/mboxquota:INBOX").get("messageCount"), "3");

    // A refused mailbox quota: the commit never came, BACK dropped the SETs.
    model->clear_log();
    ASSERT_EQ(mbox_quota_message_count_set(quotas_mbox_quota_get_by_name(q, "Sent"), 5), 0);
    model->refuse("SET MboxQuota", "Busy", 1);
    EXPECT_EQ(quotas_save(q, ses()), -1);
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG QUOTAS\r\n"
                                 "SET MboxQuota mboxName Sent messageCount 5 messageSize 0\r\n");
    EXPECT_EQ(model->context(kAccount + "/mboxquota:Sent").get("messageCount"), "");
}

// A refused mailbox quota fails the load; a mailbox name that could not
// travel unquoted in "SET MboxQuota" is refused when set.
TEST_F(Quotas, MailboxFailures) {
    open();
    model->refuse("SHOW MBOXQUOTA", "No such mailbox", 1);
    account *a = jdoe();
    EXPECT_EQ(account_quotas_get(a, ses()), nullptr);
    EXPECT_TRUE(support::errors_mention("No such mailbox"));

    errors_clear();
    quotas *q = keep(account_quotas_get(a, ses()));
    ASSERT_NE(q, nullptr) << ::testing::PrintToString(support::error_messages());
    mbox_quota *inbox = quotas_mbox_quota_get_by_name(q, "inbox");
    ASSERT_NE(inbox, nullptr);
    for (const char *bad : {"two words", "quo\"te", "line\r\nSAVE CONFIG"})
        EXPECT_EQ(mbox_quota_name_set(inbox, bad), -1);
    EXPECT_STREQ(mbox_quota_name_get(inbox), "INBOX");

    // A command that would not fit its buffer is refused, never sent cut.
    const std::string longest(165, 'm'); // the command is 255 bytes long
    ASSERT_EQ(mbox_quota_name_set(inbox, (longest + "m").c_str()), 0);
    ASSERT_EQ(mbox_quota_message_count_set(inbox, 9e18), 0);
    ASSERT_EQ(mbox_quota_message_size_set(inbox, 9e18), 0);
    model->clear_log();
    errors_clear();
    EXPECT_EQ(quotas_save(q, ses()), -1);
    EXPECT_EQ(model->received(), "");
    EXPECT_TRUE(support::errors_mention("Buffer too small 256 and needing 256"))
        << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(mbox_quota_name_set(inbox, longest.c_str()), 0);
    EXPECT_EQ(quotas_save(q, ses()), -1) << "the model knows no such mailbox";
    EXPECT_EQ(model->received(), "SET MboxQuota mboxName " + longest +
                                     " messageCount 9000000000000000000 messageSize 9000000000000000000\r\n");
    EXPECT_EQ(mbox_quota_name_get(nullptr), nullptr);
    EXPECT_EQ(mbox_quota_message_count_get(nullptr), -1.0);
}

// ---------------------------------------------------------- public folders

namespace {

std::vector<std::string> boxes(public_folders *p) {
    return support::walk(p, mbox_iterator_begin, mbox_iterator_has_value, mbox_iterator_value, mbox_iterator_next,
                         mbox_iterator_destroy, [](mbox *m) { return std::string(mbox_get_name(m)); });
}

std::vector<std::string> queued(public_folders *p) {
    return support::walk(p, mbox_command_iterator_begin, mbox_command_iterator_has_value,
                         mbox_command_iterator_value, mbox_command_iterator_next, mbox_command_iterator_destroy,
                         [](pending_command *c) {
                             return std::string(c->kind == 1 ? "add " : "remove ") +
                                    mbox_get_name(static_cast<mbox *>(c->item));
                         });
}

const std::string kFolder = kDomain + "/public-folder";

} // namespace

// A fresh folder saves nothing; the name compared exactly; a folder whose
// quotas were opened sends its name and commits.
TEST_F(Quotas, FolderSavesOnlyWhatWaits) {
    open();
    public_folders *p = domain_public_folders_get(d, ses());
    ASSERT_NE(p, nullptr) << ::testing::PrintToString(support::error_messages());
    cleanup.push_back([p] { public_folders_destroy(p); });
    EXPECT_EQ(model->received(), "CONFIG PUBLIC-FOLDER\r\nSHOW\r\nLIST MBOXES\r\n");
    EXPECT_STREQ(public_folders_name_get(p), "Public");
    EXPECT_EQ(boxes(p), (std::vector<std::string>{"INBOX", "Sent"}));
    model->clear_log();
    EXPECT_EQ(public_folders_save(p, ses()), 0);
    ASSERT_EQ(public_folders_name_set(p, "Public"), 0);
    EXPECT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "");

    for (const char *bad : {"a\"b", "x\r\nSAVE CONFIG"})
        EXPECT_EQ(public_folders_name_set(p, bad), -1);
    EXPECT_EQ(public_folders_name_set(p, nullptr), -1);
    ASSERT_EQ(public_folders_name_set(p, "PUBLIC"), 0);
    ASSERT_EQ(public_folders_save(p, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET name \"PUBLIC\"\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kFolder).get("name"), "PUBLIC");

    model->clear_log();
    quotas *q = keep(public_folders_quotas_get(p, ses()));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(quotas_message_count_set(q, 50), 0);
    ASSERT_EQ(quotas_save(q, ses()), 0) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "CONFIG PUBLIC-FOLDER\r\nCONFIG QUOTAS\r\nSHOW\r\n" + kListBoxes +
                                     "SET messageCount 50\r\nDONE\r\nCOMMIT\r\n"
                                     "CONFIG PUBLIC-FOLDER\r\nSET name \"PUBLIC\"\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kFolder + "/quotas").get("messageCount"), "50");
    model->clear_log();
    EXPECT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "");
}

// The queue of mailbox changes with a refusal midway: the accepted command
// leaves the queue, the refused one and those after it stay, the folder
// stays modified and the next save sends exactly them.
TEST_F(Quotas, FolderQueueWithRefusalMidway) {
    open();
    model->context(kFolder + "/mboxes").set("INBOX", "");
    model->context(kFolder + "/mboxes").set("OldMail", "");
    public_folders *p = domain_public_folders_get(d, ses());
    ASSERT_NE(p, nullptr);
    cleanup.push_back([p] { public_folders_destroy(p); });
    model->clear_log();
    ASSERT_EQ(mbox_add(p, "News"), 0);
    ASSERT_EQ(mbox_add(p, "Archive"), 0);
    ASSERT_EQ(mbox_remove(p, "inbox"), 0);
    ASSERT_EQ(mbox_remove(p, "OLDMAIL"), 0);
    ASSERT_EQ(mbox_add(p, "Tmp"), 0);
    ASSERT_EQ(mbox_remove(p, "tmp"), 0);
    EXPECT_EQ(mbox_remove(p, "Drafts"), -1);
    EXPECT_EQ(boxes(p), (std::vector<std::string>{"News", "Archive"}));

    model->refuse("ADD MBOX Archive", "Mailbox quota reached", 1);
    EXPECT_EQ(public_folders_save(p, ses()), -1);
    EXPECT_EQ(model->received(), "SET name \"Public\"\r\nADD MBOX News\r\nADD MBOX Archive\r\nBACK\r\n");
    EXPECT_EQ(queued(p), (std::vector<std::string>{"add Archive", "remove INBOX", "remove OldMail", "add Tmp",
                                                   "remove Tmp"}));

    model->clear_log();
    ASSERT_EQ(public_folders_save(p, ses()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "CONFIG PUBLIC-FOLDER\r\nSET name \"Public\"\r\nADD MBOX Archive\r\n"
                                 "REMOVE MBOX \"INBOX\"\r\nREMOVE MBOX \"OldMail\"\r\nADD MBOX Tmp\r\n"
                                 "REMOVE MBOX \"Tmp\"\r\nCOMMIT\r\n");
    EXPECT_EQ(queued(p), std::vector<std::string>{});
    std::vector<std::string> stored;
    for (const auto &i : model->context(kFolder + "/mboxes").items)
        stored.push_back(i.key);
    EXPECT_EQ(stored, (std::vector<std::string>{"News", "Archive"}));
    model->clear_log();
    EXPECT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "");
}

// Additions travel unquoted: a name that is not one word is refused when it
// is added, and nothing is queued.  A refused name change keeps the queue.
TEST_F(Quotas, FolderRefusesWhatItCannotSend) {
    open();
    public_folders *p = domain_public_folders_get(d, ses());
    ASSERT_NE(p, nullptr);
    cleanup.push_back([p] { public_folders_destroy(p); });
    model->clear_log();
    for (const char *bad : {"two words", "tab\there", "quo\"te", "single'quote", "line\r\nSAVE CONFIG", ""}) {
        SCOPED_TRACE(bad);
        errors_clear();
        EXPECT_EQ(mbox_add(p, bad), -1);
        EXPECT_TRUE(support::errors_mention("Invalid argument: mbox_name"));
    }
    EXPECT_EQ(mbox_add(p, nullptr), -1);
    EXPECT_EQ(mbox_add(p, std::string(250, 'x').c_str()), -1);
    EXPECT_EQ(mbox_add(nullptr, "x"), -1);
    EXPECT_EQ(mbox_remove(p, nullptr), -1);
    EXPECT_EQ(mbox_remove(nullptr, "INBOX"), -1);
    EXPECT_EQ(queued(p), std::vector<std::string>{});
    EXPECT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "");

    ASSERT_EQ(mbox_add(p, "News"), 0);
    ASSERT_EQ(public_folders_name_set(p, "Shared"), 0);
    model->refuse("SET name", "Name taken", 1);
    EXPECT_EQ(public_folders_save(p, ses()), -1);
    EXPECT_EQ(model->received(), "SET name \"Shared\"\r\nBACK\r\n");
    EXPECT_EQ(queued(p), std::vector<std::string>{"add News"});
    model->clear_log();
    ASSERT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "CONFIG PUBLIC-FOLDER\r\nSET name \"Shared\"\r\nADD MBOX News\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kFolder).get("name"), "Shared");
}

// An account's folders: their own enter command, and refused while the
// account waits to be added (as its quotas are).
TEST_F(Quotas, AccountFolders) {
    open();
    public_folders *p = account_public_folders_get(jdoe(), ses());
    ASSERT_NE(p, nullptr) << ::testing::PrintToString(support::error_messages());
    cleanup.push_back([p] { public_folders_destroy(p); });
    ASSERT_EQ(mbox_add(p, "Team"), 0);
    model->clear_log();
    ASSERT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "SET name \"Public\"\r\nADD MBOX Team\r\nCOMMIT\r\n");
    model->clear_log();
    ASSERT_EQ(mbox_remove(p, "team"), 0);
    ASSERT_EQ(public_folders_save(p, ses()), 0);
    EXPECT_EQ(model->received(), "CONFIG PUBLIC-FOLDERS\r\nSET name \"Public\"\r\nREMOVE MBOX \"Team\"\r\nCOMMIT\r\n");
    EXPECT_FALSE(model->context(kAccount + "/public-folders/mboxes").has("Team"));

    account *fresh = domain_add_account(d, ses(), "newbie", "pw");
    ASSERT_NE(fresh, nullptr);
    cleanup.push_back([fresh] { account_destroy(fresh); });
    model->clear_log();
    errors_clear();
    EXPECT_EQ(account_public_folders_get(fresh, ses()), nullptr);
    EXPECT_EQ(account_quotas_get(fresh, ses()), nullptr);
    EXPECT_TRUE(support::errors_mention("Operation not supported on object waiting to be added"));
    EXPECT_EQ(model->received(), "");
}
