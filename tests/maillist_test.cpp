// Mailing lists against scripted conversations and the fake server's
// model: what a load reads (settings, removed headers, subscribers), the
// save of settings, queued header and subscriber changes and subscriber
// renames, the ADD context of a new list, and what a failed save keeps (a
// refused rename is one row of the save transaction test).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/maillist_impl.h"
#include "domain_object_support.h"
#include "tavrix/alive.h"
#include "tavrix/maillist.h"

using support::Session;

namespace {

// Each scripted reply ends in the prompt of the context the CLI is in after the command: the list,
// one subscriber of it, or the domain around it. A refusal carries the prompt of the context it
// happened in, so a failing DONE still answers with the user prompt.
const std::string kPrompt = "<list#> ";
const std::string kUserPrompt = "<user#> ";
const std::string kDomainPrompt = "<domain#> ";
// This is the first command of a load of an existing list, and also what a later save sends to get
// back into the list after a COMMIT or BACK has left it for the domain.
const std::string kEnter = "UPDATE LIST NAME news\r\n";
const std::string kAdd = "ADD LIST NAME news passwd pw1 adminEmail boss@example.com\r\n";

std::string show(const std::string &lines) { return support::show("list", lines, kPrompt); }

// An empty vector gives the heading and the final OK with nothing between, which is the reply for
// a list that removes no headers.
std::string headers(const std::vector<std::string> &names) {
    std::string out = "The list of headers to be removed for this list:\r\n";
    for (const std::string &n : names)
        out += n + "\r\n";
    return out + fake::ok(kPrompt);
}

// The rows follow a title, a column line and a dashed line. The caller ends each row with CR LF
// and writes the bar even when the name is missing.
std::string users(const std::string &rows) {
    return "The list of Users for this mail list:\r\nemail | name\r\n-----------\r\n" + rows + fake::ok(kPrompt);
}

// The subscriberCpt key is in capitals to exercise key matching, and there is no description line,
// because the load test expects that getter to give NULL.
const std::string kShow = show("name = \"news\"\r\nservices = (smtpIncoming webmail)\r\nSUBSCRIBERCPT = \"join\"\r\n"
                               "enabledRcpts = subscribe request\r\nadminConfirm = yes\r\nwelcome = \"Hello\"\r\n");
const std::string kHeaders = headers({"X-Spam", "Received"});
// The second row stops after the bar, which must load as a subscriber whose name is NULL rather
// than an empty string.
const std::string kUsers = users("ann@example.com | Ann\r\nbob+news@example.com |\r\n");

// The parameters follow the order of the conversation: enter, SHOW, removed headers, subscribers.
// A test replaces one reply to make the load fail at that step, and passes an empty reply for a
// query it does not expect to be reached.
fake::Script load_script(const std::string &enter = kEnter, const std::string &show_reply = kShow,
                         const std::string &header_reply = kHeaders, const std::string &user_reply = kUsers) {
    return objects::load_script(kPrompt, enter, show_reply,
                                {{"LIST RemoveHeaders\r\n", header_reply}, {"LIST users\r\n", user_reply}});
}

using objects::Conversation;
using List = objects::Owned<maillist, int, maillist_destroy>;

// The enter text must be the one the script was built with; the new-list test therefore gives kAdd
// to both.
maillist *load(session *s, const std::string &enter = kEnter) { return objects::load(maillist_load, s, enter); }

// The names are copied into strings while the iterator is alive, so the result can still be
// compared after the iterator is destroyed or the list has changed.
std::vector<std::string> header_names(maillist *l) {
    return objects::walk<maillist, remove_header_iterator, remove_header>(
        l, remove_header_iterator_begin, remove_header_iterator_has_value, remove_header_iterator_value,
        remove_header_iterator_next, remove_header_iterator_destroy,
        [](remove_header *h) { return std::string(remove_header_name_get(h)); });
}

// "address=name" of every subscriber ("address=NULL" without a name).
std::vector<std::string> subscribers(maillist *l) {
    return objects::walk<maillist, list_user_iterator, list_user>(
        l, list_user_iterator_begin, list_user_iterator_has_value, list_user_iterator_value, list_user_iterator_next,
        list_user_iterator_destroy, [](list_user *u) {
            // The getter's NULL is tested before it reaches std::string, which cannot be built
            // from a null pointer.
            return std::string(list_user_get_email(u)) + "=" + (list_user_get_name(u) ? list_user_get_name(u) : "NULL");
        });
}

std::vector<std::string> queued(maillist *l) {
    return objects::walk<maillist, maillist_command_iterator, pending_command>(
        l, maillist_command_iterator_begin, maillist_command_iterator_has_value, maillist_command_iterator_value,
        maillist_command_iterator_next, maillist_command_iterator_destroy, [](pending_command *c) {
            // Headers and subscribers share one queue, and the item pointer does not tell which it
            // points to. The kind has to be asked before the cast; the wrong cast would read one
            // record as the other.
            std::string what = is_user_command(c->kind) ? static_cast<list_user *>(c->item)->email
                                                        : static_cast<remove_header *>(c->item)->name;
            return (pending_command_is_removal(c->kind) ? "-" : "+") + what;
        });
}

} // namespace

TEST(Maillist, LoadReadsSettingsHeadersAndSubscribers) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    List r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr) << ::testing::PrintToString(support::error_messages());
    // The comparison covers the exact bytes and their order, so an extra query or a swapped one
    // fails here even if all the values load correctly.
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST RemoveHeaders\r\nLIST users\r\n");
    EXPECT_STREQ(maillist_name_get(r.p), "news");
    EXPECT_STREQ(maillist_subscribe_rcpt_get(r.p), "join"); // key matched in any case
    EXPECT_STREQ(maillist_enabled_rcpts_get(r.p), "subscribe request");
    EXPECT_EQ(maillist_admin_confirm_get(r.p), 1);
    EXPECT_STREQ(maillist_welcome_get(r.p), "Hello");
    // A setting absent from the SHOW reply stays NULL, which keeps "not sent" apart from an empty
    // value.
    EXPECT_EQ(maillist_description_get(r.p), nullptr);
    EXPECT_NE(maillist_services_get(r.p), nullptr);
    EXPECT_EQ(header_names(r.p), (std::vector<std::string>{"X-Spam", "Received"}));
    EXPECT_EQ(subscribers(r.p), (std::vector<std::string>{"ann@example.com=Ann", "bob+news@example.com=NULL"}));
    // Lookups ignore case; a subscriber without a name has no name to match.
    EXPECT_EQ(maillist_list_user_get_by_email(r.p, "BOB+NEWS@example.com"),
              maillist_list_user_get_by_email(r.p, "bob+news@example.com"));
    // The comparison above would also hold if both lookups gave NULL, so this line proves that the
    // subscriber was really found.
    EXPECT_NE(maillist_list_user_get_by_email(r.p, "bob+news@example.com"), nullptr);
    EXPECT_NE(maillist_list_user_get_by_name(r.p, "ANN"), nullptr);
    EXPECT_EQ(maillist_list_user_get_by_name(r.p, ""), nullptr);
    EXPECT_NE(maillist_remove_header_get_by_name(r.p, "x-spam"), nullptr);

    // Each row spoils one reply and names the error entry it must leave. The last one has an
    // address without the bar, so the row does not fit the table form.
    struct Case {
        const char *name;
        std::string show, headers, users;
        const char *message;
    } cases[] = {
        {"key outside the table", show("name = \"news\"\r\nnote = \"x\"\r\n"), "", "", "Invalid response: note"},
        {"inherited mark", show("name = \"news\"\r\nmoderate = \"all\" [inherited]\r\n"), kHeaders, "",
         "Invalid response: [inherited]"},
        {"refused header list", kShow, fake::err("Busy", kPrompt), "", "Busy"},
        {"refused subscriber list", kShow, kHeaders, fake::err("No users here", kPrompt),
         "CLI command error: No users here"},
        {"subscriber row out of place", kShow, kHeaders, users("ann@example.com\r\n"), "Invalid response: a"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation failing(load_script(kEnter, k.show, k.headers, k.users));
        ASSERT_TRUE(failing.s.get());
        // Entries left by the login or by an earlier row must not satisfy the check on this row's
        // message.
        errors_clear();
        EXPECT_EQ(load(failing.s.get()), nullptr);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
    }
}

// The ADD command opens the list context but creates nothing lasting until COMMIT. The script
// fixes the order of the save: settings first, then headers, then subscribers, each subscriber
// closed by its own DONE.
TEST(Maillist, NewListReadsNoSubscribersAndIsCreatedByItsFirstSave) {
    fake::Script script = load_script(kAdd, show("name = \"news\"\r\nservices = (smtpIncoming)\r\n"), headers({}), "");
    script.expect("SET description \"Weekly news\"\r\n").send(fake::ok(kPrompt))
        .expect("ADD REMOVEHEADER X-Spam\r\n").send(fake::ok(kPrompt))
        .expect("ADD USER EMAIL \"ann@example.com\" NAME \"Ann Lee\"\r\n").send(fake::ok(kUserPrompt))
        .expect("DONE\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        // From now on the list exists and is entered by the UPDATE form.
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    List r{load(c.s.get(), kAdd)};
    ASSERT_NE(r.p, nullptr) << ::testing::PrintToString(support::error_messages());
    // A count of -1 differs from 0, which would mean that the subscribers were read and there were
    // none. Walking the list in this state still has to work and give nothing.
    EXPECT_EQ(r.p->users.count, -1) << "not loaded";
    EXPECT_EQ(subscribers(r.p), std::vector<std::string>{});
    EXPECT_EQ(maillist_description_set(r.p, "Weekly news"), 0);
    EXPECT_EQ(remove_header_add(r.p, "X-Spam"), 0);
    list_user *ann = list_user_add(r.p, "ann@example.com", "Ann");
    ASSERT_NE(ann, nullptr);
    // Renamed before its first save: added under the name it has then, and
    // no rename is left to send.
    EXPECT_EQ(list_user_change_name(ann, "Ann Lee"), 0);
    EXPECT_EQ(maillist_save(r.p, c.s.get()), 0);
    EXPECT_EQ(queued(r.p), std::vector<std::string>{});
    // Nothing is queued now, yet the save still enters the list and commits. It must enter with
    // the UPDATE form; sending ADD again would not match the script.
    EXPECT_EQ(maillist_save(r.p, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// The first save gets two header commands accepted, then the new subscriber is refused at DONE,
// not at ADD USER. Two BACKs leave the user and list contexts, and the removal behind it is not
// sent. The second save enters again and sends just the two commands that remain.
TEST(Maillist, FailedSaveKeepsExactlyTheCommandsNotAccepted) {
    fake::Script script = load_script();
    script.expect("ADD REMOVEHEADER X-Mailer\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE REMOVEHEADER Received\r\n").send(fake::ok(kPrompt))
        .expect("ADD USER EMAIL \"cy@example.com\" NAME \"Cy\"\r\n").send(fake::ok(kUserPrompt))
        .expect("DONE\r\n").send(fake::err("Mailbox quota exceeded", kUserPrompt))
        .expect("BACK\r\n").send(fake::ok(kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("ADD USER EMAIL \"cy@example.com\" NAME \"Cy\"\r\n").send(fake::ok(kUserPrompt))
        .expect("DONE\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE USER EMAIL ann@example.com\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    List r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(remove_header_add(r.p, "X-Mailer"), 0);
    // The lookup ignores case, but the command carries the spelling the server gave: "received"
    // here is sent as "Received".
    EXPECT_EQ(remove_header_remove_by_name(r.p, "received"), 0);
    EXPECT_NE(list_user_add(r.p, "cy@example.com", "Cy"), nullptr);
    EXPECT_EQ(maillist_list_user_remove_by_email(r.p, "ann@example.com"), 0);
    // The first removal takes the subscriber out of the loaded list at once, although the server
    // hears of it only at a save, so the second call finds nobody and must not queue a second
    // command.
    EXPECT_EQ(maillist_list_user_remove_by_email(r.p, "ann@example.com"), -1) << "removed once";
    // The queue keeps the order of the calls across headers and subscribers, and the save sends it
    // in that order.
    EXPECT_EQ(queued(r.p), (std::vector<std::string>{"+X-Mailer", "-Received", "+cy@example.com", "-ann@example.com"}));
    EXPECT_EQ(maillist_save(r.p, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Mailbox quota exceeded");
    // Accepted commands leave the queue one by one, not at the COMMIT. The refused command stays
    // at the front, so the next save resumes with it.
    EXPECT_EQ(queued(r.p), (std::vector<std::string>{"+cy@example.com", "-ann@example.com"}));
    EXPECT_EQ(maillist_save(r.p, c.s.get()), 0);
    EXPECT_EQ(queued(r.p), std::vector<std::string>{});
    // An added header goes to the end of the loaded list, and the saves do not reorder it.
    EXPECT_EQ(header_names(r.p), (std::vector<std::string>{"X-Spam", "X-Mailer"}));
    EXPECT_EQ(subscribers(r.p), (std::vector<std::string>{"bob+news@example.com=NULL", "cy@example.com=Cy"}));
    EXPECT_EQ(c.server.failure(), "");
}

// A rename is a mark on the subscriber, and the save visits the subscribers in list order. Ann's
// rename is accepted and Bob's is refused at SET NAME, so the second save must send Bob's alone.
TEST(Maillist, SubscriberRenamesInListOrderKeepTheirMarkUntilDone) {
    fake::Script script = load_script();
    script.expect("UPDATE USER EMAIL \"ann@example.com\"\r\n").send(fake::ok(kUserPrompt))
        .expect("SET NAME \"Ann Lee\"\r\n").send(fake::ok(kUserPrompt))
        .expect("DONE\r\n").send(fake::ok(kPrompt))
        .expect("UPDATE USER EMAIL \"bob+news@example.com\"\r\n").send(fake::ok(kUserPrompt))
        .expect("SET NAME \"Bob\"\r\n").send(fake::err("Name too short", kUserPrompt))
        .expect("BACK\r\n").send(fake::ok(kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("UPDATE USER EMAIL \"bob+news@example.com\"\r\n").send(fake::ok(kUserPrompt))
        .expect("SET NAME \"Bob\"\r\n").send(fake::ok(kUserPrompt))
        .expect("DONE\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    List r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    list_user *ann = maillist_list_user_get_by_email(r.p, "ann@example.com");
    list_user *bob = maillist_list_user_get_by_email(r.p, "bob+news@example.com");
    // Bob is renamed first on purpose: the script still expects Ann first, which tells list order
    // from call order.
    EXPECT_EQ(list_user_change_name(bob, "Bob"), 0);
    EXPECT_EQ(list_user_change_name(ann, "Ann Lee"), 0);
    // Repeating the change must not add a second rename; the script has a single UPDATE USER for
    // Ann.
    EXPECT_EQ(list_user_change_name(ann, "Ann Lee"), 0);
    EXPECT_EQ(maillist_save(r.p, c.s.get()), -1);
    // The mark falls when the subscriber's own DONE is accepted, even though the save as a whole
    // failed. Bob's mark stays up and is what makes the next save retry him.
    EXPECT_EQ(ann->renamed, 0);
    EXPECT_EQ(bob->renamed, 1);
    EXPECT_EQ(maillist_save(r.p, c.s.get()), 0);
    EXPECT_EQ(bob->renamed, 0);
    EXPECT_EQ(c.server.failure(), "");
}

// The calls run while the table is being initialised, in the order of its rows, so every refusal
// has already happened when the loops below begin. The script holds only the load, as none of
// these calls may send anything.
TEST(Maillist, RefusedValuesAndMissingArguments) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    List r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    list_user *ann = maillist_list_user_get_by_email(r.p, "ann@example.com");
    // The prefix takes 17 characters, the name 240 and the line end 2. The name is refused when it
    // is set, before a save would have to build a command longer than its 256-byte buffer.
    const std::string long_name(240, 'n'); // "UPDATE LIST NAME " + name + CR LF: 259
    struct Case {
        const char *name;
        bool refused;
        const char *message;
    } cases[] = {
        {"subscriber address with a blank", list_user_add(r.p, "a b@example.com", "A") == nullptr,
         "Invalid argument: user_email"},
        {"subscriber address with a quote", list_user_add(r.p, "a\"b@example.com", "A") == nullptr,
         "Invalid argument: user_email"},
        {"subscriber name with a quote", list_user_add(r.p, "a@example.com", "say \"hi\"") == nullptr,
         "Invalid argument: user_name"},
        {"subscriber name with a line end", list_user_change_name(ann, "Ann\r\nQUIT") == -1,
         "Invalid argument: name"},
        {"missing subscriber name", list_user_add(r.p, "a@example.com", nullptr) == nullptr,
         "Invalid argument: user_name"},
        {"header name of two words", remove_header_add(r.p, "X Spam") == -1, "Invalid argument: header_name"},
        {"list name of two words", maillist_name_set(r.p, "two words") == -1, "Invalid argument: name"},
        {"list name whose UPDATE command cannot fit", maillist_name_set(r.p, long_name.c_str()) == -1,
         "Buffer too small 256 and needing 259"},
        {"header of another list", remove_header_remove(r.p, nullptr) == -1, "Invalid argument: header"},
        {"missing list", maillist_save(nullptr, c.s.get()) == -1, "Invalid argument: maillist"},
        {"missing list to destroy", maillist_destroy(nullptr) == -1, "Invalid argument: maillist"},
        {"missing list of a lookup", maillist_list_user_get_by_name(nullptr, "x") == nullptr,
         "Invalid argument: ##type"},
        {"missing list of the switch set", maillist_services_get(nullptr) == nullptr, "Invalid argument: maillist"},
        {"missing list of an iterator", list_user_iterator_begin(nullptr) == nullptr, "Invalid argument: maillist"},
        {"missing list of a child getter", maillist_webmaildata_get(nullptr, c.s.get()) == nullptr,
         "Invalid argument: maillist"},
    };
    for (const Case &k : cases) {
        EXPECT_TRUE(k.refused) << k.name;
    }
    std::vector<std::string> messages = support::error_messages();
    // The log is not cleared between calls and some rows share a message, so this only shows that
    // each text was logged; the flag checked above ties the refusal to its row.
    for (const Case &k : cases)
        EXPECT_NE(std::find(messages.begin(), messages.end(), k.message), messages.end()) << k.name;
    // A refused call must leave no trace: the old names stand, nothing is queued, and both loaded
    // subscribers are still there.
    EXPECT_STREQ(maillist_name_get(r.p), "news");
    EXPECT_STREQ(list_user_get_name(ann), "Ann");
    EXPECT_EQ(queued(r.p), std::vector<std::string>{});
    EXPECT_EQ(subscribers(r.p).size(), 2u);
}

// Here the model keeps state between commands, so what one save wrote is read back by a fresh load
// instead of being scripted.
TEST(Maillist, EndToEndAgainstTheModel) {
    objects::ModelDomain m;
    ASSERT_NE(m.d, nullptr);
    fake::Model &model = m.model;
    session *s = m.s.get();
    domain *d = m.d;

    errors_clear();
    List created{domain_add_maillist(d, s, "news", "s3cret", "boss@example.com")};
    ASSERT_NE(created.p, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(maillist_admin_email_get(created.p), "boss@example.com");
    EXPECT_EQ(remove_header_add(created.p, "X-Spam"), 0);
    EXPECT_NE(list_user_add(created.p, "ann+lists@example.com", "Ann"), nullptr);
    // The value spans several lines, one of them a lone dot, and must come back unchanged from the
    // later load, with that dot taken as text and not as the end of the value.
    EXPECT_EQ(maillist_body_end_set(created.p, "-- \r\n.\r\nunsubscribe: mail leave@example.com"), 0);
    EXPECT_EQ(maillist_save(created.p, s), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_FALSE(model.has_context("domain:example.com/list:news/user:ann+lists@example.com"));

    // Renamed, and found under the new name only after the commit.
    EXPECT_EQ(maillist_name_set(created.p, "digest"), 0);
    EXPECT_EQ(maillist_save(created.p, s), 0);
    EXPECT_EQ(domain_update_maillist(d, s, "news"), nullptr);
    // The list is opened again under its new name, so the checks below see what the server holds
    // and not what the first object remembers.
    List opened{domain_update_maillist(d, s, "digest")};
    ASSERT_NE(opened.p, nullptr);
    EXPECT_EQ(header_names(opened.p), std::vector<std::string>{"X-Spam"});
    EXPECT_EQ(subscribers(opened.p), std::vector<std::string>{"ann+lists@example.com=Ann"});
    EXPECT_STREQ(maillist_body_end_get(opened.p), "-- \r\n.\r\nunsubscribe: mail leave@example.com");
    EXPECT_STREQ(maillist_password_get(opened.p), "s3cret");
    // The rename is left pending while the two child getters below talk to the server. They must
    // neither lose it nor disturb the save that follows.
    EXPECT_EQ(list_user_change_name(maillist_list_user_get_by_email(opened.p, "ann+lists@example.com"), "Ann L"), 0);
    registry_information *info = maillist_registry_information_get(opened.p, s);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(registry_information_messages_count_get(info), "12");
    // The record belongs to the caller and is destroyed on its own, apart from the list it was
    // read through; the webmail record below is handled the same way.
    registry_information_destroy(info);
    webmaildata *w = maillist_webmaildata_get(opened.p, s);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(webmaildata_skin_get(w), "default");
    webmaildata_destroy(w);
    EXPECT_EQ(maillist_save(opened.p, s), 0);
    // This reads the model directly: the subscribers are stored under the list's new name, keyed
    // by address with the name as value.
    EXPECT_EQ(model.context("domain:example.com/list:digest/users").get("ann+lists@example.com"), "Ann L");

    // The password of a new list is never part of an error entry.
    errors_clear();
    // The rename above has made "digest" an existing list, so this ADD is refused, and the refused
    // command is one that carries the password.
    EXPECT_EQ(domain_add_maillist(d, s, "digest", "t0psecret", "boss@example.com"), nullptr);
    for (const std::string &entry : support::error_messages())
        EXPECT_EQ(entry.find("t0psecret"), std::string::npos) << entry;
}
