// The account record against scripted conversations: what a load reads, the
// ADD context of a new account and its rewrite after the first save, the
// order and form of the save's commands, aliases and their pending
// commands, the commands that act at once, the version gates, the refused
// renames, what a failed save keeps, and secrets that must not reach the
// error chain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/account_impl.h"
#include "fake/model_account.h"
#include "fake/model_domain.h"
#include "session_support.h"
#include "tavrix/account.h"
#include "tavrix/alive.h"
#include "tavrix/services.h"

using support::Session;

namespace {

// The prompt closing a reply shows where the CLI stands afterwards. In these scripts COMMIT and
// BACK are answered with the domain's prompt because they leave the account, while SET, ADD and
// REMOVE stay on the account's.
const std::string kPrompt = "<account#> ";
const std::string kDomainPrompt = "<domain#> ";
// The keyword is NAME here and Name in the ADD command. The expected transcripts rely on the
// difference: a command rewritten after a save keeps the spelling it was entered with, so this one
// becomes "UPDATE ACCOUNT NAME john" after a rename.
const std::string kEnter = "UPDATE ACCOUNT NAME jdoe\r\n";
const std::string kAdd = "ADD ACCOUNT Name jdoe passwd s3cret\r\n";
// The two versions lie on either side of the version 5 gate: the first refuses accountType and the
// inherit commands, the second accepts them.
const char *kV4 = "4.5.2 build 99";
const char *kV7 = "7.4.1 build 1234";

// Builds the whole answer to SHOW, header and closing prompt included, so a test supplies only the
// rows. An empty argument gives a successful reply without a single setting, which a load must
// accept too.
std::string show(const std::string &lines) {
    return "general parameters for the account context:\r\n" + lines + fake::ok(kPrompt);
}

// An empty list still gives the header and the prompt, a successful answer that names no alias.
// That differs from handing load_script an empty string, which leaves the LIST step out of the
// script.
std::string aliases(const std::vector<std::string> &names) {
    std::string out = "The list of aliases for this account:\r\n";
    for (const std::string &n : names)
        out += n + "\r\n";
    return out + fake::ok(kPrompt);
}

// The rows use the names the server shows, which are not always the ones a save sends: password is
// sent as "SET passwd" and filteringOption as "SET filteringOptions". One key is in capitals and
// one boolean reads NO, so the load has to match both without regard to case.
const std::string kShow7 = show("  name = \"jdoe\"\r\n"
                                "  services = (pop3 imap webmail)\r\n"
                                "  password = \"old\"\r\n"
                                "  senderNotInAbookActionType = accept\r\n"
                                "  accountClassName = \"gold\"\r\n"
                                "  CUSTOMERREFERENCE = \"C-7\"\r\n"
                                "  publishContactInfo = yes\r\n"
                                "  accountType = regular\r\n"
                                "  filteringOption = none\r\n"
                                "  mustChangePass = NO\r\n"
                                "  twoFactorConfigured = no\r\n"
                                "  twoFactorKey = \"\"\r\n");
// Holds no version 5 setting, because a single such row makes the load fail on this server.
// Webmail is absent from the services, so switching it on later is a real change.
const std::string kShow4 = show("  name = \"jdoe\"\r\n"
                                "  services = (pop3 imap)\r\n"
                                "  password = \"old\"\r\n"
                                "  customerReference = \"C-7\"\r\n"
                                "  publishContactInfo = no\r\n");
// The order matters: tests step an iterator once from a1 and expect to stand on a2.
const std::string kAliases = aliases({"a1", "a2"});

// Logs in and loads the account entered with `enter`.
fake::Script load_script(const std::string &version = kV7, const std::string &enter = kEnter,
                         const std::string &show_reply = kShow7, const std::string &alias_reply = kAliases) {
    // The steps repeat the order of a load: enter the account, SHOW, then LIST aliases. Tests
    // append their own commands to the returned script, and these start with the CLI still inside
    // the account.
    fake::Script s;
    s.login("admin", "secret", version).expect(enter).send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show_reply);
    // Without an alias reply the script ends after SHOW, for loads that must give up before they
    // ask for the list.
    if (!alias_reply.empty())
        s.expect("LIST aliases\r\n").send(alias_reply);
    return s;
}

// The CLI stands in the domain's context, as after opening the domain.
struct Conversation : support::Conversation {
    explicit Conversation(const fake::Script &script, int timeout_ms = 1000)
        : support::Conversation(script, {support::ctx::domain}, timeout_ms) {}
};

// Owns one loaded record and destroys it at the end of the scope, also when an ASSERT leaves the
// test early. Declare it after the conversation so that it goes first, and do not copy it, since
// both copies would destroy the same record.
struct Account {
    account *a = nullptr;
    // A failed load leaves a null here; account_destroy answers that with -1, which is ignored.
    ~Account() { account_destroy(a); }
};

// The account below example.com, entered with `enter`.
account *load(session *s, const std::string &enter = kEnter) {
    // The account's own link pairs the command that enters it with COMMIT, the one that leaves it
    // and keeps the changes. A save uses the first to get back in when the CLI stands in the
    // domain.
    support::Chain chain = support::chain({support::ctx::domain, {CONTEXT_ACCOUNT, enter, "COMMIT\r\n"}});
    // release() gives up the helper's hold on the chain, so from here on it belongs to the load
    // and not to this function.
    return account_load(s, chain.release());
}

std::vector<std::string> alias_names(account *a) {
    return support::walk(a, account_alias_iterator_begin, account_alias_iterator_has_value,
                         account_alias_iterator_value, account_alias_iterator_next, account_alias_iterator_destroy,
                         [](account_alias *x) { return std::string(account_alias_name_get(x)); });
}

// "+name" for a queued addition, "-name" for a queued removal.
std::vector<std::string> queued(account *a) {
    // Reads the name out of the queued alias itself and not out of a stored command text, so
    // renaming an alias shows up in its queued addition.
    return support::queued_marks(a, account_alias_command_iterator_begin, account_alias_command_iterator_has_value,
                                 account_alias_command_iterator_value, account_alias_command_iterator_next,
                                 account_alias_command_iterator_destroy,
                                 [](void *item) { return static_cast<account_alias *>(item)->name; });
}

// Looks only at the setting fields. Pending alias commands are kept apart from these flags, so a
// test that wants to know whether anything is left to send has to check queued() as well.
bool any_dirty(account *a) {
    for (int i = 0; i < ACCOUNT_F_COUNT; i++)
        if (field_is_dirty(&a->fields[i]))
            return true;
    return false;
}

} // namespace

TEST(Account, LoadReadsSettingsServicesAndAliases) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(account_name_get(r.a), "jdoe");
    EXPECT_STREQ(account_password_get(r.a), "old");
    EXPECT_STREQ(account_sender_not_in_address_book_action_get(r.a), "accept");
    EXPECT_STREQ(account_account_class_name_get(r.a), "gold");
    EXPECT_STREQ(account_customer_reference_get(r.a), "C-7"); // the key differs only in case
    EXPECT_EQ(account_publish_contact_info_get(r.a), 1);
    EXPECT_STREQ(account_account_type_get(r.a), "regular");
    EXPECT_STREQ(account_filtering_options_get(r.a), "none");
    EXPECT_EQ(account_must_change_pass_get(r.a), 0);
    // The row holds an empty quoted value, which reads as an empty string; a null would mean there
    // is no value.
    EXPECT_STREQ(account_two_factor_key_get(r.a), "");
    services *set = account_services_get(r.a);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(services_pop3_is_enable(set), 1);
    // The row lists pop3, imap and webmail only. A switch an account has but the row leaves out
    // reads as 0, which is different from the -1 of a switch an account does not have.
    EXPECT_EQ(services_smtp_incoming_is_enable(set), 0);
    EXPECT_EQ(services_processing_is_enable(set), -1); // not an account's switch
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{"a1", "a2"}));
    // Values filled in by the load must not count as changes, or the first save would send back
    // everything it had just read.
    EXPECT_FALSE(any_dirty(r.a));
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\n");
}

TEST(Account, LoadFailuresFreeTheRecordAndSayWhy) {
    struct Case {
        const char *name;
        const char *version;
        std::string show;
        std::string aliases; // empty: the load must not ask for them
        // Null when the case asks only that the load fails, without fixing the wording.
        const char *message;
    } cases[] = {
        {"unknown key", kV7, show("  name = \"jdoe\"\r\n  colour = blue\r\n"), "", "Invalid response: colour"},
        {"inherited mark", kV7, show("  accountType = regular [inherited]\r\n"), "", "Invalid response: [inherited]"},
        {"refused SHOW", kV7, fake::err("Permission denied", kPrompt), "", "Permission denied"},
        {"refused alias list", kV7, kShow7, fake::err("No such list", kPrompt), "No such list"},
        {"version 5 setting on a version 4 server", kV4, show("  accountType = regular\r\n"), "",
         "Field 'accountType' is disabled"},
        {"boolean without a value", kV7, show("  publishContactInfo =\r\n"), "", "Invalid argument: value"},
        {"services that cannot be read", kV7, show("  services =\r\n"), "", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c(load_script(k.version, kEnter, k.show, k.aliases));
        ASSERT_TRUE(c.s);
        // Drops what the login may have left, so that a message found below comes from this load.
        errors_clear();
        EXPECT_EQ(load(c.s.get()), nullptr);
        if (k.message) {
            EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
        }
        // Shows that the load followed the script, so the null above comes from the reply under
        // test and not from a conversation that went astray.
        EXPECT_EQ(c.server.failure(), "");
    }
    // A server that falls silent before the end of its reply.
    fake::Script silent;
    // The reply carries a valid header and row but neither a result nor a prompt, so only the
    // timeout can end the wait. The conversation below therefore gets 150 ms in place of the usual
    // 1000.
    silent.login().expect(kEnter).send(fake::ok(kPrompt)).expect("SHOW\r\n").send("general parameters for the account context:\r\n  name = \"jdoe\"\r\n");
    Conversation c(silent, 150);
    ASSERT_TRUE(c.s);
    errors_clear();
    EXPECT_EQ(load(c.s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid/incomplete response received from server"))
        << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(account_load(nullptr, nullptr), nullptr);
}

TEST(Account, NewAccountWaitsInItsAddContextUntilTheFirstSave) {
    fake::Script script = load_script(kV7, kAdd, show("  name = \"jdoe\"\r\n"), aliases({}));
    // The registry information is asked for before any COMMIT: it needs only the context the CLI
    // already stands in, and that exists while the account is still waiting to be added.
    script.expect("SHOW REGISTRYINFORMATION\r\n")
        .send("The registry information:\r\n  Creation Date = 2024-05-01\r\n" + fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        // The contact card works once the account exists.
        .expect("UPDATE ACCOUNT Name jdoe\r\n").send(fake::ok(kPrompt))
        .expect("CONFIG CONTACTINFO\r\n").send(fake::ok("<contactinfo#> "))
        .expect("SHOW\r\n").send("general parameters for the contactInfo context:\r\n" + fake::ok("<contactinfo#> "))
        // Renaming works now too, and the rename carries over to the chain.
        .expect("BACK\r\n").send(fake::ok(kPrompt))
        .expect("SET name \"john\"\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE ACCOUNT Name john\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get(), kAdd)};
    ASSERT_NE(r.a, nullptr);

    registry_information *info = account_registry_information_get(r.a, c.s.get());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(registry_information_creation_date_get(info), "2024-05-01");
    registry_information_destroy(info);

    // Cleared so that the three refusals below can be compared as a complete list, in the order of
    // the calls. None of them sends a byte, as the transcript at the end shows.
    errors_clear();
    EXPECT_EQ(account_contact_info_get(r.a, c.s.get()), nullptr);
    EXPECT_EQ(account_webmaildata_get(r.a, c.s.get()), nullptr);
    EXPECT_EQ(account_name_set(r.a, "john"), -1);
    std::vector<std::string> want = {
        "CLI command error: Operation not supported on object waiting to be added",
        "CLI command error: Operation not supported on object waiting to be added",
        "Field account.name cannot be changed: account name cannot be changed when adding"};
    EXPECT_EQ(support::error_messages(), want);

    // The CLI still stands in the ADD context and nothing has changed, so this save is a bare
    // COMMIT, the command that creates the account.
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    // The account's link is the third of the chain. ADD has to become UPDATE here, because
    // entering with ADD again would try to create the account a second time, and the password has
    // no place in the new command.
    EXPECT_STREQ(account_chain(r.a)->next->next->in_cmd, "UPDATE ACCOUNT Name jdoe\r\n"); // no password left
    // The COMMIT left the CLI in the domain, so the card first enters the account with the
    // rewritten command and then opens its own context below it.
    contact_info *card = account_contact_info_get(r.a, c.s.get());
    EXPECT_NE(card, nullptr);
    contact_info_destroy(card);
    EXPECT_EQ(account_name_set(r.a, "john"), 0);
    // The card left the CLI one level too deep. The save goes up with a single BACK and does not
    // enter the account again, which is why the script has no UPDATE between CONFIG CONTACTINFO
    // and SET name.
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    // Nothing is left to send, yet the save still enters and commits. That makes the command
    // visible: it must now say john, since the old name would no longer find the account.
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kAdd + "SHOW\r\nLIST aliases\r\nSHOW REGISTRYINFORMATION\r\nCOMMIT\r\n"
                               "UPDATE ACCOUNT Name jdoe\r\nCONFIG CONTACTINFO\r\nSHOW\r\nBACK\r\n"
                               "SET name \"john\"\r\nCOMMIT\r\nUPDATE ACCOUNT Name john\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, SaveSendsChangedSettingsThenAliasesInItsOwnOrder) {
    fake::Script script = load_script();
    // The script fixes the order of a save: settings first, in the record's own sequence, then the
    // alias commands in the order they were queued. The values follow their own forms: free text
    // is quoted, a boolean goes as yes or no, and the types and actions are bare words.
    for (const char *cmd : {"SET name \"john\"\r\n", "SET passwd \"n3w pass\"\r\n", "SET customerReference \"C-8\"\r\n",
                            "SET publishContactInfo no\r\n", "SET accountType premium\r\n",
                            "SET filteringOptions spam\r\n", "SET senderNotInAbookActionType reject\r\n",
                            "ADD alias j1\r\n", "REMOVE alias a1\r\n"})
        script.expect(cmd).send(fake::ok(kPrompt));
    script.expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE ACCOUNT NAME john\r\n").send(fake::ok(kPrompt))
        .expect("SET publishContactInfo yes\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    // Set in another order than the save sends them.
    EXPECT_EQ(account_alias_add(r.a, "j1"), 0);
    EXPECT_EQ(account_alias_remove_by_name(r.a, "A1"), 0); // names compare without regard to case
    // From here the setters run backwards through the sequence the save uses, ending with the name
    // that goes out first. A save that followed the order of the calls would break the script at
    // its first command.
    EXPECT_EQ(account_sender_not_in_address_book_action_set(r.a, "reject"), 0);
    EXPECT_EQ(account_filtering_options_set(r.a, "spam"), 0);
    EXPECT_EQ(account_account_type_set(r.a, "premium"), 0);
    EXPECT_EQ(account_publish_contact_info_set(r.a, 0), 0);
    EXPECT_EQ(account_customer_reference_set(r.a, "C-8"), 0);
    EXPECT_EQ(account_password_set(r.a, "n3w pass"), 0);
    EXPECT_EQ(account_name_set(r.a, "john"), 0);
    EXPECT_EQ(services_webmail_set_enable(account_services_get(r.a), 0), 0); // kept elsewhere from version 5 on
    EXPECT_EQ(account_must_change_pass_set(r.a, 1), 0);                      // never sent
    EXPECT_EQ(account_two_factor_configured_set(r.a, 1), 0);
    EXPECT_EQ(account_two_factor_key_set(r.a, "K"), 0);
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    // No flag may be left, not even from the settings above that send no command, or they would
    // look like open changes for ever.
    EXPECT_FALSE(any_dirty(r.a));
    // a1 left the list and j1 joined its end when they were queued; the save only empties the
    // queue and leaves the list as it is.
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{"a2", "j1"}));
    EXPECT_EQ(queued(r.a), std::vector<std::string>{});

    // The same password is no change; any non-zero value is sent as yes.
    EXPECT_EQ(account_password_set(r.a, "n3w pass"), 0);
    // The value was 0 after the last save, so 5 is a change and goes out as yes. The getter below
    // must still return 5: the record keeps the caller's number and does not normalise it to 1.
    EXPECT_EQ(account_publish_contact_info_set(r.a, 5), 0);
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(account_publish_contact_info_get(r.a), 5);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET name \"john\"\r\nSET passwd \"n3w pass\"\r\n"
                                 "SET customerReference \"C-8\"\r\nSET publishContactInfo no\r\n"
                                 "SET accountType premium\r\nSET filteringOptions spam\r\n"
                                 "SET senderNotInAbookActionType reject\r\nADD alias j1\r\nREMOVE alias a1\r\n"
                                 "COMMIT\r\nUPDATE ACCOUNT NAME john\r\nSET publishContactInfo yes\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, SaveCallbackSendsTheSaveStepsWhereTheCliStands) {
    fake::Script script = load_script();
    script.expect("SET customerReference \"C-9\"\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias k1\r\n").send(fake::ok(kPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    account_customer_reference_set(r.a, "C-9");
    account_alias_add(r.a, "k1");
    response_scanner *scanner = nullptr;
    // The callback works with a scanner its caller provides, so the test creates one and destroys
    // it itself. With a null scanner the callback fails and sends nothing.
    ASSERT_EQ(responselex_init(&scanner), 0);
    EXPECT_EQ(account_save_callback(r.a, c.s.get(), scanner), 0);
    responselex_destroy(scanner);
    EXPECT_EQ(account_save_callback(r.a, c.s.get(), nullptr), -1);
    // Neither enters nor leaves: no COMMIT follows.
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET customerReference \"C-9\"\r\nADD alias k1\r\n");
}

TEST(Account, OlderServerGatesVersion5SettingsAndCommandsButSendsServices) {
    fake::Script script = load_script(kV4, kEnter, kShow4, kAliases);
    // The services go out as the complete list and not as a difference: (pop3 imap) was read,
    // webmail is switched on, and all three are sent.
    script.expect("SET services (pop3 imap webmail)\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    errors_clear();
    // The setter and the getter refuse the same kind of setting in different words: setting one
    // names the disabled field, reading one returns null with a general entry about the argument.
    EXPECT_EQ(account_account_type_set(r.a, "premium"), -1);
    EXPECT_TRUE(support::errors_mention("Field 'accountType' is disabled for the current object."));
    errors_clear();
    EXPECT_EQ(account_account_class_name_get(r.a), nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: field"});

    // Gated commands fail without an entry and without a byte.
    errors_clear();
    EXPECT_EQ(account_reset_ldapassociation(r.a, c.s.get()), -1);
    EXPECT_EQ(account_inherit_settings_from_domain_defaults(r.a, c.s.get()), -1);
    EXPECT_EQ(account_inherit_settings_from_account_class(r.a, c.s.get(), "gold"), -1);
    // The silence is deliberate: callers can tell a command that the server's version lacks, which
    // leaves no entry, from one with a bad argument, which does.
    EXPECT_EQ(errors_count(), 0);

    EXPECT_EQ(services_webmail_set_enable(account_services_get(r.a), 1), 0);
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET services (pop3 imap webmail)\r\nCOMMIT\r\n");
}

TEST(Account, AliasChangesAreQueuedInOrderAndOwnedUntilSent) {
    fake::Script script = load_script();
    // Exactly what the queue holds at the time of the save, in order. Adding and removing x1 does
    // not cancel out, and b1 appears although the alias was added as b0.
    for (const char *cmd : {"ADD alias x1\r\n", "REMOVE alias x1\r\n", "REMOVE alias a2\r\n", "ADD alias b1\r\n"})
        script.expect(cmd).send(fake::ok(kPrompt));
    script.expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    Account other{nullptr};
    ASSERT_NE(r.a, nullptr);

    EXPECT_EQ(account_alias_add(r.a, "x1"), 0);
    EXPECT_EQ(account_alias_remove_by_name(r.a, "x1"), 0); // added and removed again: both go out
    account_alias_iterator *it = account_alias_iterator_begin(r.a);
    // An iterator begins on the first alias, a1. The list is a1, a2 again by now, because x1 has
    // come and gone.
    ASSERT_EQ(account_alias_iterator_next(it), 0); // stands on a2
    account_alias *a2 = account_alias_iterator_value(it);
    EXPECT_EQ(account_alias_iterator_next(it), -1); // past the last
    EXPECT_EQ(account_alias_iterator_has_value(it), 0);
    account_alias_iterator_destroy(it);
    // Takes a2 out of the list at once but hands the record to the queued removal, so the pointer
    // stays usable for the checks below.
    EXPECT_EQ(account_alias_remove(r.a, a2), 0);
    EXPECT_EQ(account_alias_add(r.a, "b0"), 0);
    // The value is fetched before the iterator is destroyed. The alias belongs to the account and
    // not to the iterator, so the name may still be read afterwards.
    account_alias *b = account_alias_iterator_value(it = account_alias_iterator_begin(r.a));
    account_alias_iterator_destroy(it);
    ASSERT_STREQ(account_alias_name_get(b), "a1");
    // Renaming an entry changes memory only; the queued addition follows it.
    it = account_alias_iterator_begin(r.a);
    account_alias_iterator_next(it);
    EXPECT_EQ(account_alias_name_set(account_alias_iterator_value(it), "b1"), 0);
    account_alias_iterator_destroy(it);

    errors_clear();
    EXPECT_EQ(account_alias_remove_by_name(r.a, "nobody"), -1);  // no entry, nothing queued
    // This refusal and the one before it return -1 without an entry. The two entries expected
    // below therefore come from the two bad names that follow.
    EXPECT_EQ(account_alias_remove(r.a, a2), -1);                // no longer in the list
    EXPECT_EQ(account_alias_add(r.a, "two words"), -1);          // would change the command
    // A line break is worse than a blank: the text after it would reach the server as a command of
    // its own.
    EXPECT_EQ(account_alias_add(r.a, "x\r\nDELETE"), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: name", "Invalid argument: name"}));
    EXPECT_EQ(queued(r.a), (std::vector<std::string>{"+x1", "-x1", "-a2", "+b1"}));
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{"a1", "b1"}));

    // The removed alias lives in its command until the save that sends it.
    EXPECT_TRUE(tvx_record_alive_as(a2, "account_alias"));
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    // The save releases a command once it has been sent, and with it the alias the command owned.
    // A caller must not use a removed alias after a successful save.
    EXPECT_FALSE(tvx_record_alive(a2));
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nADD alias x1\r\nREMOVE alias x1\r\nREMOVE alias a2\r\n"
                                 "ADD alias b1\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

// BACK discards the SETs the server had accepted, while the alias commands
// acted at once: the retry sends the settings again and only the aliases the
// server did not take.
TEST(Account, FailedSaveLeavesWithBackAndResendsSettingsAndUnacceptedAliases) {
    fake::Script script = load_script();
    // The first attempt gets as far as b2. Its SET and its first ADD are both accepted, but only
    // the ADD lasts after BACK, so the second attempt repeats the SET and skips b1.
    script.expect("SET passwd \"n3w\"\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias b1\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias b2\r\n").send(fake::err("Alias b2 is taken", kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("SET passwd \"n3w\"\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias b2\r\n").send(fake::ok(kPrompt))
        .expect("ADD alias b3\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    account_password_set(r.a, "n3w");
    for (const char *n : {"b1", "b2", "b3"})
        account_alias_add(r.a, n);
    EXPECT_EQ(account_save(r.a, c.s.get()), -1);
    // The session must still report the server's refusal, although the BACK that followed it was
    // answered with success.
    EXPECT_STREQ(session_lastErr(c.s.get()), "Alias b2 is taken");
    // b1 was accepted and has left the queue, b2 was refused, and b3 was never sent. Keeping b1
    // would make the retry add an alias the server already has.
    EXPECT_EQ(queued(r.a), (std::vector<std::string>{"+b2", "+b3"}));
    EXPECT_TRUE(field_is_dirty(&r.a->fields[ACCOUNT_F_PASSWORD])); // discarded by BACK: sent again
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(queued(r.a), std::vector<std::string>{});
    EXPECT_FALSE(field_is_dirty(&r.a->fields[ACCOUNT_F_PASSWORD]));
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSET passwd \"n3w\"\r\nADD alias b1\r\nADD alias b2\r\n"
                                 "BACK\r\n" + kEnter + "SET passwd \"n3w\"\r\nADD alias b2\r\nADD alias b3\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, FailedFirstSaveKeepsTheAccountWaitingToBeAdded) {
    fake::Script script = load_script(kV7, kAdd, show(""), aliases({}));
    // BACK leaves the ADD context without creating anything, so the retry has to open with the
    // complete ADD command, password included.
    script.expect("ADD alias z\r\n").send(fake::err("Server busy", kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        .expect(kAdd).send(fake::ok(kPrompt))
        .expect("ADD alias z\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get(), kAdd)};
    ASSERT_NE(r.a, nullptr);
    account_alias_add(r.a, "z");
    EXPECT_EQ(account_save(r.a, c.s.get()), -1);
    // The chain may be rewritten only after a successful COMMIT. Changing it to UPDATE here would
    // make the retry enter an account that does not exist.
    EXPECT_EQ(is_add_context(account_chain(r.a)), 1);
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(is_add_context(account_chain(r.a)), 0);
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, SettingClearedToNothingIsRefusedWhenSet) {
    // Such a setting could never be sent: clearing it is refused, the
    // setting keeps its value, and the save sends what else changed.
    struct Case {
        // The name the error entry uses, which is the one SHOW prints. It can differ from the word
        // in the SET command: password here, passwd there.
        const char *key;
        std::function<int(account *)> clear;
    };
    const Case cases[] = {
        {"password", [](account *a) { return account_password_set(a, nullptr); }},
        {"customerReference", [](account *a) { return account_customer_reference_set(a, nullptr); }},
        {"accountType", [](account *a) { return account_account_type_set(a, nullptr); }},
        {"filteringOption", [](account *a) { return account_filtering_options_set(a, nullptr); }},
        {"senderNotInAbookActionType", [](account *a) { return account_sender_not_in_address_book_action_set(a, nullptr); }},
    };
    for (const Case &k : cases) {
        fake::Script script = load_script();
        // No SET is expected in any of the cases. The alias gives the save something to do, which
        // shows that the refused call does not hold up the rest.
        script.expect("ADD alias z\r\n").send(fake::ok(kPrompt))
            .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
        Conversation c(script);
        ASSERT_TRUE(c.s);
        Account r{load(c.s.get())};
        ASSERT_NE(r.a, nullptr) << k.key;
        errors_clear();
        EXPECT_EQ(k.clear(r.a), -1) << k.key;
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{std::string("Invalid argument: ") + k.key});
        EXPECT_EQ(account_alias_add(r.a, "z"), 0);
        EXPECT_EQ(account_save(r.a, c.s.get()), 0) << k.key;
        EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nADD alias z\r\nCOMMIT\r\n") << k.key;
        EXPECT_EQ(c.server.failure(), "") << k.key;
    }
}

TEST(Account, RefusedRenamesFailWithTheirEntryAndSendNoName) {
    struct Case {
        const char *name;
        // Serves both as the command in the script and as the link in the chain. The rules look at
        // how the account was entered and at its present name, so each case brings its own.
        std::string enter;
        std::string show;
        const char *new_name;
        const char *message;
    } cases[] = {
        {"the postmaster account", "UPDATE ACCOUNT NAME postmaster\r\n", show("  name = \"postmaster\"\r\n"), "boss",
         "Field account.name cannot be changed: postmaster account cannot be renamed"},
        {"an account waiting to be added", kAdd, show("  name = \"jdoe\"\r\n"), "john",
         "Field account.name cannot be changed: account name cannot be changed when adding"},
        {"an account renamed to postmaster", kEnter, show("  name = \"jdoe\"\r\n"), "postmaster",
         "Field account.name cannot be changed: an account cannot be renamed to postmaster"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = load_script(kV7, k.enter, k.show, aliases({}));
        // The script holds no SET name. The refused setter leaves the field as it was, so the save
        // that follows has nothing to send and succeeds with a bare COMMIT.
        script.expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
        Conversation c(script);
        ASSERT_TRUE(c.s);
        Account r{load(c.s.get(), k.enter)};
        ASSERT_NE(r.a, nullptr);
        errors_clear();
        EXPECT_EQ(account_name_set(r.a, k.new_name), -1);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{k.message});
        EXPECT_EQ(account_save(r.a, c.s.get()), 0);
        EXPECT_EQ(c.sent_after_login(), k.enter + "SHOW\r\nLIST aliases\r\nCOMMIT\r\n");
    }

    // A name change that may not go out makes the save fail with the entry,
    // never succeed without it.
    fake::Script script = load_script(kV7, "UPDATE ACCOUNT NAME postmaster\r\n", show("  name = \"postmaster\"\r\n"),
                                      aliases({}));
    // The save finds the forbidden change before it sends a SET, and then leaves with BACK so that
    // nothing is committed.
    script.expect("BACK\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get(), "UPDATE ACCOUNT NAME postmaster\r\n")};
    ASSERT_NE(r.a, nullptr);
    // Raises the flag directly, because account_name_set would refuse and never raise it. This is
    // how the test reaches the check the save makes on its own.
    field_set_is_dirty(&r.a->fields[ACCOUNT_F_NAME]);
    errors_clear();
    EXPECT_EQ(account_save(r.a, c.s.get()), -1);
    EXPECT_TRUE(support::errors_mention("postmaster account cannot be renamed"));
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, SecretsNeverReachTheErrorChain) {
    // The domain the account is opened from.
    fake::Script script;
    script.login().expect("UPDATE DOMAIN NAME 'example.com'\r\n").send(fake::ok(kDomainPrompt))
        .expect("SHOW\r\n").send("general parameters for the domain: example.com:\r\n  name = \"example.com\"\r\n" +
                                 fake::ok(kDomainPrompt))
        .expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\n" + fake::ok(kDomainPrompt))
        .expect(kAdd).send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show("  password = \"s3cret\"\r\n"))
        .expect("LIST aliases\r\n").send(aliases({}));
    // Declared before the session, so the session is torn down first while the server can still
    // answer it.
    fake::Server server;
    server.play(script);
    Session s = support::open(server);
    ASSERT_TRUE(s);
    domain *d = session_update_domain(s.get(), "example.com");
    ASSERT_NE(d, nullptr);
    errors_clear();
    // The ADD command carries the password without quotes, so a missing one, a blank or a line end
    // would all change the command. These calls fail before a byte is sent: the next step in the
    // script is the ADD of the valid call further down.
    EXPECT_EQ(domain_add_account(d, s.get(), "jdoe", nullptr), nullptr);
    EXPECT_EQ(domain_add_account(d, s.get(), "jdoe", "two words"), nullptr);
    EXPECT_EQ(domain_add_account(d, s.get(), "jdoe", "x\r\nSAVE CONFIG"), nullptr);
    EXPECT_EQ(domain_update_account(d, s.get(), "j doe"), nullptr);
    // Compares the complete list and does not just search it, so an additional entry that quoted
    // the password would fail the test.
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: passwd", "Invalid argument: passwd",
                                        "Invalid argument: passwd", "Invalid argument: account"}));

    Account r{domain_add_account(d, s.get(), "jdoe", "s3cret")};
    ASSERT_NE(r.a, nullptr);
    // A password that would change its command is refused when it is set,
    // by name only.
    errors_clear();
    // A quote is refused here, whereas a blank is allowed and another test sets "n3w pass". SET
    // puts the password between quotes, so only a quote could end it early; the ADD command has no
    // quotes and cannot take the blank.
    EXPECT_EQ(account_password_set(r.a, "pa\"ss"), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: password"});
    EXPECT_STREQ(account_password_get(r.a), "s3cret");
    EXPECT_TRUE(server.wait_done(2000));
    EXPECT_EQ(server.failure(), "");
    // The domain goes first here: r is destroyed only at the end of the test, so destroying an
    // account must not need the domain's record.
    domain_destroy(d);
}

TEST(Account, ImmediateCommandsActInTheAccountsContextAndStayThere) {
    fake::Script script = load_script();
    // None of these commands is followed by COMMIT or BACK. They act as soon as the server accepts
    // them and leave the CLI in the account, also after a refusal, so the next one needs no new
    // entry.
    script.expect("RESET ldapAssociation\r\n").send(fake::ok(kPrompt))
        .expect("INHERIT SETTINGS FROM domainDefaults\r\n").send(fake::ok(kPrompt))
        .expect("INHERIT SETTINGS FROM accountClass gold\r\n").send(fake::err("No such class", kPrompt))
        .expect("PURGE account folders Trash\r\n").send(fake::ok(kPrompt))
        .expect("PURGE account folders INBOX 30\r\n").send(fake::ok(kPrompt))
        // Called from elsewhere, the upload enters the account first.
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("UPLOAD WMFILTER\r\n").send(fake::continuation())
        .expect("if header\r\n..\r\nend\r\n.\r\n").send(fake::ok(kPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    session *s = c.s.get();
    EXPECT_EQ(account_reset_ldapassociation(r.a, s), 0);
    EXPECT_EQ(account_inherit_settings_from_domain_defaults(r.a, s), 0);
    EXPECT_EQ(account_inherit_settings_from_account_class(r.a, s, "gold"), -1);
    EXPECT_STREQ(session_lastErr(s), "No such class");
    EXPECT_EQ(account_purge_account_folders(r.a, s, "Trash", nullptr), 0);
    EXPECT_EQ(account_purge_account_folders(r.a, s, "INBOX", "30"), 0);
    errors_clear();
    // These four calls are refused by the library itself, so they appear in the error list but not
    // in the transcript. The refusal of gold above came from the server and is found in
    // session_lastErr.
    EXPECT_EQ(account_inherit_settings_from_account_class(r.a, s, "go ld"), -1);
    EXPECT_EQ(account_purge_account_folders(r.a, s, "INBOX\r\nSAVE CONFIG", nullptr), -1);
    EXPECT_EQ(account_purge_account_folders(r.a, s, nullptr, nullptr), -1);
    EXPECT_EQ(account_upload_wmfilter(r.a, s, nullptr), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: account class", "Invalid argument: folders",
                                        "Invalid argument: folders", "Invalid argument: content"}));
    // Tells the session that the CLI is in the domain, without sending anything. The upload then
    // has to enter the account itself.
    support::place(s, {support::ctx::domain});
    // A line holding a single dot ends the upload, so the one inside the content is sent as two
    // dots. The last line has no line end, so one is added before the closing dot: "end" becomes
    // "end", CR LF, ".", CR LF.
    EXPECT_EQ(account_upload_wmfilter(r.a, s, "if header\r\n.\r\nend"), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nRESET ldapAssociation\r\n"
                                 "INHERIT SETTINGS FROM domainDefaults\r\nINHERIT SETTINGS FROM accountClass gold\r\n"
                                 "PURGE account folders Trash\r\nPURGE account folders INBOX 30\r\n" +
                                 kEnter + "UPLOAD WMFILTER\r\nif header\r\n..\r\nend\r\n.\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, PurgeOperandsMustStayOneWordOfTheirCommand) {
    // Each operand travels unquoted: a blank, tab or quote would move words
    // between the operands, a line end would add a command.
    struct Case {
        const char *folders;
        // Null leaves the second operand out, so these cases fail on the folders alone.
        const char *more;
        const char *refused;
    };
    const Case cases[] = {
        {"INBOX Trash", nullptr, "folders"}, {"IN\tBOX", nullptr, "folders"}, {"INBOX'", nullptr, "folders"},
        {"IN\"BOX", nullptr, "folders"},    {"INBOX\r\n", nullptr, "folders"}, {"INBOX", "30 forced", "more"},
        {"INBOX", "30\t1", "more"},          {"INBOX", "'30'", "more"},        {"INBOX", "30\nSAVE CONFIG", "more"},
    };
    // One conversation serves all the cases, because a refused purge sends nothing and leaves the
    // account as it was. The transcript after the loop would show any command that slipped
    // through.
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    for (const Case &k : cases) {
        errors_clear();
        EXPECT_EQ(account_purge_account_folders(r.a, c.s.get(), k.folders, k.more), -1) << k.folders;
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{std::string("Invalid argument: ") + k.refused})
            << k.folders;
    }
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, ListedAliasThatCannotTravelAsOneWordIsNotQueued) {
    // A removal queued for such a name could never be sent: every later save
    // would stop at it and nothing after it would reach the server.
    fake::Script script = load_script(kV7, kEnter, kShow7, aliases({"a1", "/odd name", "a2"}));
    script.expect("REMOVE alias a2\r\n").send(fake::ok(kPrompt)).expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    account_alias_iterator *it = account_alias_iterator_begin(r.a);
    account_alias_iterator_next(it);
    // The alias sits between two ordinary ones, so the check on the list below also shows that a
    // refused removal puts nothing out of order.
    account_alias *odd = account_alias_iterator_value(it);
    account_alias_iterator_destroy(it);
    ASSERT_STREQ(account_alias_name_get(odd), "/odd name");
    errors_clear();
    EXPECT_EQ(account_alias_remove(r.a, odd), -1);
    // The name matches in spite of the different case, so the refusal comes from the check on the
    // command. A name that is not in the list would fail without an entry.
    EXPECT_EQ(account_alias_remove_by_name(r.a, "/ODD NAME"), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: alias", "Invalid argument: alias"}));
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{"a1", "/odd name", "a2"}));
    EXPECT_EQ(queued(r.a), std::vector<std::string>{});
    // An ordinary removal still goes through afterwards, so the refused ones have left nothing
    // behind that would block the save.
    EXPECT_EQ(account_alias_remove_by_name(r.a, "a2"), 0);
    EXPECT_EQ(account_save(r.a, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nREMOVE alias a2\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Account, AliasWhoseCommandCannotBeFormattedIsNotQueued) {
    const std::string listed_long(241, 'd'); // "REMOVE alias " + name + CR LF: 256
    Conversation c(load_script(kV7, kEnter, kShow7, aliases({listed_long})));
    ASSERT_TRUE(c.s);
    Account r{load(c.s.get())};
    ASSERT_NE(r.a, nullptr);
    errors_clear();
    // An added name travels in its ADD and, once removed, in its REMOVE.
    EXPECT_EQ(account_alias_add(r.a, std::string(243, 'b').c_str()), -1);
    // "REMOVE alias " has 13 characters: with 241 for the name and 2 for CR LF that makes 256, and
    // the 256 byte buffer must also hold the terminating null. The 243 characters above would fit
    // an ADD, 10 + 243 + 2 = 255, but are measured by their REMOVE, 13 + 243 + 2 = 258.
    EXPECT_EQ(account_alias_remove_by_name(r.a, listed_long.c_str()), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Buffer too small 256 and needing 258",
                                                                   "Buffer too small 256 and needing 256"}));
    // The longest name that passes: 13 + 240 + 2 = 255, which leaves one byte for the terminating
    // null.
    EXPECT_EQ(account_alias_add(r.a, std::string(240, 'a').c_str()), 0);
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{listed_long, std::string(240, 'a')}));
    EXPECT_EQ(queued(r.a), std::vector<std::string>{"+" + std::string(240, 'a')});
    // A rename in memory is held to the same bound: the queued addition
    // carries the new name.  The server knows a listed alias by the name it
    // has, so that one keeps it.
    account_alias_iterator *it = account_alias_iterator_begin(r.a);
    errors_clear();
    // Refused because the alias came from the server's list. A new name in memory would make a
    // later REMOVE ask for an alias the server does not know.
    EXPECT_EQ(account_alias_name_set(account_alias_iterator_value(it), "renamed"), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: name"});
    ASSERT_EQ(account_alias_iterator_next(it), 0);
    errors_clear();
    // The same sum as for adding, 13 + 241 + 2 = 256, so a rename cannot be used to get round the
    // bound.
    EXPECT_EQ(account_alias_name_set(account_alias_iterator_value(it), std::string(241, 'e').c_str()), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Buffer too small 256 and needing 256"});
    EXPECT_EQ(account_alias_name_set(account_alias_iterator_value(it), std::string(240, 'e').c_str()), 0);
    account_alias_iterator_destroy(it);
    EXPECT_EQ(alias_names(r.a), (std::vector<std::string>{listed_long, std::string(240, 'e')}));
    EXPECT_EQ(queued(r.a), std::vector<std::string>{"+" + std::string(240, 'e')});
}

TEST(Account, RegistryInformationIsASnapshotReadInTheAccountsContext) {
    // The registry reply is read more leniently than the account's SHOW: an unknown row is skipped
    // here, while an unknown key makes an account load fail. A refusal or an inherited mark still
    // fails as a whole, so there is no half-filled snapshot.
    struct Case {
        const char *name;
        std::string reply;
        bool loads;
        const char *message;
    } cases[] = {
        {"some rows, one unknown, one in another case",
         "The registry information:\r\n  Creation Date = 2024-01-02 10:00\r\n  Quota Hint = 3\r\n"
         "  MBOX SIZE = 1024\r\n  POP3 Last Login IP = 10.0.0.9\r\n" + fake::ok(kPrompt),
         true, nullptr},
        {"refused", fake::err("Registry unavailable", kPrompt), false, "CLI command error: : Registry unavailable"},
        {"inherited mark", "The registry information:\r\n  Mbox size = 1 [inherited]\r\n" + fake::ok(kPrompt), false,
         "Invalid response: [inherited]"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = load_script();
        script.expect("SHOW REGISTRYINFORMATION\r\n").send(k.reply);
        Conversation c(script);
        ASSERT_TRUE(c.s);
        Account r{load(c.s.get())};
        ASSERT_NE(r.a, nullptr);
        errors_clear();
        registry_information *info = account_registry_information_get(r.a, c.s.get());
        EXPECT_EQ(info != nullptr, k.loads);
        if (info) {
            EXPECT_STREQ(registry_information_creation_date_get(info), "2024-01-02 10:00");
            EXPECT_STREQ(registry_information_mbox_size_get(info), "1024");
            EXPECT_STREQ(registry_information_pop3_last_login_ip_get(info), "10.0.0.9");
            // The reply has no such row, so the getter returns null. That is how a caller tells a
            // missing value from an empty one.
            EXPECT_EQ(registry_information_modification_date_get(info), nullptr);
            EXPECT_EQ(registry_information_mbox_folder_count_get(info), nullptr);
            // The snapshot belongs to the caller and is freed apart from the account.
            registry_information_destroy(info);
        } else {
            EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
        }
        // No entry command comes before the query, since the load left the CLI in the account, and
        // nothing after it leaves that context.
        EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST aliases\r\nSHOW REGISTRYINFORMATION\r\n");
    }
}

TEST(Account, MissingArgumentsAreNamed) {
    struct Case {
        // The getters report failure by null and the functions returning int by -1, so each case
        // makes its own comparison. For the contact info flag -1 is needed, because 0 is a valid
        // answer.
        std::function<bool()> call; // true when the call failed
        const char *message;
    } cases[] = {
        {[] { return account_name_get(nullptr) == nullptr; }, "Invalid argument: account"},
        {[] { return account_publish_contact_info_get(nullptr) == -1; }, "Invalid argument: account"},
        {[] { return account_services_get(nullptr) == nullptr; }, "Invalid argument: account"},
        {[] { return account_save(nullptr, nullptr) == -1; }, "Invalid argument: account"},
        {[] { return account_alias_add(nullptr, "x") == -1; }, "Invalid argument: account"},
        {[] { return account_alias_remove(nullptr, nullptr) == -1; }, "Invalid argument: alias"},
        {[] { return account_alias_name_get(nullptr) == nullptr; }, "Invalid argument: alias"},
        {[] { return account_alias_iterator_begin(nullptr) == nullptr; }, "Invalid argument: account"},
        {[] { return account_alias_iterator_value(nullptr) == nullptr; }, "Invalid argument: iterator"},
        {[] { return account_alias_iterator_destroy(nullptr) == -1; }, "Invalid argument: iterator"},
        {[] { return account_reset_ldapassociation(nullptr, nullptr) == -1; }, "Invalid argument: session"},
        {[] { return account_contact_info_get(nullptr, nullptr) == nullptr; }, "Invalid argument: account"},
        {[] { return account_registry_information_get(nullptr, nullptr) == nullptr; }, "Invalid argument: account"},
        {[] { return registry_information_mbox_size_get(nullptr) == nullptr; },
         "Invalid argument: registry_information"},
        {[] { return domain_update_account(nullptr, nullptr, nullptr) == nullptr; }, "Invalid argument: account"},
    };
    for (const Case &k : cases) {
        // The chain is emptied for each call, so a message left by an earlier case cannot satisfy
        // this one.
        errors_clear();
        EXPECT_TRUE(k.call()) << k.message;
        EXPECT_TRUE(support::errors_mention(k.message)) << k.message;
    }
    EXPECT_EQ(account_destroy(nullptr), -1);
    EXPECT_EQ(registry_information_load(nullptr, nullptr), nullptr);
}

TEST(Account, EndToEndAgainstTheModel) {
    fake::Model model;
    model.add_domain("example.com");
    fake::install_domain(model);
    fake::install_account(model);
    fake::Server server;
    // The server is given the address of the model, so the model is declared first and outlives
    // it. No script is used here: the answers come from the state the commands build up.
    server.set_model(&model);
    Session s = support::open(server);
    ASSERT_TRUE(s);
    domain *d = session_update_domain(s.get(), "example.com");
    ASSERT_NE(d, nullptr);

    // Create, then fill the contact card of the account that now exists.
    Account created{domain_add_account(d, s.get(), "jdoe", "s3cret")};
    ASSERT_NE(created.a, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(account_alias_add(created.a, "john.doe"), 0);
    EXPECT_EQ(account_customer_reference_set(created.a, "C-1"), 0);
    // This has to come before the contact card: as long as the account waits to be added, opening
    // the card is refused.
    EXPECT_EQ(account_save(created.a, s.get()), 0);
    contact_info *card = account_contact_info_get(created.a, s.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(contact_info_first_name_set(card, "John"), 0);
    // The middle line is a single dot, which would end the text if it travelled unchanged. The
    // notes read back further down must equal this string exactly.
    EXPECT_EQ(contact_info_contact_notes_set(card, "line\r\n.\r\nend"), 0);
    EXPECT_EQ(contact_info_save(card, s.get()), 0);
    contact_info_destroy(card);

    // Opened again, the account shows what was saved.
    Account opened{domain_update_account(d, s.get(), "jdoe")};
    // A second record of the same account, while the first one still exists. Its values were read
    // from the server, so they show what was really stored and not what the first record
    // remembers.
    ASSERT_NE(opened.a, nullptr);
    EXPECT_STREQ(account_customer_reference_get(opened.a), "C-1");
    EXPECT_EQ(alias_names(opened.a), std::vector<std::string>{"john.doe"});
    card = account_contact_info_get(opened.a, s.get());
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(contact_info_first_name_get(card), "John");
    EXPECT_STREQ(contact_info_contact_notes_get(card), "line\r\n.\r\nend");
    contact_info_destroy(card);
    webmaildata *w = account_webmaildata_get(opened.a, s.get());
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(webmaildata_skin_get(w), "default");
    webmaildata_destroy(w);
    registry_information *info = account_registry_information_get(opened.a, s.get());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(registry_information_mbox_folder_count_get(info), "5");
    registry_information_destroy(info);
    EXPECT_EQ(account_purge_account_folders(opened.a, s.get(), "Trash", nullptr), 0);

    // An account of that name cannot be added twice.
    EXPECT_EQ(domain_add_account(d, s.get(), "jdoe", "other"), nullptr);
    domain_destroy(d);
}
