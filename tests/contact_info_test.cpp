// The records below an account that follow the settings-record template:
// the contact card and the webmail data.  Each case loads the record from a
// SHOW reply, changes it and checks the exact commands of its save, which
// leaves the record's context with DONE and the account's with COMMIT.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session_support.h"
#include "tavrix/account.h"

using support::Session;

namespace {

// A record lies one level below the account: its DONE is answered with the account's prompt, and
// the COMMIT after it with the domain's.
const std::string kAccountPrompt = "<account#> ";
const std::string kDomainPrompt = "<domain#> ";

// A command the client must send and the server's answer to it.
using Exchange = std::vector<std::pair<std::string, std::string>>;

std::string ok(const std::string &prompt) { return fake::ok(prompt); }

// Logs in (the CLI stands in the account's context), expects the record's
// enter command and SHOW, then the save's exchange and the two leave
// commands.
fake::Script script_for(const char *version, const std::string &enter, const std::string &prompt,
                        const std::string &show_reply, const Exchange &save) {
    fake::Script s;
    s.login("admin", "secret", version).expect(enter).send(ok(prompt)).expect("SHOW\r\n").send(show_reply);
    // The list order is the order the script expects, so a case pins down the sequence of the
    // save's commands as well as their text.
    for (const auto &step : save)
        s.expect(step.first).send(step.second);
    s.expect("DONE\r\n").send(ok(kAccountPrompt)).expect("COMMIT\r\n").send(ok(kDomainPrompt));
    return s;
}

// The CLI stands in the account's context.
struct Conversation : support::Conversation {
    // The script holds no command for entering the domain or the account, so both nodes are passed
    // on as the place where the CLI already is.
    explicit Conversation(const fake::Script &script)
        : support::Conversation(script, {support::ctx::domain, support::ctx::account}) {}
};

// The outer two nodes equal those given to Conversation, so a load has only the record's own enter
// command to send. Callers release the result into the load.
support::Chain below_account(context kind, const char *enter) {
    return support::chain({support::ctx::domain, support::ctx::account, {kind, enter, "DONE\r\n"}});
}

// Builds the client's side of the conversation alone: the server's answers are left out, and the
// two leave commands follow even when the save has no steps.
std::string joined(const std::string &first, const Exchange &save) {
    std::string out = first;
    for (const auto &step : save)
        out += step.first;
    return out + "DONE\r\nCOMMIT\r\n";
}

// ------------------------------------------------------------ contact card

const std::string kCardPrompt = "<contactinfo#> ";
const char *kCardEnter = "CONFIG CONTACTINFO\r\n";

std::string card_show(const std::string &lines) {
    return "general parameters for the contactInfo context:\r\n" + lines + ok(kCardPrompt);
}

// LASTNAME is in capitals here and must still fill the last name, so keys are matched without
// regard to case. The notes run over a line break inside their quotes, and nickName is left out on
// purpose of a null check below.
const std::string kCard = card_show("  firstName = \"John\"\r\n"
                                    "  LASTNAME = \"Doe\"\r\n"
                                    "  company = \"ACME\"\r\n"
                                    "  contactNotes = \"first\r\nsecond\"\r\n");

} // namespace

TEST(ContactInfo, ChangedSettingsGoOutInTableOrderThenTheContextsAreLeft) {
    struct Case {
        const char *name;
        std::function<void(contact_info *)> change;
        // A text of several lines takes two steps: ESET, answered by a continuation, then the text
        // closed by a line with a single dot. A lone dot inside the text would end it early, so it
        // is doubled: "." goes out as "..".
        Exchange save;
    } cases[] = {
        {"nothing changed", [](contact_info *) {}, {}},
        {"the notes alone, with lone dot lines",
         [](contact_info *c) { contact_info_contact_notes_set(c, ".\r\nMet at the fair\r\n.\r\n.\r\nCall back"); },
         {{"ESET contactNotes\r\n", fake::continuation()},
          {"..\r\nMet at the fair\r\n..\r\n..\r\nCall back\r\n.\r\n", ok(kCardPrompt)}}},
        {"table order whatever the call order",
         [](contact_info *c) {
             // The calls run fax, last name, first name, VoIP address; the save must send first
             // name, last name, VoIP address, fax.
             contact_info_business_fax_set(c, "+1 555 0199");
             contact_info_last_name_set(c, "Dow");
             contact_info_first_name_set(c, "Jon");
             contact_info_personal_voip_address_set(c, "sip:jon@example.com");
         },
         {{"SET firstName \"Jon\"\r\n", ok(kCardPrompt)},
          {"SET lastName \"Dow\"\r\n", ok(kCardPrompt)},
          {"SET personalVoIPAddress \"sip:jon@example.com\"\r\n", ok(kCardPrompt)},
          {"SET businessFax \"+1 555 0199\"\r\n", ok(kCardPrompt)}}},
        {"values already held and a cleared one",
         [](contact_info *c) {
             // Both names equal the loaded values, so neither is sent. The null company replaces
             // "ACME" and goes out as an empty quoted text.
             contact_info_first_name_set(c, "John");
             contact_info_last_name_set(c, "Doe");
             contact_info_company_set(c, nullptr);
         },
         {{"SET company \"\"\r\n", ok(kCardPrompt)}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c(script_for("7.4.1 build 1", kCardEnter, kCardPrompt, kCard, k.save));
        ASSERT_TRUE(c.s);
        // The test gives up the chain here and never frees it, so it belongs to the load from this
        // call on.
        contact_info *card = contact_info_load(c.s.get(), below_account(CONTEXT_CONTACT_INFO, kCardEnter).release());
        ASSERT_NE(card, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_STREQ(contact_info_last_name_get(card), "Doe");
        EXPECT_STREQ(contact_info_contact_notes_get(card), "first\r\nsecond");
        // A setting the reply does not show reads as null, not as an empty text.
        EXPECT_EQ(contact_info_nick_name_get(card), nullptr);
        k.change(card);
        // A save without changes also succeeds, and still has to leave both contexts.
        EXPECT_EQ(contact_info_save(card, c.s.get()), 0);
        // The record is destroyed before the bytes are compared, so a command sent by its
        // destruction would show up as a difference.
        contact_info_destroy(card);
        EXPECT_EQ(c.sent_after_login(), joined(kCardEnter + std::string("SHOW\r\n"), k.save));
        EXPECT_EQ(c.server.failure(), "");
    }
}

// The first key is valid and the second is not: one unknown key gives up the whole record instead
// of returning it half filled.
TEST(ContactInfo, AKeyOutsideTheTableFailsTheLoad) {
    fake::Script s;
    s.login().expect(kCardEnter).send(ok(kCardPrompt)).expect("SHOW\r\n")
        .send(card_show("  firstName = \"John\"\r\n  pagerNumber = \"12\"\r\n"));
    Conversation c(s);
    ASSERT_TRUE(c.s);
    errors_clear();
    EXPECT_EQ(contact_info_load(c.s.get(), below_account(CONTEXT_CONTACT_INFO, kCardEnter).release()), nullptr);
    EXPECT_TRUE(support::errors_mention("Invalid response: pagerNumber"));
    errors_clear();
    // A null record is an error even for a getter. This call and the save below record one entry
    // each, which is why the list holds the same message twice.
    EXPECT_EQ(contact_info_first_name_get(nullptr), nullptr);
    EXPECT_EQ(contact_info_save(nullptr, c.s.get()), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: contact_info", "Invalid argument: contact_info"}));
}

// ------------------------------------------------------------ webmail data

namespace {

const std::string kMailPrompt = "<webmaildata#> ";
const char *kMailEnter = "CONFIG WEBMAILDATA\r\n";

std::string mail_show(const std::string &lines) {
    return "general parameters for the webmaildata context:\r\n" + lines + ok(kMailPrompt);
}

// A reply without the two settings of version 6, replyTo and enableNewEmailNotification. It mixes
// quoted texts, a bare number, yes/no values and a signature over two lines.
const std::string kMail5 = mail_show("  skin = \"classic\"\r\n"
                                     "  pageSize = 25\r\n"
                                     "  hideDeletedMessages = no\r\n"
                                     "  useRcptContacts = no\r\n"
                                     "  signature = \"--\r\nJohn\"\r\n"
                                     "  sendReadReceipts = \"never\"\r\n"
                                     "  workingDays = \"1-5\"\r\n"
                                     "  secretQuestion = \"Pet?\"\r\n");
// YES in capitals must be read as 1.
const std::string kMail6 = mail_show("  skin = \"classic\"\r\n"
                                     "  replyTo = \"desk@example.com\"\r\n"
                                     "  enableNewEmailNotification = YES\r\n");

} // namespace

TEST(Webmaildata, ChangedSettingsGoOutInTableOrderThenTheContextsAreLeft) {
    // The version given at login decides which settings a record has, so each case names its
    // version along with a reply that fits it.
    struct Case {
        const char *name;
        const char *version;
        std::string show;
        std::function<void(webmaildata *)> check; // values as loaded
        std::function<void(webmaildata *)> change;
        Exchange save;
    } cases[] = {
        {"settings of every kind, one never sent", "5.3.0 build 2", kMail5,
         [](webmaildata *w) {
             EXPECT_EQ(webmaildata_page_size_get(w), 25);
             EXPECT_STREQ(webmaildata_signature_get(w), "--\r\nJohn");
             EXPECT_STREQ(webmaildata_secretQuestion_get(w), "Pet?");
             // The list is emptied so that the entry checked below can come only from the getter
             // call between.
             errors_clear();
             EXPECT_EQ(webmaildata_reply_to_get(w), nullptr); // not on this version
             EXPECT_TRUE(support::errors_mention("Invalid argument: field"));
         },
         [](webmaildata *w) {
             // The middle line is a lone dot and must arrive doubled inside the ESET text.
             webmaildata_signature_set(w, "--\r\n.\r\nJohn");
             // A value other than 0 counts as yes, so 3 is sent as "yes". The command uses the key
             // useRcptContacts, which differs from the setter's name.
             webmaildata_use_domain_contacts_set(w, 3);
             // This is the setting that is never sent: the change from no to yes has no command in
             // the exchange, and the save still returns 0.
             webmaildata_hide_deleted_messages_set(w, 1);
             // Numbers go out without quotes: 25 becomes "SET pageSize 50".
             webmaildata_page_size_set(w, 50);
             webmaildata_send_read_receipts_set(w, "ask");
             // The reply does not show secretAnswer, yet a value set here is sent like a change to
             // a loaded one.
             webmaildata_secretAnswer_set(w, "Rex");
         },
         {{"SET pageSize 50\r\n", ok(kMailPrompt)},
          {"SET useRcptContacts yes\r\n", ok(kMailPrompt)},
          {"ESET signature\r\n", fake::continuation()},
          {"--\r\n..\r\nJohn\r\n.\r\n", ok(kMailPrompt)},
          {"SET sendReadReceipts \"ask\"\r\n", ok(kMailPrompt)},
          {"SET secretAnswer \"Rex\"\r\n", ok(kMailPrompt)}}},
        {"settings of version 6 are read but not changed", "6.1.0 build 3", kMail6,
         [](webmaildata *w) {
             EXPECT_STREQ(webmaildata_reply_to_get(w), "desk@example.com");
             EXPECT_EQ(webmaildata_enable_new_email_notification_get(w), 1);
         },
         [](webmaildata *w) { webmaildata_skin_set(w, "modern"); },
         {{"SET skin \"modern\"\r\n", ok(kMailPrompt)}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation c(script_for(k.version, kMailEnter, kMailPrompt, k.show, k.save));
        ASSERT_TRUE(c.s);
        webmaildata *w = webmaildata_load(c.s.get(), below_account(CONTEXT_WEBMAIL_DATA, kMailEnter).release());
        ASSERT_NE(w, nullptr) << ::testing::PrintToString(support::error_messages());
        // The loaded values are checked before the change, while the record still mirrors the
        // reply.
        k.check(w);
        k.change(w);
        EXPECT_EQ(webmaildata_save(w, c.s.get()), 0);
        webmaildata_destroy(w);
        EXPECT_EQ(c.sent_after_login(), joined(kMailEnter + std::string("SHOW\r\n"), k.save));
        EXPECT_EQ(c.server.failure(), "");
    }
}

TEST(Webmaildata, AVersion6SettingShownByAnOlderServerFailsTheLoad) {
    fake::Script s;
    // The login reports version 5.3.0, for which replyTo is switched off; the same line loads
    // under 6.1.0 in the case above. The key is known, so the message speaks of a disabled field
    // and not of an invalid response.
    s.login("admin", "secret", "5.3.0 build 2").expect(kMailEnter).send(ok(kMailPrompt)).expect("SHOW\r\n")
        .send(mail_show("  replyTo = \"desk@example.com\"\r\n"));
    Conversation c(s);
    ASSERT_TRUE(c.s);
    errors_clear();
    EXPECT_EQ(webmaildata_load(c.s.get(), below_account(CONTEXT_WEBMAIL_DATA, kMailEnter).release()), nullptr);
    EXPECT_TRUE(support::errors_mention("Field 'replyTo' is disabled for the current object."));
}
