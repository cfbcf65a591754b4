// A value that its command can never carry is refused where it comes in:
// by the setter of every sent string setting of every record, whatever its
// kind, and by every queue when the change is queued.  A refusal leaves the
// value, its change mark and the queue as they were, so that the record's
// other changes still save.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fake/model_account.h"
#include "fake/model_admin_limits.h"
#include "fake/model_classes.h"
#include "fake/model_domain.h"
#include "fake/model_listeners.h"
#include "fake/model_mail.h"
#include "fake/model_maillist.h"
#include "fake/model_quotas.h"
#include "fake/model_registration.h"
#include "fake/model_server.h"
#include "fake/model_web.h"
#include "model_session_support.h"
#include "protocol/field_impl.h"
#include "protocol/record.h"
#include "protocol/row.h"
#include "record_case.h"
#include "session_support.h"
#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/admin_limits.h"
#include "tavrix/domain.h"
#include "tavrix/group.h"
#include "tavrix/listener.h"
#include "tavrix/mail.h"
#include "tavrix/maillist.h"
#include "tavrix/public_folder.h"
#include "tavrix/registration.h"
#include "tavrix/server.h"
#include "tavrix/web.h"

// The list of records is expanded twice under two meanings of one macro: here into declarations,
// in kRecords into table rows. The declarations stand outside the unnamed namespace below, because
// inside it they would name new local objects instead of the descriptions defined elsewhere. The
// macro is undefined after each use, so that the next definition does not clash with it.
#define TVX_RECORD(name) extern const rec_desc name##_desc;
#include "all_records.inc"
#undef TVX_RECORD

namespace {

// Pairs a record's description with its spelled name, which serves in the traces and failure
// messages.
struct Described {
    const char *name;
    const rec_desc *desc;
};

// Each row takes the name as text with # and the address of the matching description with ##. A
// record added to the list therefore enters the tests below without a change here.
const Described kRecords[] = {
#define TVX_RECORD(name) {#name, &name##_desc},
#include "all_records.inc"
#undef TVX_RECORD
};

// How a string setting travels, as its description says.
enum class Form { quoted, eset, unquoted, word, key };

// Tells which set of sample values applies to a setting. The order of the tests matters: a key is
// recognised first, so a key that is also marked REC_WORD still gets the key samples, which refuse
// an empty text where the word samples take one.
Form form_of(const rec_setting &st) {
    // Zero is a valid index here, so the test is for zero or more and not for nonzero.
    if (st.rekey >= 0)
        return Form::key;
    if (st.flags & REC_WORD)
        return Form::word;
    if (st.flags & REC_ESET)
        return Form::eset;
    // What has no flag of its own is told apart by its kind: a list travels bare, the rest between
    // double quotes.
    return st.kind == REC_LIST ? Form::unquoted : Form::quoted;
}

// One sample and what the setter must do with it. The buffer mark has a meaning only where fits is
// false: it picks which of the two error entries is expected.
struct Value {
    std::string text;
    bool fits;
    bool buffer; // refused with the buffer entry, not the setting's name
};

// The values each form must refuse, and some it must take.
std::vector<Value> values_of(Form form, bool unquoted) {
    // 300 characters alone exceed the 256-byte command buffer, so the sample is too long whatever
    // the length of the setting's key.
    const std::string too_long(300, 'x');
    switch (form) {
    // A double quote or a line end would close the value early. Trailing backslashes are refused
    // by their count: one or three leave the last one escaping the closing quote, while two pair
    // up and leave the quote alone. An apostrophe is harmless between double quotes, and an empty
    // value is a valid one.
    case Form::quoted:
        return {{"say \"hi\"", false, false}, {"one\r\ntwo", false, false}, {"one\ntwo", false, false},
                {"ends in \\", false, false}, {"ends in \\\\\\", false, false}, {too_long, false, true},
                {"ends in \\\\", true, false}, {"it's one line", true, false}, {"", true, false}};
    // The value travels as a body of lines, so quotes, a last backslash and 300 characters all
    // fit. What cannot travel is a line of exactly two dots, alone or between others, and a
    // carriage return without its line feed. A line with a single dot is taken.
    case Form::eset:
        return {{"one\r\n..\r\nthree", false, false}, {"..", false, false}, {"one\rtwo", false, false},
                {"one\r\n.\r\nthree\r\n", true, false}, {"say \"hi\" \\", true, false}, {too_long, true, false}};
    // With no quotes around the value, a last backslash has nothing to escape and is accepted,
    // unlike in the quoted form. Both kinds of quote are refused, even in balanced pairs, and the
    // length limit of a one-line command holds.
    case Form::unquoted: // a list: words separated by blanks, never a quote
        return {{"one\r\ntwo", false, false}, {"two\n", false, false}, {too_long, false, true},
                {"(subscribe \"post\")", false, false}, {"it's", false, false}, {"\"", false, false},
                {"PLAIN LOGIN", true, false}, {"(a b) c\\", true, false}, {"", true, false}};
    // A blank or a tab would split the word in two, so these are refused on top of what a list
    // refuses. The empty word is still taken.
    case Form::word:
        return {{"two words", false, false}, {"quo\"te", false, false}, {"it's", false, false},
                {"tab\there", false, false}, {"line\r\n", false, false}, {too_long, false, true},
                {"one-word", true, false}, {"", true, false}};
    // A key must satisfy two commands at once. An empty name could not be found again by the enter
    // command, so it is refused here alone among the forms. The text ending in a backslash depends
    // on the caller's flag: it fits when the key's SET is bare and not when it is quoted.
    case Form::key: // one word in the enter command, and its SET's form
        return {{"", false, false}, {"two words", false, false}, {"ends\\", unquoted, false},
                {too_long, false, true}, {"name-2", true, false}};
    }
    // Reached by no listed form; it gives the function a result on each path.
    return {};
}

// A copy of a description with every gate open, so that each setting is
// enabled in a record made without a chain.
struct Opened {
    // Must be filled before desc is used, and must live as long as the record made from it,
    // because desc points into this vector. Copying an Opened would leave the copy's desc pointing
    // at the settings of the source.
    std::vector<rec_setting> settings;
    rec_desc desc;
    // The settings are copied one by one and the description as a whole, so the shared constant
    // description is not touched when the gates are opened.
    explicit Opened(const rec_desc *d) : settings(d->settings, d->settings + d->count), desc(*d) {
        for (rec_setting &st : settings) {
            // Zero stands for no limit in the version bounds, and likewise for no condition in the
            // masks of the next line. Left as they were, a gated setting would be uninitialised in
            // a record without a chain, and the loop of the test would skip it.
            st.since = st.until = st.save_until = st.not_owner_since = 0;
            st.in_kinds = st.not_in_kinds = st.owner_kinds = st.not_owner_kinds = 0;
        }
        // Without this step the copied description would still lead to the original settings, with
        // their gates closed.
        desc.settings = settings.data();
    }
};

// Walks every sendable string setting of every record in the table and tries each sample of its
// form through rec_str_set, checking the result, the value held, the change mark and the exact
// error entry.
TEST(RecordValues, EverySentStringSettingRefusesAValueItsCommandCannotCarry) {
    std::set<Form> seen;
    for (const Described &r : kRecords) {
        // A listing row is never sent, and made by its own constructor.
        if (rec_is_row(r.desc))
            continue;
        // Opened is declared before the record is made and outlives rec_destroy at the end of the
        // turn, since the record is made, changed and destroyed through this description.
        Opened o(r.desc);
        void *record = rec_new(&o.desc, 99);
        ASSERT_NE(record, nullptr) << r.name;
        // Fields and settings run in parallel: index i names the same setting in both arrays.
        field *f = rec_fields(&o.desc, record);
        for (int i = 0; i < o.desc.count; i++) {
            // The reference stays good through the loop because the vector of settings is not
            // resized after its construction.
            const rec_setting &st = o.settings[i];
            // Never sent: read-only snapshots, whose keys are no SET words.
            if (field_is_uninited(&f[i]) || !field_is_string(&f[i]) || field_is_no_save(&f[i]) ||
                strpbrk(st.key, " \t"))
                continue;
            SCOPED_TRACE(std::string(r.name) + "." + st.key);
            // Asked apart from the form, because a key may have either kind of SET. It decides
            // both the backslash sample of a key and the two bytes of quotes in the length worked
            // out below.
            const bool unquoted = st.kind == REC_LIST || (st.flags & REC_WORD);
            for (const Value &v : values_of(form_of(st), unquoted)) {
                // The text is printed escaped, so that line ends and tabs in a sample can be read
                // in a failure.
                SCOPED_TRACE(::testing::PrintToString(v.text));
                // Put in directly, past the check of rec_str_set, so that each sample starts from
                // the same known value whatever the previous one left. The mark is cleared next,
                // since otherwise a mark left by this preparation could pass for one set by the
                // refused call.
                ASSERT_EQ(field_string_set(&f[i], "kept"), 0);
                field_reset_is_dirty(&f[i]);
                errors_clear();
                int result = rec_str_set(&o.desc, record, i, v.text.c_str());
                // A record whose values travel in a command of its own checks
                // their form here, and that command its length.
                if (v.fits || (v.buffer && o.desc.no_set)) {
                    // Both accepted cases end here: a text that fits, and an overlong one in a
                    // record flagged no_set. The value read back must be the whole text, not a
                    // shortened one.
                    EXPECT_EQ(result, 0) << ::testing::PrintToString(support::error_messages());
                    EXPECT_STREQ(field_string_get(&f[i]), v.text.c_str());
                    continue;
                }
                EXPECT_EQ(result, -1);
                // The refusal has to come before anything is stored: the old value is still there,
                // and it is still unmarked, so a later save has nothing to send for it.
                EXPECT_STREQ(field_string_get(&f[i]), "kept");
                EXPECT_EQ(field_is_dirty(&f[i]), 0);
                // Named by the setting, never by the value (it may be a
                // secret); a value too long for its SET gets the buffer
                // entry of that command.
                const std::string key = st.set_key ? st.set_key : st.key;
                // The length of the whole command line, where the fixed part is "SET ", a blank
                // and the line end, 7 bytes, plus 2 for quotes. A quoted setting with a
                // four-letter key and the 300-character sample needs 9 + 4 + 300 = 313. The key
                // counted is the one sent, while the other entry names the setting by its own key.
                const size_t needed = (unquoted ? 7 : 9) + key.size() + v.text.size();
                const std::vector<std::string> expected{
                    v.buffer ? "Buffer too small 256 and needing " + std::to_string(needed)
                             : "Invalid argument: " + std::string(st.key)};
                // The lists are compared whole, so a second entry for the same refusal would fail
                // as well.
                EXPECT_EQ(support::error_messages(), expected);
                // The same text held already, but taken without the check
                // (as a SHOW gives it) after a value the check took, is
                // refused all the same, and stays as it was.
                ASSERT_EQ(rec_str_set(&o.desc, record, i, "kept"), 0);
                // Stores the refused text behind the setter's back, so the field now equals what
                // is about to be set. A setter that took equality alone as proof of an earlier
                // check would let it through.
                ASSERT_EQ(field_string_set(&f[i], v.text.c_str()), 0);
                field_reset_is_dirty(&f[i]);
                errors_clear();
                // The value is equal to the one held and must still be refused, with the same
                // single entry as the first time.
                EXPECT_EQ(rec_str_set(&o.desc, record, i, v.text.c_str()), -1);
                EXPECT_EQ(field_string_get(&f[i]), v.text);
                EXPECT_EQ(field_is_dirty(&f[i]), 0);
                EXPECT_EQ(support::error_messages(), expected);
            }
            // Noted only after a setting has gone through its samples, not when it is skipped. If
            // a form lost its last sendable setting, the comparison at the end would fail instead
            // of the form going untested unnoticed.
            seen.insert(form_of(st));
        }
        rec_destroy(&o.desc, record);
    }
    // The last refusal leaves its entry behind, and a later test in the same process should not
    // find it.
    errors_clear();
    // The table holds every record, and every form a SET carries values in.
    EXPECT_EQ(sizeof kRecords / sizeof kRecords[0], size_t(TVX_RECORD_COUNT));
    // Equality works both ways: a missing form fails here, and so does a form met but not listed.
    EXPECT_EQ(seen, (std::set<Form>{Form::quoted, Form::eset, Form::unquoted, Form::word, Form::key}));
}

// A value the setter took once is taken again unchecked only while the
// field sends it the same way: one that now travels otherwise is checked
// again.
TEST(RecordValues, AValueTakenAgainIsCheckedAgainOnceItsFieldChanged) {
    // Any multi-line setting will do, so the first one found is used. Rows are left out because
    // they have a constructor of their own, and records with no_set because their values do not
    // travel in a SET. Once one is found, the inner condition stays false and the remaining
    // records pass without effect.
    const Described *found = nullptr;
    int index = -1;
    for (const Described &r : kRecords)
        for (int i = 0; !found && i < r.desc->count; i++)
            if ((r.desc->settings[i].flags & REC_ESET) && !rec_is_row(r.desc) && !r.desc->no_set) {
                found = &r;
                index = i;
            }
    ASSERT_NE(found, nullptr);
    Opened o(found->desc);
    void *record = rec_new(&o.desc, 99);
    ASSERT_NE(record, nullptr);
    // The address of one field in the record, so a change made through it is what rec_str_set sees
    // at the same index.
    field *f = &rec_fields(&o.desc, record)[index];
    const char quoted[] = "say \"hi\""; // fits an ESET body, not a quoted SET
    // Each step is a change to the field together with what the next set of the same text must
    // report. An empty list means that the set succeeds.
    const struct {
        const char *what;
        std::function<void()> change; // what happens to the field after the value was taken
        std::vector<std::string> entries; // of setting the value again
    } steps[] = {
        {"nothing", [] {}, {}},
        {"sent in a SET from now on", [&] { field_reset_eset(f); },
         {"Invalid argument: " + std::string(o.settings[index].key)}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // Puts the field back to the multi-line form at the start of each step, because a step may
        // have switched it off and the text would then be refused before the step begins.
        field_set_eset(f);
        errors_clear();
        // The first call has the text checked and stored, and the second sets a value already
        // held. Both must succeed, so that a refusal after the change can come only from the
        // change.
        ASSERT_EQ(rec_str_set(&o.desc, record, index, quoted), 0);
        ASSERT_EQ(rec_str_set(&o.desc, record, index, quoted), 0);
        step.change();
        // Cleared just before the third set, so that the last check tells whether that call marked
        // the field. Setting a value already held must not count as a change, whether it is taken
        // or refused.
        field_reset_is_dirty(f);
        // The expected result follows from the entries: success when none are listed, refusal
        // otherwise.
        EXPECT_EQ(rec_str_set(&o.desc, record, index, quoted), step.entries.empty() ? 0 : -1);
        EXPECT_EQ(support::error_messages(), step.entries);
        // Holds for both steps: the refused text is the one the field already had, and a refusal
        // does not clear it.
        EXPECT_STREQ(field_string_get(f), quoted);
        EXPECT_EQ(field_is_dirty(f), 0);
    }
    rec_destroy(&o.desc, record);
    errors_clear();
}

} // namespace

// ---------------------------------------------------------------------------
// Conversations: each kind of record and each queue, against the model
// ---------------------------------------------------------------------------

namespace {

using support::Stored;

// A record opened by a case: the change its command cannot carry (refused),
// another change, the save, and what frees the record.
struct Tried {
    // The functions of a case capture their record pointers by value, because they are called
    // after the opening function has returned and its locals are gone. Captured by reference they
    // would dangle.
    std::function<int()> refuse;
    std::function<int()> change;
    std::function<int()> save;
    // Frees what the case opened, the inner record before the one it was opened from.
    std::function<void()> free;
};

// One conversation, given as data. The opening function receives the session and runs only inside
// the test, so that building the list sends nothing.
struct Case {
    const char *name;
    std::function<Tried(session *)> open;
    // The complete text of the one entry the refusal may leave.
    std::string entry;      // the refusal's entry
    // Counted from the end of the opening, so the commands that entered and loaded the record are
    // not part of it.
    std::string sent;       // the save's bytes
    // An empty list leaves the model's state unchecked, and the case then rests on the bytes sent.
    std::vector<Stored> stored; // what the server holds afterwards ("" key: the path exists)
};

// The path of the domain in the model; the accounts, lists and groups of the cases hang below it.
const std::string kDomain = "domain:example.com";
const std::string kEnterDomain = "UPDATE DOMAIN NAME 'example.com'\r\n";

// The world every case opens its record in.
void world(fake::Model &m) {
    // Installs the model's parts one after the other into the same model, and then adds the
    // account, list and group that the cases open by name. A case for a further named object needs
    // its object added here.
    for (auto install : {fake::install_server, fake::install_mail, fake::install_listeners, fake::install_web,
                         fake::install_domain,
                         fake::install_account, fake::install_maillist, fake::install_classes, fake::install_quotas,
                         fake::install_admin_limits, fake::install_registration})
        install(m);
    m.context(kDomain + "/account:jdoe").set("name", "jdoe");
    m.context(kDomain + "/list:news").set("name", "news");
    m.context(kDomain + "/group:sales").set("name", "sales");
}

// Builds the list of cases. In each of them the refused call and the good call come before one
// save, and the expected bytes hold nothing of the refused value.
std::vector<Case> cases() {
    std::vector<Case> k;

    // Settings, one of each form a SET carries them in.
    k.push_back({"a quoted secret: named by its setting only",
                 [](session *s) {
                     // The result of each opening step is tested before the next one uses it, so a
                     // failed step yields null instead of passing a null parent on. The other
                     // cases with nested records follow the same pattern.
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     // The refused call and the good one touch different settings here. The
                     // missing password in the expected bytes shows that the refusal left no
                     // change mark on it.
                     return Tried{[=] { return account_password_set(a, "pa\"ss"); },
                                  [=] { return account_customer_reference_set(a, "C-7"); },
                                  [=] { return account_save(a, s); }, [=] {
                                      account_destroy(a);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: password",
                 "SET customerReference \"C-7\"\r\nCOMMIT\r\n",
                 {{kDomain + "/account:jdoe", "customerReference", "C-7"}}});

    k.push_back({"a multi-line value with a line of two dots",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     // The middle line of two dots is what the multi-line body cannot carry; the
                     // lines around it would be fine.
                     return Tried{[=] { return domain_appender_text_set(d, "One\r\n..\r\nthree"); },
                                  [=] { return domain_default_language_set(d, "de"); },
                                  [=] { return domain_save(d, s); }, [=] { domain_destroy(d); }};
                 },
                 "Invalid argument: appenderText",
                 "SET defaultLanguage \"de\"\r\nCOMMIT\r\n",
                 {{kDomain, "defaultLanguage", "de"}}});

    k.push_back({"an unquoted list with a line end",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     pop3 *p = sv ? server_config_pop3(sv, s) : nullptr;
                     // Sent bare, the line end would finish the SET after PLAIN and leave the rest
                     // on a line of its own, to be read as a second command.
                     return Tried{[=] { return pop3_secure_connection_auth_types_set(p, "PLAIN\r\nSAVE CONFIG"); },
                                  [=] { return pop3_log_level_set(p, 5); }, [=] { return pop3_save(p, s); }, [=] {
                                      pop3_destroy(p);
                                      server_destroy(sv);
                                  }};
                 },
                 "Invalid argument: secureConnAuthTypes",
                 "SET logLevel 5\r\nCOMMIT\r\n",
                 {{"server/pop3", "logLevel", "5"}}});

    k.push_back({"a list with a quoted word",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     maillist *l = d ? domain_update_maillist(d, s, "news") : nullptr;
                     // The same setting is refused once and then set well, so the refusal must not
                     // keep the field from taking the next value. The words are the same; only the
                     // quotes differ.
                     return Tried{[=] { return maillist_enabled_rcpts_set(l, "(subscribe \"post\")"); },
                                  [=] { return maillist_enabled_rcpts_set(l, "(subscribe post)"); },
                                  [=] { return maillist_save(l, s); }, [=] {
                                      maillist_destroy(l);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: enabledRcpts",
                 "SET enabledRcpts (subscribe post)\r\nCOMMIT\r\n",
                 {{kDomain + "/list:news", "enabledRcpts", "(subscribe post)"}}});

    k.push_back({"a quoted value too long for its SET",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     pop3 *p = sv ? server_config_pop3(sv, s) : nullptr;
                     // The line for 240 characters takes 9 + 13 + 240 = 262 bytes, with 13 for the
                     // key greetingsText. With 230 characters it takes 252 and fits in 256.
                     return Tried{[=] { return pop3_greetings_text_set(p, std::string(240, 'g').c_str()); },
                                  [=] { return pop3_greetings_text_set(p, std::string(230, 'g').c_str()); },
                                  [=] { return pop3_save(p, s); }, [=] {
                                      pop3_destroy(p);
                                      server_destroy(sv);
                                  }};
                 },
                 "Buffer too small 256 and needing 262",
                 "SET greetingsText \"" + std::string(230, 'g') + "\"\r\nCOMMIT\r\n",
                 {{"server/pop3", "greetingsText", std::string(230, 'g')}}});

    k.push_back({"one word with a blank",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     smtp_in *p = sv ? server_config_smtp_in(sv, s) : nullptr;
                     // The host goes out as a bare word, so the blank would end it after "two".
                     return Tried{[=] { return smtp_in_log_host_set(p, "two words"); },
                                  [=] { return smtp_in_log_host_set(p, "loghost"); },
                                  [=] { return smtp_in_save(p, s); }, [=] {
                                      smtp_in_destroy(p);
                                      server_destroy(sv);
                                  }};
                 },
                 "Invalid argument: logHost",
                 // The mapping data are saved with the service.
                 "SET logHost loghost\r\nCONFIG mappingData\r\nDONE\r\nCOMMIT\r\n",
                 {{"server/smtp-incoming", "logHost", "loghost"}}});

    k.push_back({"a key a quoted SET cannot carry",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     // The text is jdoe with one backslash at its end, which would escape the
                     // closing quote of SET name. The good name also renames the account, which is
                     // why the model is asked for it under the path of john.
                     return Tried{[=] { return account_name_set(a, "jdoe\\"); },
                                  [=] { return account_name_set(a, "john"); }, [=] { return account_save(a, s); },
                                  [=] {
                                      account_destroy(a);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: name",
                 "SET name \"john\"\r\nCOMMIT\r\n",
                 {{kDomain + "/account:john", "name", "john"}}});

    k.push_back({"a registration value its single quotes cannot carry",
                 [](session *s) {
                     domain_registration *r = session_create_domain(s, "new.example", "/var/d/new", "pw");
                     // The values of a registration are sent in single quotes, so here it is the
                     // apostrophe that is refused, which the double-quoted settings take. The save
                     // sends the other values too, although only the location was changed.
                     return Tried{[=] { return domain_registration_location_set(r, "/var/d/it's"); },
                                  [=] { return domain_registration_location_set(r, "/var/d/its"); },
                                  [=] { return domain_registration_save(r, s); },
                                  [=] { domain_registration_destroy(r); }};
                 },
                 "Invalid argument: location",
                 "SET name 'new.example'\r\nSET postmasterpasswd 'pw'\r\nSET domainLocation '/var/d/its'\r\n"
                 "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\nSET groupwareSupport no\r\nCOMMIT\r\n",
                 {}});

    // Queues: each value is checked against every command it can travel
    // in, when it is queued.
    k.push_back({"a domain alias of two words",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     // The alias is a bare word in its command. The model keeps an alias as a key
                     // with an empty value, hence the empty third part in the expected state.
                     return Tried{[=] { return domain_alias_add(d, "mail example.com"); },
                                  [=] { return domain_alias_add(d, "mail.example.com"); },
                                  [=] { return domain_save(d, s); }, [=] { domain_destroy(d); }};
                 },
                 "Invalid argument: name",
                 "ADD alias mail.example.com\r\nCOMMIT\r\n",
                 {{kDomain + "/aliases", "mail.example.com", ""}}});

    k.push_back({"an account alias too long for its REMOVE",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     // The limit comes from the longer of the two commands. "ADD alias " with 241
                     // characters and the line end makes 10 + 241 + 2 = 253 and would fit, but
                     // "REMOVE alias " makes 13 + 241 + 2 = 256, which is already refused: a line
                     // must stay below the size of the buffer.
                     return Tried{[=] { return account_alias_add(a, std::string(241, 'a').c_str()); },
                                  [=] { return account_alias_add(a, "john"); }, [=] { return account_save(a, s); },
                                  [=] {
                                      account_destroy(a);
                                      domain_destroy(d);
                                  }};
                 },
                 "Buffer too small 256 and needing 256",
                 "ADD alias john\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a mailbox whose quoted removal could not carry it",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     public_folders *p = d ? domain_public_folders_get(d, s) : nullptr;
                     // The ADD sends the name bare, where a last backslash would do no harm. The
                     // refusal comes from the quoted form of the removal, so that a mailbox cannot
                     // be added under a name that could not be removed again.
                     return Tried{[=] { return mbox_add(p, "News\\"); }, [=] { return mbox_add(p, "News"); },
                                  [=] { return public_folders_save(p, s); }, [=] {
                                      public_folders_destroy(p);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: mbox_name",
                 "SET name \"Public\"\r\nADD MBOX News\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a subscriber whose quoted ADD could not carry the address",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     maillist *l = d ? domain_update_maillist(d, s, "news") : nullptr;
                     // The call gives back something to test for success and not a status, so it
                     // is turned into the 0 and -1 that the test compares. The backslash would
                     // escape the quote that closes the address, before NAME.
                     return Tried{[=] { return list_user_add(l, "ann@example.com\\", "Ann") ? 0 : -1; },
                                  [=] { return list_user_add(l, "bob@example.com", "Bob") ? 0 : -1; },
                                  [=] { return maillist_save(l, s); }, [=] {
                                      maillist_destroy(l);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: user_email",
                 "ADD USER EMAIL \"bob@example.com\" NAME \"Bob\"\r\nDONE\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a removed header of two words",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     maillist *l = d ? domain_update_maillist(d, s, "news") : nullptr;
                     // The header name is sent bare after REMOVEHEADER, so a blank inside it would
                     // make two words.
                     return Tried{[=] { return remove_header_add(l, "X Spam"); },
                                  [=] { return remove_header_add(l, "X-Spam"); }, [=] { return maillist_save(l, s); },
                                  [=] {
                                      maillist_destroy(l);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: header_name",
                 "ADD REMOVEHEADER X-Spam\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a group member too long for its REMOVE",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     group *g = d ? domain_update_group(d, s, "sales") : nullptr;
                     // The address has 242 + 2 = 244 characters; with "ADD ADDRESS " and the line
                     // end that comes to 12 + 244 + 2 = 258 bytes.
                     return Tried{[=] { return group_address_add(g, (std::string(242, 'a') + "@x").c_str()); },
                                  [=] { return group_address_add(g, "ann@example.com"); },
                                  [=] { return group_save(g, s); }, [=] {
                                      group_destroy(g);
                                      domain_destroy(d);
                                  }};
                 },
                 "Buffer too small 256 and needing 258",
                 // The settings go with their commit, the members in a second visit.
                 "SET name sales\r\nSET enable yes\r\nSET publishContactInfo no\r\nSET distributeEmailTo members\r\n"
                 "SET membersSendMailAsGroup no\r\nSET receiveEmailFrom anyone\r\nCOMMIT\r\n"
                 "UPDATE GROUP NAME sales\r\nADD ADDRESS ann@example.com\r\nCOMMIT\r\n",
                 {{kDomain + "/group:sales/addresses", "ann@example.com", ""}}});

    k.push_back({"a send policy exception with a line end",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     // Opened from the account, which itself is neither changed nor saved here;
                     // the expected bytes therefore end with DONE and hold no COMMIT.
                     send_recv_restrictions *r = a ? account_send_recv_restrictions(a, s) : nullptr;
                     return Tried{[=] {
                                      // As with the bare list above, the line end would cut the
                                      // command and leave the rest as a line of its own.
                                      return send_recv_restrictions_send_policy_exception_add(r, "x\r\nSAVE CONFIG");
                                  },
                                  [=] { return send_recv_restrictions_send_policy_exception_add(r, "partner.example"); },
                                  [=] { return send_recv_restrictions_save(r, s); }, [=] {
                                      send_recv_restrictions_destroy(r);
                                      account_destroy(a);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: name",
                 "ADD sendPolicyException partner.example\r\nDONE\r\n",
                 {}});

    k.push_back({"a storage location of two words",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     admin_limits *al = d ? admin_limits_get(d, s) : nullptr;
                     // The path is sent without quotes, so a directory name with a blank cannot be
                     // carried.
                     return Tried{[=] { return admin_limits_subdomainMessageStorageLocation_add(al, "/two words"); },
                                  [=] { return admin_limits_subdomainMessageStorageLocation_add(al, "/data/c"); },
                                  [=] { return admin_limits_save(al, s); }, [=] {
                                      admin_limits_destroy(al);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: name",
                 "ADD subdomainMessageStorageLocation /data/c\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a reserved recipient of two words",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     admin_limits *al = d ? admin_limits_get(d, s) : nullptr;
                     // Goes through a different queue of the same record than the case before, so
                     // each of the two queues has its check tried.
                     return Tried{[=] { return admin_limits_reservedRcpt_add(al, "host master"); },
                                  [=] { return admin_limits_reservedRcpt_add(al, "hostmaster"); },
                                  [=] { return admin_limits_save(al, s); }, [=] {
                                      admin_limits_destroy(al);
                                      domain_destroy(d);
                                  }};
                 },
                 "Invalid argument: name",
                 "ADD reservedRcpt hostmaster\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a URL redirect's host with a quote",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     webmail *w = sv ? server_config_webmail(sv, s) : nullptr;
                     // The address and the port are the same in both calls, so the quote in the
                     // host is the only cause of the refusal. The entry names the argument at
                     // fault, not the redirect.
                     return Tried{[=] { return webmail_url_redirect_add(w, "/old", 80, "it's") ? 0 : -1; },
                                  [=] { return webmail_url_redirect_add(w, "/old", 80, "www") ? 0 : -1; },
                                  [=] { return webmail_save(w, s); }, [=] {
                                      webmail_destroy(w);
                                      server_destroy(sv);
                                  }};
                 },
                 "Invalid argument: hostname",
                 "ADD UrlRedirect address /old port 80 host www\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a host-name resolver of two words",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     webmail *w = sv ? server_config_webmail(sv, s) : nullptr;
                     // Two names travel in one command here; the blank in the first would shift
                     // the words that follow it.
                     return Tried{[=] { return webmail_hostname_resolver_add(w, "two words", "example.com") ? 0 : -1; },
                                  [=] { return webmail_hostname_resolver_add(w, "mail", "example.com") ? 0 : -1; },
                                  [=] { return webmail_save(w, s); }, [=] {
                                      webmail_destroy(w);
                                      server_destroy(sv);
                                  }};
                 },
                 "Invalid argument: hostname",
                 "ADD hostnameResolver host mail domain example.com\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a deny rule whose range no UPDATE line could carry",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     pop3 *p = sv ? server_config_pop3(sv, s) : nullptr;
                     listeners *set = p ? pop3_listeners_get(p, s) : nullptr;
                     // The rules are reached through three records, and a null from either of the
                     // first two stops the chain before the listener is looked up by its address.
                     rules *r = set ? listener_get_rules(listeners_get_by_address(set, "0.0.0.0:110"), s) : nullptr;
                     // By the form of the ADD below, the range of 200 + 1 + 1 = 202 characters
                     // would make a line of 19 + 202 + 26 = 247 bytes and fit. The entry asks for
                     // 258, so the rule is measured by a longer command than the one that would be
                     // sent first.
                     return Tried{[=] { return deny_rule_add(r, std::string(200, '1').c_str(), "2", 0) ? 0 : -1; },
                                  [=] { return deny_rule_add(r, "10.0.0.1", "10.0.0.9", 0) ? 0 : -1; },
                                  [=] { return rules_save(r, s); }, [=] {
                                      rules_destroy(r);
                                      listeners_destroy(set);
                                      pop3_destroy(p);
                                      server_destroy(sv);
                                  }};
                 },
                 "Buffer too small 256 and needing 258",
                 "ADD DenyRule ipSet 10.0.0.1-10.0.0.9 enable yes priority 500\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a registration location its single quotes cannot carry",
                 [](session *s) {
                     domain_registration *r = session_create_domain(s, "new.example", "/var/d/new", "pw");
                     // The queue has the same rule as the settings of the registration: no
                     // apostrophe between single quotes. The queued location is sent among the
                     // settings, before groupwareSupport, and not after them.
                     return Tried{[=] { return domain_registration_message_location_add(r, "/m/it's"); },
                                  [=] { return domain_registration_message_location_add(r, "/m/one"); },
                                  [=] { return domain_registration_save(r, s); },
                                  [=] { domain_registration_destroy(r); }};
                 },
                 "Invalid argument: path",
                 "SET name 'new.example'\r\nSET postmasterpasswd 'pw'\r\nSET domainLocation '/var/d/new'\r\n"
                 "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\nADD MessagesLocation '/m/one'\r\n"
                 "SET groupwareSupport no\r\nCOMMIT\r\n",
                 {}});

    k.push_back({"a user map's type with a double quote",
                 [](session *s) {
                     server *sv = session_config_server(s);
                     // The new map is saved through the server and not by a call of its own, and
                     // the case frees only the server.
                     usermap *um = sv ? usermap_add(sv, s, "corp") : nullptr;
                     return Tried{[=] { return usermap_type_set(um, "say \"hi\""); },
                                  [=] { return usermap_type_set(um, "ldap"); }, [=] { return server_save(sv, s); },
                                  [=] { server_destroy(sv); }};
                 },
                 "Invalid argument: type",
                 // The save leaves the map's ADD context, then completes the
                 // addition with every setting.
                 "BACK\r\nADD Usermap name corp\r\nSET Name \"corp\"\r\nSET type \"ldap\"\r\n"
                 "SET userdbConnectorType \"\"\r\nSET userdbConnectorName \"\"\r\nSET localFile \"\"\r\nDONE\r\n"
                 "COMMIT\r\nCONFIG SERVER\r\nCOMMIT\r\n",
                 {{"server/usermap:corp", "type", "ldap"}}});
    return k;
}

// Compares one expected value with the model. A path that does not exist gives false before
// anything is read from it.
bool holds(fake::Model &m, const Stored &st) {
    if (!m.has_context(st.path))
        return false;
    // The key is asked for before its value, because some cases expect an empty value, and a
    // missing key must not pass for one.
    return m.context(st.path).has(st.key) && m.context(st.path).get(st.key) == st.value;
}

// Runs each case in one fixed order: open, refuse, change, save, compare, free. The same record is
// used throughout, which is what shows that a refusal leaves it fit for use.
TEST(RecordValues, ARefusedValueNeverBlocksTheRecordsOtherChanges) {
    // The list returned by cases() lives until the loop ends, so the reference to a case stays
    // good during its turn.
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a model and a session of its own, so what one case saves cannot satisfy
        // the checks of another.
        support::ModelSession ms("7.4.1 build 1234", {world});
        ASSERT_TRUE(ms.s);
        Tried t = c.open(ms.s.get());
        // Opening the record has sent its own commands. They are dropped here, so that the log
        // proves the refusal silent and later holds just the bytes of the change and the save.
        ms.model.clear_log();
        errors_clear();
        EXPECT_EQ(t.refuse(), -1);
        // Exactly one entry, word for word: a refusal that reported twice or under another name
        // would fail.
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{c.entry});
        EXPECT_EQ(ms.model.received(), "") << "a refusal sends nothing";
        // Drops the expected entry, so that a failure message of the next two steps prints only
        // what those steps reported.
        errors_clear();
        EXPECT_EQ(t.change(), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(t.save(), 0) << ::testing::PrintToString(support::error_messages());
        // The log has not been cleared since the refusal, so a byte sent by any of the three calls
        // would show. Both sides are escaped to make line ends readable in a failure.
        EXPECT_EQ(fake::escape(ms.model.received()), fake::escape(c.sent));
        for (const Stored &st : c.stored)
            EXPECT_TRUE(holds(ms.model, st)) << st.path << " " << st.key;
        // Called while the session is still alive. The checks since the opening do not end the
        // test when they fail, so the record is freed in that case too.
        t.free();
    }
}

} // namespace
