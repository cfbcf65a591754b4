// The usage limits of a domain's levels against the model: which settings
// exist at each level and version, inheritance and its round trips, the
// services row, and the getters of the four owners; the exact bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake/model_account.h"
#include "fake/model_classes.h"
#include "fake/model_domain.h"
#include "fake/model_limits.h"
#include "fake/model_maillist.h"
#include "limits_rec_impl.h"
#include "model_session_support.h"
#include "tavrix/limits.h"

namespace {

using support::Node;

const Node kDomainNode{CONTEXT_DOMAIN, "UPDATE DOMAIN NAME 'example.com'\r\n", "COMMIT\r\n"};
const Node kLimitsNode{CONTEXT_LIMITS, "CONFIG LIMITS\r\n", "DONE\r\n"};
const Node kDefaultsNode{CONTEXT_LIMITS, "CONFIG accountDefaultLimits\r\n", "DONE\r\n"};
const Node kAccountNode{CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME jdoe\r\n", "COMMIT\r\n"};
const Node kClassNode{CONTEXT_ACCOUNT_CLASS, "UPDATE accountclass name gold\r\n", "COMMIT\r\n"};
const std::string kAccountLimits = "domain:example.com/account:jdoe/limits";
// Back into an account's limits from the domain, where its COMMIT left the CLI.
const std::string kReenter = "UPDATE ACCOUNT NAME jdoe\r\nCONFIG LIMITS\r\n";

// Loads the limits below the given nodes (domain first).
limits *load(session *s, const std::vector<Node> &nodes) {
    return limits_load(s, support::chain(nodes).release());
}

// The 1-based rows of the table that the record does not have.
std::set<int> disabled_rows(limits *l) {
    std::set<int> out;
    for (int i = 0; i < LIMITS_F_COUNT; i++)
        if (field_is_uninited(&l->fields[i]))
            out.insert(i + 1);
    return out;
}

std::set<int> rows(std::initializer_list<std::pair<int, int>> ranges) {
    std::set<int> out;
    for (auto r : ranges)
        for (int i = r.first; i <= r.second; i++)
            out.insert(i);
    return out;
}

struct Limits {
    limits *l = nullptr;
    ~Limits() { limits_destroy(l); }
};

} // namespace

// Which rows a level has on which server, and whether they inherit; the
// level is the kind of the owner's context, whatever names its command
// carries (a list called "account", a password "account").
TEST(Limits, RowsPerLevelAndVersion) {
    const std::set<int> account_rows = rows({{2, 18}, {41, 42}});
    const std::set<int> account5_rows = rows({{44, 48}, {51, 52}, {55, 55}});
    struct Case {
        const char *name;
        const char *version;
        Node owner; // the domain itself for its defaults
        const char *path;
        std::set<int> disabled;
        bool inherits;
    } cases[] = {
        {"account v5", "5.1.0 build 1", kAccountNode, "account:jdoe/limits", {1, 40, 43, 49, 50}, true},
        {"account v4", "4.9.0 build 1", kAccountNode, "account:jdoe/limits",
         rows({{1, 1}, {43, 52}, {55, 55}}), false},
        {"account v6", "6.0.0 build 1", kAccountNode, "account:jdoe/limits", {1, 40, 43}, true},
        {"class v5", "5.1.0 build 1", kClassNode, "accountclass:gold/limits", {1, 43, 49, 50}, true},
        {"defaults v5", "5.1.0 build 1", kDomainNode, "accountdefaultlimits", {1, 43, 49, 50}, false},
        {"list v5", "5.1.0 build 1", Node{CONTEXT_DOMAIN_OBJECT, "UPDATE LIST NAME account\r\n", "COMMIT\r\n"},
         "list:account/limits", {}, false},
        {"list being added v6", "6.0.0 build 1",
         Node{CONTEXT_DOMAIN_OBJECT, "ADD LIST NAME news passwd account adminEmail a@example.com\r\n", "COMMIT\r\n"},
         "list:news/limits", {}, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner.kind == CONTEXT_DOMAIN_OBJECT) {
            c.disabled = account_rows;
            c.disabled.insert(account5_rows.begin(), account5_rows.end());
            if (std::string(c.version) < "6")
                c.disabled.insert({49, 50});
        }
        support::ModelSession m(c.version, {fake::install_limits});
        errors_clear();
        std::vector<Node> nodes{kDomainNode};
        if (c.owner.kind != CONTEXT_DOMAIN)
            nodes.push_back(c.owner);
        nodes.push_back(c.owner.kind == CONTEXT_DOMAIN ? kDefaultsNode : kLimitsNode);
        const size_t at = m.mark();
        Limits r{load(m.s.get(), nodes)};
        ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
        std::string entered;
        for (const Node &n : nodes)
            entered += n.in;
        EXPECT_EQ(m.since(at), entered + "SHOW\r\n");
        EXPECT_EQ(disabled_rows(r.l), c.disabled);
        EXPECT_TRUE(m.model.has_context(std::string("domain:example.com/") + c.path));
        EXPECT_EQ(limits_sent_messages_count_get(r.l), 0);
        EXPECT_EQ(limits_sent_messages_count_is_inherited(r.l), c.inherits ? 1 : -1);
        EXPECT_EQ(limits_pop3_connection_count_get(r.l), 5);
        EXPECT_STREQ(limits_active_sync_options_get(r.l), "mail calendar");
        EXPECT_EQ(limits_services_is_inherited(r.l), c.inherits ? 1 : -1);
        EXPECT_EQ(limits_services_get(r.l) != nullptr, c.disabled.count(55) == 0);
        if (!c.inherits) {
            // Nothing inherits here: the inherit functions send nothing.
            const size_t before = m.mark();
            EXPECT_EQ(limits_sent_messages_count_inherit(r.l, m.s.get()), -1);
            EXPECT_EQ(m.since(before), "");
        }
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    }
}

// A key of a setting the level does not have fails the load; a key the
// table does not know is skipped.
TEST(Limits, ShownKeysOfOtherLevelsFailTheLoad) {
    const Node list_node{CONTEXT_DOMAIN_OBJECT, "UPDATE LIST NAME news\r\n", "COMMIT\r\n"};
    struct Case {
        const char *extra;
        bool loads;
        Node owner;
    } cases[] = {
        {"maillistUserCount = 10\r\n", false, kAccountNode},
        {"someFutureSetting = 10\r\n", true, kAccountNode},
        {"availableServices = (pop3)\r\n", true, kAccountNode},
        // A list has no services row, yet the set it shows is kept.
        {"maillistUserCount = 10\r\n", true, list_node},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        support::ModelSession m("5.1.0 build 1", {});
        m.model.on("SHOW", [&c](fake::Request &r) {
            return "general parameters for the limits context:\r\nsentMessagesCount = 3 [inherited]\r\n" +
                   std::string(c.extra) + "services = (pop3 imap)\r\n" + r.ok();
        });
        errors_clear();
        Limits r{load(m.s.get(), {kDomainNode, c.owner, kLimitsNode})};
        EXPECT_EQ(r.l != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_TRUE(support::errors_mention("Field 'maillistUserCount' is disabled for the current object"));
            continue;
        }
        EXPECT_EQ(limits_sent_messages_count_get(r.l), 3);
        EXPECT_EQ(limits_sent_messages_count_is_inherited(r.l), c.owner.kind == CONTEXT_ACCOUNT ? 1 : -1);
        EXPECT_EQ(limits_services_is_inherited(r.l), c.owner.kind == CONTEXT_ACCOUNT ? 0 : -1);
        EXPECT_EQ(services_pop3_is_enable(limits_services_get(r.l)), 1);
    }
}

// Setting an inherited value makes it explicit, also when it equals the
// inherited one, and the save tells the server; the organizer switch is
// sent under its SET key; _inherit resets one setting at once and reads it
// back, and a refused RESET stays in the context with nothing marked.
TEST(Limits, SetAndInheritRoundTrips) {
    support::ModelSession m("5.1.0 build 1", {fake::install_limits});
    m.model.strict_keys = true;
    Limits r{load(m.s.get(), {kDomainNode, kAccountNode, kLimitsNode})};
    ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(limits_sent_messages_count_is_inherited(r.l), 1);

    ASSERT_EQ(limits_sent_messages_count_set(r.l, 0), 0); // the value it inherits
    EXPECT_EQ(limits_sent_messages_count_is_inherited(r.l), 0);
    ASSERT_EQ(limits_enable_personal_organizer_set(r.l, 0), 0);
    ASSERT_EQ(limits_maximum_password_length_set(r.l, 40), 0);
    ASSERT_EQ(limits_welcome_message_body_set(r.l, "Hello,\r\n.\r\nwelcome"), 0);
    EXPECT_EQ(limits_welcome_message_subject_set(r.l, "say \"hi\""), -1) << "its SET could not carry it";
    size_t at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), "ESET welcomeMessageBody\r\nHello,\r\n..\r\nwelcome\r\n.\r\n"
                           "SET sentMessagesCount 0\r\nSET enablePersonalOrganizer no\r\n"
                           "SET maximumPasswordLength 40\r\nDONE\r\nCOMMIT\r\n");
    fake::Settings &stored = m.model.context(kAccountLimits);
    EXPECT_FALSE(stored.find("sentMessagesCount")->inherited);
    EXPECT_EQ(stored.get("enableWebPersonalOrganizer"), "no");
    EXPECT_EQ(stored.get("maximumPasswordLength"), "40");
    EXPECT_STREQ(limits_welcome_message_subject_get(r.l), "Welcome");
    EXPECT_EQ(m.model.stack(), std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'"});

    // Back to the inherited value: RESET, SHOW ATTR, then both leave commands.
    ASSERT_EQ(limits_maximum_password_length_set(r.l, 50), 0);
    at = m.mark();
    ASSERT_EQ(limits_maximum_password_length_inherit(r.l, m.s.get()), 0)
        << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), kReenter +
                           "RESET maximumPasswordLength\r\nSHOW ATTR maximumPasswordLength\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(limits_maximum_password_length_get(r.l), 32);
    EXPECT_EQ(limits_maximum_password_length_is_inherited(r.l), 1);
    EXPECT_EQ(stored.get("maximumPasswordLength"), "32");
    EXPECT_TRUE(stored.find("maximumPasswordLength")->inherited);
    at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0);
    EXPECT_EQ(m.since(at), kReenter +
                           "DONE\r\nCOMMIT\r\n")
        << "the setting it inherits again is not marked changed";

    // A refused RESET: -1, the server's text, the CLI left in the limits
    // context, the setting as it was.
    ASSERT_EQ(limits_welcome_message_subject_set(r.l, "Hello"), 0);
    m.model.refuse("RESET", "Not now", 1);
    at = m.mark();
    EXPECT_EQ(limits_welcome_message_subject_inherit(r.l, m.s.get()), -1);
    EXPECT_EQ(m.since(at), kReenter +
                           "RESET welcomeMessageSubject\r\n");
    EXPECT_STREQ(session_lastErr(m.s.get()), "Not now");
    EXPECT_EQ(m.model.stack(), (std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'",
                                                         "UPDATE ACCOUNT NAME jdoe", "CONFIG LIMITS"}));
    EXPECT_STREQ(limits_welcome_message_subject_get(r.l), "Hello");
    EXPECT_EQ(limits_welcome_message_subject_is_inherited(r.l), 0);

    // A setting this account does not have is not reset on the server.
    errors_clear();
    at = m.mark();
    EXPECT_EQ(limits_temporary_aliases_count_inherit(r.l, m.s.get()), -1);
    EXPECT_EQ(limits_temporary_aliases_count_is_inherited(r.l), -1);
    EXPECT_EQ(m.since(at), "");
    EXPECT_TRUE(support::errors_mention("Field 'temporaryAliasesCount' is disabled for the current object"));

    // Read again: the switch saved under its SET key is there.
    Limits again{load(m.s.get(), {kDomainNode, kAccountNode, kLimitsNode})};
    ASSERT_NE(again.l, nullptr);
    EXPECT_EQ(limits_enable_personal_organizer_get(again.l), 0);
    EXPECT_EQ(limits_enable_personal_organizer_is_inherited(again.l), 0);
    EXPECT_STREQ(limits_welcome_message_body_get(again.l), "Hello,\r\n.\r\nwelcome");
}

// A save whose commit was refused leaves its SETs staged in the account's
// context.  An inherit then leaves that context with BACK first, so that
// its DONE and COMMIT apply the reset alone; the changed setting keeps its
// mark, and the next save sends it again.
TEST(Limits, InheritCommitsNoSetAFailedSaveLeftStaged) {
    support::ModelSession m("5.1.0 build 1", {fake::install_limits});
    Limits r{load(m.s.get(), {kDomainNode, kAccountNode, kLimitsNode})};
    ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(limits_maximum_password_length_set(r.l, 40), 0);
    ASSERT_EQ(limits_welcome_message_subject_set(r.l, "Hello"), 0);
    m.model.refuse("COMMIT", "Busy", 1);
    size_t at = m.mark();
    EXPECT_EQ(limits_save(r.l, m.s.get()), -1);
    EXPECT_EQ(m.since(at), "SET welcomeMessageSubject \"Hello\"\r\nSET maximumPasswordLength 40\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(m.model.stack(),
              (std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'", "UPDATE ACCOUNT NAME jdoe"}));

    at = m.mark();
    ASSERT_EQ(limits_welcome_message_subject_inherit(r.l, m.s.get()), 0)
        << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), "BACK\r\n" + kReenter +
                           "RESET welcomeMessageSubject\r\nSHOW ATTR welcomeMessageSubject\r\nDONE\r\nCOMMIT\r\n");
    fake::Settings &stored = m.model.context(kAccountLimits);
    EXPECT_EQ(stored.get("maximumPasswordLength"), "32");
    EXPECT_TRUE(stored.find("maximumPasswordLength")->inherited);
    EXPECT_EQ(limits_welcome_message_subject_is_inherited(r.l), 1);

    at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), kReenter + "SET maximumPasswordLength 40\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(stored.get("maximumPasswordLength"), "40");
}

// The over-quota threshold's setter leaves the inherited mark alone, and so
// the record says inherited while the save sends the new value.
TEST(Limits, OverQuotaThresholdKeepsItsInheritedMark) {
    support::ModelSession m("5.1.0 build 1", {fake::install_limits});
    Limits r{load(m.s.get(), {kDomainNode, kClassNode, kLimitsNode})};
    ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
    ASSERT_TRUE(field_is_inherited(&r.l->fields[LIMITS_F_OVER_QUOTA_THRESHOLD]));
    ASSERT_EQ(limits_over_quota_threshold_set(r.l, 80), 0);
    EXPECT_TRUE(field_is_inherited(&r.l->fields[LIMITS_F_OVER_QUOTA_THRESHOLD]));
    const size_t at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0);
    EXPECT_EQ(m.since(at), "SET overQuotaThreshold 80\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(m.model.context("domain:example.com/accountclass:gold/limits").get("overQuotaThreshold"), "80");
}

// The services row: the set a script holds stays the record's through an
// _inherit, which reads the switches into it and keeps the switches a
// domain's levels never use out of reach.
TEST(Limits, ServicesInheritKeepsTheHeldSet) {
    support::ModelSession m("5.1.0 build 1", {fake::install_limits});
    Limits r{load(m.s.get(), {kDomainNode, kAccountNode, kLimitsNode})};
    ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
    services *held = limits_services_get(r.l);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(services_imap_is_enable(held), 1);
    ASSERT_EQ(services_imap_set_enable(held, 0), 0);
    services_cli_set_enable(held, 1); // not a domain's: never sent
    size_t at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), "SET services (smtpIncoming smtpOutgoing pop3 webmail)\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_FALSE(m.model.context(kAccountLimits).find("services")->inherited);

    at = m.mark();
    ASSERT_EQ(limits_services_inherit(r.l, m.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(m.since(at), kReenter +
                           "RESET services\r\nSHOW ATTR services\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(limits_services_get(r.l), held);
    EXPECT_EQ(services_imap_is_enable(held), 1);
    EXPECT_EQ(limits_services_is_inherited(r.l), 1);
    services_cli_set_enable(held, 1);
    services_destroy(held); // lent: refused
    at = m.mark();
    ASSERT_EQ(limits_save(r.l, m.s.get()), 0);
    EXPECT_EQ(m.since(at), kReenter +
                           "DONE\r\nCOMMIT\r\n");
}

// A server that shows no services row: there is no switch to send, and the
// other changes are saved.
TEST(Limits, MissingServicesRowSavesTheRest) {
    support::ModelSession m("5.1.0 build 1", {});
    m.model.on("SHOW", [](fake::Request &r) {
        return "general parameters for the limits context:\r\nsentMessagesCount = 3\r\n" + r.ok();
    });
    Limits r{load(m.s.get(), {kDomainNode, kAccountNode, kLimitsNode})};
    ASSERT_NE(r.l, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(limits_services_get(r.l), nullptr);
    ASSERT_EQ(limits_sent_messages_count_set(r.l, 4), 0);
    const size_t at = m.mark();
    EXPECT_EQ(limits_save(r.l, m.s.get()), 0);
    EXPECT_EQ(m.since(at), "SET sentMessagesCount 4\r\nDONE\r\nCOMMIT\r\n");
}

// The four getters: the owner's chain and one limits node; the defaults
// only from version 5, an account or class waiting to be added refused, a
// list waiting to be added served.
TEST(Limits, GettersOfTheFourOwners) {
    for (const char *version : {"4.2.0 build 1", "5.1.0 build 1"}) {
        SCOPED_TRACE(version);
        support::ModelSession m(version, {fake::install_domain, fake::install_account, fake::install_maillist,
                                          fake::install_classes, fake::install_limits});
        m.model.context("domain:example.com/account:jdoe").set("name", "jdoe");
        domain *d = session_update_domain(m.s.get(), "example.com");
        ASSERT_NE(d, nullptr);
        const bool v5 = version[0] == '5';

        size_t at = m.mark();
        Limits defaults{account_default_limits_get(d, m.s.get())};
        EXPECT_EQ(defaults.l != nullptr, v5);
        EXPECT_EQ(m.since(at), v5 ? "CONFIG accountDefaultLimits\r\nSHOW\r\n" : "");

        account *a = domain_update_account(d, m.s.get(), "jdoe");
        ASSERT_NE(a, nullptr);
        at = m.mark();
        Limits of_account{account_limits_get(a, m.s.get())};
        ASSERT_NE(of_account.l, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(m.since(at).substr(m.since(at).size() - 21), "CONFIG LIMITS\r\nSHOW\r\n");
        EXPECT_EQ(limits_pass_history_size_is_inherited(of_account.l), v5 ? 1 : -1);

        account *added = domain_add_account(d, m.s.get(), "newbie", "pw");
        ASSERT_NE(added, nullptr);
        errors_clear();
        at = m.mark();
        EXPECT_EQ(account_limits_get(added, m.s.get()), nullptr);
        EXPECT_EQ(m.since(at), "");
        EXPECT_TRUE(support::errors_mention("Operation not supported on object waiting to be added"));

        maillist *l = domain_add_maillist(d, m.s.get(), "news", "pw", "a@example.com");
        ASSERT_NE(l, nullptr);
        Limits of_list{maillist_limits_get(l, m.s.get())};
        ASSERT_NE(of_list.l, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(limits_maillist_user_count_get(of_list.l), 1000);

        if (v5) {
            account_classes *classes = account_classes_get(d, m.s.get(), nullptr);
            ASSERT_NE(classes, nullptr);
            account_class *gold = account_classes_account_class_get_by_name(classes, "gold");
            Limits of_class{account_class_limits_get(gold, m.s.get())};
            ASSERT_NE(of_class.l, nullptr) << ::testing::PrintToString(support::error_messages());
            EXPECT_EQ(limits_over_quota_threshold_get(of_class.l), 95);
            account_classes_destroy(classes);
        }
        errors_clear();
        EXPECT_EQ(account_class_limits_get(nullptr, m.s.get()), nullptr);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: account_class"});
        maillist_destroy(l);
        account_destroy(added);
        account_destroy(a);
        domain_destroy(d);
    }
}
