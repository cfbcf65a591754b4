// The domain record against scripted conversations: what a load reads, the
// exact commands of a save (settings, alias changes, leave command), what a
// failed save keeps, and the alias list with its iterators.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/domain_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/domain.h"
#include "tavrix/services.h"

using support::Session;

namespace {

// Ends the replies given inside the domain's context. Replies to COMMIT and BACK are scripted
// without it, because those commands leave the context.
const std::string kPrompt = "<domain#> ";
// The name travels between single quotes, which is why a name holding one is refused before it is
// sent.
const std::string kEnter = "UPDATE DOMAIN NAME 'example.com'\r\n";

// The title names example.com whatever the settings say. The test that loads other.org uses it
// too, so a load must not depend on the domain in the title.
std::string show(const std::string &lines) {
    return "general parameters for the domain: example.com:\r\n" + lines + fake::ok(kPrompt);
}

// Names are sent bare, one to a line. No names gives the title and the ok line, which is an empty
// list; a quoted name would make the load fail.
std::string aliases(const std::vector<std::string> &names) {
    std::string out = "The list of aliases for this domain:\r\n";
    for (const std::string &n : names)
        out += n + "\r\n";
    return out + fake::ok(kPrompt);
}

// One reply with the forms a load must accept: keys and booleans in any case, quoted and bare
// values, the empty string, a key without a value, a list in parentheses, and a status line that
// is no "key = value" pair.
const std::string kShow = show("  name = \"example.com\"\r\n"
                               "  assignedIP = \"10.1.2.3\"\r\n"
                               "  services = (pop3 imap webmail cli)\r\n"
                               "  showWebmailLogin = yes\r\n"
                               "  publishRcptContacts = NO\r\n"
                               "  CREATEUSERSFROMLDAP = Yes\r\n"
                               "  sharedFoldersNamespace = \"Shared Folders\"\r\n"
                               "  enableLDAPSync = no\r\n"
                               "  ldapSyncConnectorName = \"\"\r\n"
                               "  enableAppender = yes\r\n"
                               "  appenderText = \"-- sent by us\"\r\n"
                               "  catchAllAccountName = \"postmaster\"\r\n"
                               "  Catch-All Account Status: Disabled\r\n"
                               "  catchAllFolderName =\r\n"
                               "  catchAllType = none\r\n"
                               "  quotaLimitNotificationInterval = \"1d\"\r\n"
                               "  quotaLimitNotificationMessageSubject = \"Quota \\\"low\\\"\"\r\n"
                               "  quotaLimitNotificationMessageBody = \"Please clean up\"\r\n"
                               "  customerReference = \"C-42\"\r\n"
                               "  defaultTimeZone = \"Europe/Paris\"\r\n"
                               "  defaultLanguage = \"en\"\r\n"
                               "  disposableMetadataQuotaThreshold = 85\r\n"
                               "  enableGravatar = yes\r\n"
                               "  brandingName = \"Example\"\r\n");

const std::string kAliases = aliases({"alias1.com", "alias2.com"});

// A script that logs in and loads example.com with the given replies.
fake::Script load_script(const std::string &show_reply = kShow, const std::string &alias_reply = kAliases,
                         const std::string &version = "7.4.1 build 1234") {
    // An empty alias reply means that LIST aliases is not expected at all. That fits a load that
    // ends at SHOW, whether it fails there or is refused for lack of permission.
    fake::Script s;
    s.login("admin", "secret", version).expect(kEnter).send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show_reply);
    if (!alias_reply.empty())
        s.expect("LIST aliases\r\n").send(alias_reply);
    return s;
}

using Conversation = support::Conversation;

// Frees the record when the test ends, also after a failed assertion. A null is fine. Declared
// after the Conversation, it is destroyed before the session.
struct Domain {
    domain *d = nullptr;
    ~Domain() { domain_destroy(d); }
};

// Copies each name, so the result can be compared after the list has changed.
std::vector<std::string> alias_names(domain *d) {
    std::vector<std::string> out;
    domain_alias_iterator *it = domain_alias_iterator_begin(d);
    for (; domain_alias_iterator_has_value(it); domain_alias_iterator_next(it))
        out.push_back(domain_alias_value(it));
    domain_alias_iterator_destroy(it);
    return out;
}

// The queued alias changes as "+name" / "-name".
std::vector<std::string> queued(domain *d) {
    // The queue hands out its items as untyped pointers; the last argument casts them back to read
    // the name from the internal structure.
    return support::queued_marks(d, domain_alias_command_iterator_begin, domain_alias_command_iterator_has_value,
                                 domain_alias_command_iterator_value, domain_alias_command_iterator_next,
                                 domain_alias_command_iterator_destroy,
                                 [](void *item) { return static_cast<domain_alias *>(item)->name; });
}

// Looks into the record's own field table. The index is one of the DOMAIN_F_ values and must be
// below DOMAIN_F_COUNT.
bool dirty(domain *d, int index) { return field_is_dirty(&d->fields[index]) != 0; }

} // namespace

TEST(Domain, LoadReadsEverySettingAndTheAliases) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr) << ::testing::PrintToString(support::error_messages());

    // ldapSyncConnectorName is shown as "" and reads as an empty string, while catchAllFolderName
    // has nothing after the equals sign and reads as null. The subject keeps the backslashes of
    // the reply: escapes are not resolved here.
    struct Str {
        const char *(*get)(domain *);
        const char *want;
    } strings[] = {
        {domain_name_get, "example.com"},
        {domain_assigned_ip_get, "10.1.2.3"},
        {domain_shared_folders_namespace_get, "Shared Folders"},
        {domain_ldap_sync_connector_name_get, ""},
        {domain_appender_text_get, "-- sent by us"},
        {domain_catch_all_account_get, "postmaster"},
        {domain_catch_all_folder_get, nullptr}, // shown without a value
        {domain_catch_all_type_get, "none"},    // unquoted values are plain values here
        {domain_quota_notification_interval_get, "1d"},
        {domain_quota_notification_message_subject_get, "Quota \\\"low\\\""},
        {domain_quota_notification_message_body_get, "Please clean up"},
        {domain_customer_reference_get, "C-42"},
        {domain_default_time_zone_get, "Europe/Paris"},
        {domain_default_language_get, "en"},
        {domain_branding_name_get, "Example"},
    };
    for (const Str &k : strings) {
        // EXPECT_STREQ shows the text when it fails; the null case is compared as a pointer.
        if (k.want)
            EXPECT_STREQ(k.get(r.d), k.want);
        else
            EXPECT_EQ(k.get(r.d), nullptr);
    }
    // The replies "yes", "NO" and "Yes" all appear among these, so the expected 1 and 0 also prove
    // that case does not matter.
    struct Int {
        int (*get)(domain *);
        int want;
    } ints[] = {
        {domain_show_webmail_login_get, 1}, {domain_publish_rcpt_contacts_get, 0},
        {domain_create_users_from_ldap_get, 1}, {domain_enable_ldap_sync_get, 0},
        {domain_appender_enabled_get, 1}, {domain_disposable_metadata_quota_threshold_get, 85},
        {domain_enable_gravatar_get, 1},
    };
    for (const Int &k : ints)
        EXPECT_EQ(k.get(r.d), k.want);

    // The set holds what the server showed; switches a domain has no use for
    // are not applicable, even when the server named them.
    services *set = domain_services_get(r.d);
    // Three answers are told apart below: 1 for pop3, which the server listed, 0 for incoming
    // smtp, which it left out, and -1 for cli, which was listed but does not apply to a domain.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(services_pop3_is_enable(set), 1);
    EXPECT_EQ(services_smtp_incoming_is_enable(set), 0);
    EXPECT_EQ(services_cli_is_enable(set), -1);
    EXPECT_EQ(services_webadmin_set_enable(set, 1), -1);

    EXPECT_EQ(alias_names(r.d), (std::vector<std::string>{"alias1.com", "alias2.com"}));
    // A load fills the fields and the alias list without marking them. Otherwise the first save
    // would send every loaded value back.
    EXPECT_TRUE(queued(r.d).empty());
    for (int i = 0; i < DOMAIN_F_COUNT; i++)
        EXPECT_FALSE(dirty(r.d, i)) << i;
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\n");
}

TEST(Domain, LoadFailuresFreeTheRecordAndSayWhy) {
    // Each reply stops the load at a different place. A failure must give null, leave the reason
    // among the errors and free what was built so far.
    struct Case {
        const char *name;
        // The lower-case "permission denied" among these fails the load, while a refusal that
        // begins with "Permission denied" gives an empty but usable record, as a later test shows.
        std::string show_reply;
        // The two cases with an alias reply have a good SHOW: a record whose settings were all
        // read is still given up when its aliases cannot be.
        std::string alias_reply; // empty: LIST aliases is not sent
        // sharedFoldersNamespace loads from the default 7.4.1 server but stops the load at 5.0.1,
        // so the same key can be right or wrong depending on the version given at login.
        std::string version;
        const char *message; // empty: no entry is looked for
    } cases[] = {
        {"unknown key", show("  name = \"example.com\"\r\n  colour = blue\r\n"), "", "7.4.1",
         "Invalid response: colour"},
        {"inheritance mark", show("  catchAllType = \"none\" [inherited]\r\n"), "", "7.4.1",
         "Invalid response: [inherited]"},
        {"refused without the capital word", fake::err("permission denied", kPrompt), "", "7.4.1",
         "permission denied"},
        {"setting of a newer server", show("  sharedFoldersNamespace = \"x\"\r\n"), "", "5.0.1",
         "Field 'sharedFoldersNamespace' is disabled"},
        {"boolean without a value", show("  enableGravatar =\r\n"), "", "7.4.1", "Invalid argument: value"},
        {"integer without a value", show("  disposableMetadataQuotaThreshold =\r\n"), "", "7.4.1",
         "Invalid argument: value"},
        {"services without a value", show("  services =\r\n"), "", "7.4.1", ""},
        {"no title", "name = \"x\"\r\n" + fake::ok(kPrompt), "", "7.4.1", "Invalid response: n"},
        {"aliases refused", kShow, fake::err("Internal failure", kPrompt), "7.4.1",
         "Internal failure"},
        {"aliases garbled", kShow, "The list of aliases for this domain:\r\n\"quoted\"\r\n" + fake::ok(kPrompt),
         "7.4.1", "Invalid response: \""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c(load_script(k.show_reply, k.alias_reply, k.version));
        ASSERT_TRUE(c.s);
        // Counted after the login, so what the session itself holds is in both numbers and only a
        // record left behind by the load would change it.
        int alive = tvx_record_count();
        errors_clear();
        EXPECT_EQ(session_update_domain(c.s.get(), "example.com"), nullptr);
        // An empty message skips the search: the services case checks only the null result and the
        // record count.
        if (*k.message) {
            EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
        }
        EXPECT_EQ(tvx_record_count(), alive); // the record and its aliases are gone
    }
}

TEST(Domain, SilentOrUnknownDomainGivesNull) {
    {
        // The reply breaks off after one setting and never gets its ok line, so the load must give
        // up waiting and must not return the part it has read.
        fake::Script s;
        s.login().expect(kEnter).send(fake::ok(kPrompt)).expect("SHOW\r\n")
            .send("general parameters for the domain: example.com:\r\n  name = \"example.com\"\r\n");
        Conversation c(s, {}, 200);
        ASSERT_TRUE(c.s);
        errors_clear();
        EXPECT_EQ(session_update_domain(c.s.get(), "example.com"), nullptr);
        EXPECT_TRUE(support::errors_mention("Invalid/incomplete response received from server"))
            << ::testing::PrintToString(support::error_messages());
    }
    {
        // The refusal comes without the domain's prompt, since the context was never entered.
        fake::Script s;
        s.login().expect(kEnter).send(fake::err("Domain does not exist"));
        Conversation c(s);
        ASSERT_TRUE(c.s);
        EXPECT_EQ(session_update_domain(c.s.get(), "example.com"), nullptr);
        EXPECT_EQ(c.sent_after_login(), kEnter); // no SHOW outside the domain's context
    }
}

TEST(Domain, EntryPointRefusesMissingAndUnsafeArguments) {
    fake::Script s;
    // The script holds the login and nothing more, because no call in this test may reach the
    // server.
    s.login();
    Conversation c(s);
    ASSERT_TRUE(c.s);
    // Both arguments are checked before returning, so two nulls leave two entries, session first.
    // A quote would end the name inside the command early, and a line break would start a second
    // command.
    struct Case {
        session *sess;
        const char *name;
        std::vector<std::string> entries;
    } cases[] = {
        {nullptr, "example.com", {"Invalid argument: session"}},
        {c.s.get(), nullptr, {"Invalid argument: name"}},
        {nullptr, nullptr, {"Invalid argument: session", "Invalid argument: name"}},
        {c.s.get(), "a'b", {"Invalid argument: name"}},
        {c.s.get(), "a\r\nSAVE CONFIG", {"Invalid argument: name"}},
    };
    for (const Case &k : cases) {
        errors_clear();
        EXPECT_EQ(session_update_domain(k.sess, k.name), nullptr);
        // The whole list is compared, so an extra entry fails as well as a missing one.
        EXPECT_EQ(support::error_messages(), k.entries);
    }
    // The inner load tolerates nulls too, although the entry point already refuses them.
    EXPECT_EQ(domain_load(nullptr, nullptr), nullptr);
    EXPECT_EQ(c.sent_after_login(), "");
}

TEST(Domain, PermissionRefusalStillGivesAUsableRecord) {
    fake::Script s = load_script(fake::err("Permission denied for this domain", kPrompt), "");
    // The context stays open after the refused SHOW, so the ADD follows directly, without entering
    // the domain again.
    s.expect("ADD alias new.org\r\n").send(fake::ok(kPrompt)).expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    // With no settings read, strings are null, integers are 0 and there is no service set. A
    // caller cannot tell this 0 from a loaded "no".
    EXPECT_EQ(domain_name_get(r.d), nullptr);
    EXPECT_EQ(domain_enable_gravatar_get(r.d), 0);
    EXPECT_EQ(domain_services_get(r.d), nullptr);
    EXPECT_TRUE(alias_names(r.d).empty());
    // Changes can still be queued on such a record, which is what makes it worth returning.
    EXPECT_EQ(domain_alias_add(r.d, "new.org"), 0);
    // Nothing to send for the settings, not even the unknown switch set.
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nADD alias new.org\r\nCOMMIT\r\n");
}

TEST(Domain, SaveSendsSettingsInTableOrderThenAliasesThenCommits) {
    // The expected commands follow the order of the field table. The setters further down are
    // called in nearly the reverse order, to prove that the order of the calls does not count.
    fake::Script s = load_script();
    for (const char *cmd : {"SET assignedIP \"10.9.9.9\"\r\n", "SET services (pop3 imap)\r\n",
                            "SET enableLDAPSync yes\r\n"})
        s.expect(cmd).send(fake::ok(kPrompt));
    // Text that may span lines goes through ESET: the server asks for more, then gets the text and
    // a line with a single dot as its end. A dot alone on a line of the text is therefore doubled,
    // or the server would take it for the end.
    s.expect("ESET appenderText\r\n").send(fake::continuation())
        .expect("line one\r\n..\r\n..\r\nlast\r\n.\r\n").send(fake::ok(kPrompt));
    // The alias commands come after the last setting and keep the order in which the changes were
    // made.
    for (const char *cmd : {"SET catchAllAccountName \"\"\r\n", "SET defaultLanguage \"fr\"\r\n",
                            "SET disposableMetadataQuotaThreshold 50\r\n", "SET brandingName \"Brand\"\r\n",
                            "ADD alias new.org\r\n", "REMOVE alias alias1.com\r\n", "ADD alias other.org\r\n",
                            "REMOVE alias other.org\r\n"})
        s.expect(cmd).send(fake::ok(kPrompt));
    // COMMIT is answered without the domain's prompt: it leaves the context, so the second save
    // has to enter again.
    s.expect("COMMIT\r\n").send(fake::ok())
        // Nothing changed: the context is entered again and committed.
        .expect(kEnter).send(fake::ok(kPrompt)).expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    // Set in another order than the table's; equal values mark nothing.
    EXPECT_EQ(domain_branding_name_set(r.d, "Brand"), 0);
    EXPECT_EQ(domain_disposable_metadata_quota_threshold_set(r.d, 50), 0);
    EXPECT_EQ(domain_default_language_set(r.d, "fr"), 0);
    EXPECT_EQ(domain_catch_all_account_set(r.d, nullptr), 0); // cleared: sent as the empty value
    // Four lines, two of them a lone dot. On the wire each lone dot becomes two and the closing
    // dot follows "last".
    EXPECT_EQ(domain_appender_text_set(r.d, "line one\r\n.\r\n.\r\nlast"), 0);
    EXPECT_EQ(domain_enable_ldap_sync_set(r.d, 7), 0); // any non-zero value is "yes"
    // The server listed pop3, imap, webmail and cli. Turning webmail off sends (pop3 imap): cli is
    // left out as well, because it does not apply to a domain.
    EXPECT_EQ(services_webmail_set_enable(domain_services_get(r.d), 0), 0);
    EXPECT_EQ(domain_assigned_ip_set(r.d, "10.9.9.9"), 0);
    // The same value as the loaded one, like the boolean set next. Neither may appear among the
    // commands.
    EXPECT_EQ(domain_default_time_zone_set(r.d, "Europe/Paris"), 0);
    EXPECT_EQ(domain_publish_rcpt_contacts_set(r.d, 0), 0);
    EXPECT_FALSE(dirty(r.d, DOMAIN_F_DEFAULT_TIME_ZONE));
    EXPECT_EQ(domain_alias_add(r.d, "new.org"), 0);
    // Found without regard to case, but the queue and the command carry the listed spelling,
    // alias1.com.
    EXPECT_EQ(domain_alias_remove_by_name(r.d, "ALIAS1.com"), 0);
    // Adding and then removing the same name does not cancel out. Both changes are queued and both
    // are sent, although the alias list ends as it began for this name.
    EXPECT_EQ(domain_alias_add(r.d, "other.org"), 0);
    EXPECT_EQ(domain_alias_remove_by_name(r.d, "other.org"), 0);
    // The list shows the changes at once, before any save. A removed alias leaves it and a new one
    // goes to the end.
    EXPECT_EQ(alias_names(r.d), (std::vector<std::string>{"alias2.com", "new.org"}));
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"+new.org", "-alias1.com", "+other.org", "-other.org"}));

    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    // After an accepted COMMIT nothing is pending, neither settings nor aliases.
    EXPECT_TRUE(queued(r.d).empty());
    for (int i = 0; i < DOMAIN_F_COUNT; i++)
        EXPECT_FALSE(dirty(r.d, i)) << i;
    // The record keeps the number it was given; only the command turns it into "yes".
    EXPECT_EQ(domain_enable_ldap_sync_get(r.d), 7);
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    // An empty failure means that the server saw the conversation it was scripted for. The text
    // comparison after it pins the exact bytes.
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET assignedIP \"10.9.9.9\"\r\nSET services (pop3 imap)\r\n"
                                 "SET enableLDAPSync yes\r\nESET appenderText\r\nline one\r\n..\r\n..\r\nlast\r\n.\r\n"
                                 "SET catchAllAccountName \"\"\r\nSET defaultLanguage \"fr\"\r\n"
                                 "SET disposableMetadataQuotaThreshold 50\r\nSET brandingName \"Brand\"\r\n"
                                 "ADD alias new.org\r\nREMOVE alias alias1.com\r\nADD alias other.org\r\n"
                                 "REMOVE alias other.org\r\nCOMMIT\r\n" +
                                 kEnter + "COMMIT\r\n");
}

TEST(Domain, RefusedSettingLeavesWithBackAndKeepsTheRest) {
    fake::Script s = load_script();
    // The first SET is accepted and the second refused. The save stops there: neither the appender
    // text nor the language is tried before BACK.
    s.expect("SET name \"example.org\"\r\n").send(fake::ok(kPrompt))
        .expect("SET showWebmailLogin no\r\n").send(fake::err("Not allowed here", kPrompt))
        .expect("BACK\r\n").send(fake::ok())
        // BACK discarded the accepted SET: the next save sends every change
        // again, then the aliases.
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("SET name \"example.org\"\r\n").send(fake::ok(kPrompt))
        .expect("SET showWebmailLogin no\r\n").send(fake::ok(kPrompt))
        .expect("ESET appenderText\r\n").send(fake::continuation()).expect("x\r\n.\r\n").send(fake::ok(kPrompt))
        .expect("SET defaultLanguage \"de\"\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias new.org\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    // The new name is only a pending setting. Both saves address the domain as 'example.com',
    // since the server does not know the new name before a COMMIT.
    domain_name_set(r.d, "example.org");
    domain_show_webmail_login_set(r.d, 0);
    domain_appender_text_set(r.d, "x");
    domain_default_language_set(r.d, "de");
    domain_alias_add(r.d, "new.org");
    errors_clear();
    EXPECT_EQ(domain_save(r.d, c.s.get()), -1);
    // The session keeps the server's own words, while the error list also has the client's entry
    // about the failed command.
    EXPECT_STREQ(session_lastErr(c.s.get()), "Not allowed here");
    EXPECT_TRUE(support::errors_mention("CLI command error"));
    EXPECT_TRUE(support::errors_mention("Not allowed here"));
    // The name stays marked although the server accepted it, because BACK threw it away. Clearing
    // the mark when its SET succeeds would lose the change.
    EXPECT_TRUE(dirty(r.d, DOMAIN_F_NAME));
    EXPECT_TRUE(dirty(r.d, DOMAIN_F_SHOW_WEBMAIL_LOGIN));
    EXPECT_TRUE(dirty(r.d, DOMAIN_F_APPENDER_TEXT));
    EXPECT_TRUE(dirty(r.d, DOMAIN_F_DEFAULT_LANGUAGE));
    // The aliases come after the settings, so this one was never sent and is still queued.
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"+new.org"}));
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET name \"example.org\"\r\nSET showWebmailLogin no\r\n"
                                 "BACK\r\n" + kEnter + "SET name \"example.org\"\r\nSET showWebmailLogin no\r\nESET appenderText\r\nx\r\n.\r\nSET defaultLanguage \"de\"\r\n"
                                 "ADD alias new.org\r\nCOMMIT\r\n");
}

TEST(Domain, RefusedAliasChangeKeepsOnlyWhatTheServerDidNotTake) {
    fake::Script s = load_script();
    // Three changes are queued and the middle one is refused, so one lies on each side of the
    // failure: a.org was taken, c.org was never sent.
    s.expect("ADD alias a.org\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE alias alias2.com\r\n").send(fake::err("Alias is in use", kPrompt))
        .expect("BACK\r\n").send(fake::ok())
        // The accepted addition is not sent again; the refused removal is.
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("REMOVE alias alias2.com\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias c.org\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    ASSERT_EQ(domain_alias_add(r.d, "a.org"), 0);
    ASSERT_EQ(domain_alias_remove_by_name(r.d, "alias2.com"), 0);
    ASSERT_EQ(domain_alias_add(r.d, "c.org"), 0);
    EXPECT_EQ(domain_save(r.d, c.s.get()), -1);
    // An alias change leaves the queue when its own command is accepted, unlike a setting, which
    // keeps its mark until the COMMIT. The refused change becomes the head of the queue.
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"-alias2.com", "+c.org"}));
    // The failed save does not undo the list: alias2.com stays out of it while its removal is
    // still queued.
    EXPECT_EQ(alias_names(r.d), (std::vector<std::string>{"alias1.com", "a.org", "c.org"}));
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    EXPECT_TRUE(queued(r.d).empty());
    EXPECT_EQ(c.server.failure(), "");
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nADD alias a.org\r\nREMOVE alias alias2.com\r\nBACK\r\n" +
                            kEnter + "REMOVE alias alias2.com\r\nADD alias c.org\r\nCOMMIT\r\n");
}

TEST(Domain, SaveThatCannotEnterSendsNothingElse) {
    fake::Script s = load_script();
    // The first save uses up the context that the load left open, so that the second has to enter
    // again and can be refused there.
    s.expect("COMMIT\r\n").send(fake::ok()).expect(kEnter).send(fake::err("Domain is locked"));
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    // A save without changes still sends COMMIT, which leaves the context.
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    domain_alias_add(r.d, "x.org");
    EXPECT_EQ(domain_save(r.d, c.s.get()), -1);
    // The refused entry leaves the queue as it was, so a later save can try again. No BACK is
    // sent, as there is no context to leave.
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"+x.org"}));
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nCOMMIT\r\n" + kEnter);
}

TEST(Domain, AliasChangesRefuseWhatWouldBreakTheirCommand) {
    // Two names that differ only in case, and one with blanks: a load takes them as the server
    // lists them, although an added name may not hold a blank.
    Conversation c(load_script(kShow, aliases({"one.com", "Two.com", "two.COM", "/path with blank"})));
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    // Each holds a character that would split the name, open a quoted value or end the line. The
    // last one would smuggle a whole REMOVE command into the ADD.
    for (const char *bad : {"a b.org", "a\tb", "a'b", "a\"b", "a\rb", "a\nREMOVE alias one.com"}) {
        errors_clear();
        EXPECT_EQ(domain_alias_add(r.d, bad), -1) << bad;
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: name"});
    }
    // A name the server listed that cannot travel as one word stays listed.
    errors_clear();
    // The name is found in the list, so the complaint is about the alias and not about the name
    // argument, as it is for a bad name given to add.
    EXPECT_EQ(domain_alias_remove_by_name(r.d, "/path with blank"), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: alias"});
    // Names compare without regard to case; only the first match goes.
    EXPECT_EQ(domain_alias_remove_by_name(r.d, "TWO.com"), 0);
    // A name that is not listed gives -1 and queues nothing.
    EXPECT_EQ(domain_alias_remove_by_name(r.d, "nothing.com"), -1);
    EXPECT_EQ(alias_names(r.d), (std::vector<std::string>{"one.com", "two.COM", "/path with blank"}));
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"-Two.com"}));
}

TEST(Domain, AliasWhoseCommandCannotBeFormattedIsNotQueued) {
    // A queued command that never fits its buffer would stop every later
    // save at the same place: such a change is refused when it is made.  An
    // added name travels in its ADD and, once removed, in its REMOVE.
    const std::string fits_add(240, 'a');       // "REMOVE alias " + name + CR LF: 255
    // "ADD alias " is three characters shorter than "REMOVE alias ", so a name of 241 to 243 could
    // be added but never removed again.
    const std::string fits_only_add(243, 'b');  // "ADD alias " + name + CR LF: 255, its REMOVE 258
    const std::string listed_fits(240, 'c');    // "REMOVE alias " + name + CR LF: 255
    // One character over the limit: 13 + 241 + 2 is 256, with no room for the null. The message
    // counts the command without the null, hence "256 and needing 256".
    const std::string listed_long(241, 'd');    // 256
    Conversation c(load_script(kShow, aliases({listed_fits, listed_long})));
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    struct Case {
        const char *what;
        std::function<int()> call;
        int result;
        std::vector<std::string> messages;
    };
    // The cases share one record and run in this order; the lists checked at the end depend on it.
    const Case cases[] = {
        {"add fits", [&] { return domain_alias_add(r.d, fits_add.c_str()); }, 0, {}},
        {"add whose removal would be too long", [&] { return domain_alias_add(r.d, fits_only_add.c_str()); }, -1,
         {"Buffer too small 256 and needing 258"}},
        {"remove fits", [&] { return domain_alias_remove_by_name(r.d, listed_fits.c_str()); }, 0, {}},
        {"remove too long", [&] { return domain_alias_remove_by_name(r.d, listed_long.c_str()); }, -1,
         {"Buffer too small 256 and needing 256"}},
    };
    for (const Case &k : cases) {
        errors_clear();
        EXPECT_EQ(k.call(), k.result) << k.what;
        EXPECT_EQ(support::error_messages(), k.messages) << k.what;
    }
    // The refused removal leaves its name listed, and the refused addition never appears.
    EXPECT_EQ(alias_names(r.d), (std::vector<std::string>{listed_long, fits_add}));
    // Just the two changes that fit are queued, in the order they were made.
    EXPECT_EQ(queued(r.d), (std::vector<std::string>{"+" + fits_add, "-" + listed_fits}));
}

TEST(Domain, AliasOfAnotherDomainIsNotRemoved) {
    fake::Script s = load_script();
    // The session is still inside example.com, so loading a second domain first leaves with BACK.
    // The other domain lists an alias with the same name as one of the first.
    s.expect("BACK\r\n").send(fake::ok()).expect("UPDATE DOMAIN NAME 'other.org'\r\n").send(fake::ok(kPrompt)).expect("SHOW\r\n")
        .send(show("  name = \"other.org\"\r\n")).expect("LIST aliases\r\n").send(aliases({"alias1.com"}));
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain a{session_update_domain(c.s.get(), "example.com")};
    Domain b{session_update_domain(c.s.get(), "other.org")};
    ASSERT_NE(a.d, nullptr);
    ASSERT_NE(b.d, nullptr);
    domain_alias_iterator *it = domain_alias_iterator_begin(b.d);
    // The entry belongs to the domain's list and not to the iterator, so it can be used after the
    // iterator is destroyed.
    domain_alias *foreign = domain_alias_iterator_value(it);
    domain_alias_iterator_destroy(it);
    errors_clear();
    // The entry itself must be in the domain's list. example.com has an alias1.com too, and
    // comparing names would have removed that one.
    EXPECT_EQ(domain_alias_remove(a.d, foreign), -1);
    // An alias that is not the domain's is refused by the result alone, without an entry.
    EXPECT_EQ(errors_count(), 0);
    EXPECT_TRUE(queued(a.d).empty());
    EXPECT_EQ(alias_names(a.d).size(), 2u);
    EXPECT_EQ(alias_names(b.d), std::vector<std::string>{"alias1.com"});
    // Its own entry goes, and stays valid (owned by the queue) until a save.
    it = domain_alias_iterator_begin(b.d);
    domain_alias *own = domain_alias_iterator_value(it);
    domain_alias_iterator_destroy(it);
    EXPECT_EQ(domain_alias_remove(b.d, own), 0);
    // Asks whether the record is still alive and of its type. The iterator is gone and the alias
    // is off the list, yet the pointer holds.
    EXPECT_TRUE(tvx_record_alive_as(own, "domain_alias"));
    EXPECT_EQ(queued(b.d), std::vector<std::string>{"-alias1.com"});
}

TEST(Domain, IteratorsWalkAndStopAsTheRulesSay) {
    Conversation c(load_script(kShow, aliases({"only.com"})));
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    domain_alias_iterator *it = domain_alias_iterator_begin(r.d);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(domain_alias_iterator_has_value(it), 1);
    EXPECT_STREQ(domain_alias_value(it), "only.com");
    errors_clear();
    // The step is made even though it answers -1: afterwards the iterator stands on nothing.
    // Reaching the end is not an error, so a loop can stop here without leaving an entry.
    EXPECT_EQ(domain_alias_iterator_next(it), -1); // past the last: no entry
    EXPECT_EQ(errors_count(), 0);
    // Asking has_value at the end leaves no entry either, which is why loops use it as their
    // condition.
    EXPECT_EQ(domain_alias_iterator_has_value(it), 0);
    EXPECT_EQ(domain_alias_value(it), nullptr);
    EXPECT_EQ(domain_alias_iterator_next(it), -1);
    // One entry from reading the value at the end and one from stepping again, so using a finished
    // iterator is reported each time.
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: iterator", "Invalid argument: iterator"}));
    EXPECT_EQ(domain_alias_iterator_destroy(it), 0);

    // An empty queue: the iterator stands on nothing.
    domain_alias_command_iterator *ci = domain_alias_command_iterator_begin(r.d);
    // An empty queue gives an iterator and not null. It must be destroyed like any other.
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(domain_alias_command_iterator_has_value(ci), 0);
    EXPECT_EQ(domain_alias_command_iterator_value(ci), nullptr);
    EXPECT_EQ(domain_alias_command_iterator_destroy(ci), 0);
}

// Calls without their arguments must fail and name each missing one, in the order of the
// parameters.
TEST(Domain, MissingArgumentsAreNamed) {
    struct Case {
        const char *name;
        // Calls that return a pointer are turned into -1 for null, so one check serves all of
        // them. The integer getter gives -1 by itself, which is a different answer from the 0 of
        // an unread setting.
        std::function<int()> call;
        std::vector<std::string> entries;
    } cases[] = {
        {"save", [] { return domain_save(nullptr, nullptr); },
         {"Invalid argument: domain", "Invalid argument: session"}},
        {"add", [] { return domain_alias_add(nullptr, nullptr); },
         {"Invalid argument: domain", "Invalid argument: name"}},
        {"remove", [] { return domain_alias_remove(nullptr, nullptr); },
         {"Invalid argument: domain", "Invalid argument: alias"}},
        {"remove by name", [] { return domain_alias_remove_by_name(nullptr, nullptr); },
         {"Invalid argument: domain", "Invalid argument: name"}},
        {"getter", [] { return domain_name_get(nullptr) ? 0 : -1; }, {"Invalid argument: domain"}},
        {"integer getter", [] { return domain_enable_gravatar_get(nullptr); }, {"Invalid argument: domain"}},
        {"setter", [] { return domain_enable_gravatar_set(nullptr, 1); }, {"Invalid argument: domain"}},
        {"services", [] { return domain_services_get(nullptr) ? 0 : -1; }, {"Invalid argument: domain"}},
        {"iterator", [] { return domain_alias_iterator_begin(nullptr) ? 0 : -1; }, {"Invalid argument: domain"}},
        {"command iterator", [] { return domain_alias_command_iterator_begin(nullptr) ? 0 : -1; },
         {"Invalid argument: domain"}},
        {"iterator destroy", [] { return domain_alias_iterator_destroy(nullptr); }, {"Invalid argument: iterator"}},
        {"password rules", [] { return domain_spe_get(nullptr, nullptr) ? 0 : -1; },
         {"Invalid argument: domain", "Invalid argument: session"}},
        {"migration defaults", [] { return domain_migration_data_get(nullptr, nullptr) ? 0 : -1; },
         {"Invalid argument: domain", "Invalid argument: session"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared before each call, so the comparison below sees the entries of that call alone.
        errors_clear();
        EXPECT_EQ(k.call(), -1);
        EXPECT_EQ(support::error_messages(), k.entries);
    }
    // has_value answers 0 for a null iterator, not -1, so a loop over an iterator that could not
    // be made simply does not run.
    EXPECT_EQ(domain_alias_iterator_has_value(nullptr), 0);
    // Destroying nothing is allowed; the Domain holder relies on it when a load gave null.
    domain_destroy(nullptr);
}

TEST(Domain, SharedFoldersNamespaceIsDisabledBeforeVersion6) {
    // The reply leaves the namespace out, so the load succeeds. With the key present, the 5.0.1
    // case above fails.
    fake::Script s = load_script(show("  name = \"example.com\"\r\n"), kAliases, "5.3.0 build 9");
    s.expect("COMMIT\r\n").send(fake::ok());
    Conversation c(s);
    ASSERT_TRUE(c.s);
    Domain r{session_update_domain(c.s.get(), "example.com")};
    ASSERT_NE(r.d, nullptr);
    errors_clear();
    // Null here means that the field does not exist on this server, and the entry tells it from a
    // setting that is shown without a value.
    EXPECT_EQ(domain_shared_folders_namespace_get(r.d), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid argument: field"));
    // The disabled field does not get in the way of a save: nothing is sent for it and the COMMIT
    // goes through.
    EXPECT_EQ(domain_save(r.d, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nCOMMIT\r\n");
}
