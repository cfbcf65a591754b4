// What becomes of an entry a script still holds once it was removed from
// its owner's list, for every list of the library, against the fake
// server's model: removed, the removal completed on the server, the entry
// read again, the owner destroyed.  Each owner keeps its removed entries
// alive, in no list, until its own destroy, or frees them once the save
// that sent the removal succeeded (a handle to one is refused from then
// on); a removal that acts at once frees the entry at once.  A removed
// entry that lives on takes no change.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "domain/maillist_impl.h"
#include "fake/model_account.h"
#include "fake/model_admin_limits.h"
#include "fake/model_classes.h"
#include "fake/model_directory.h"
#include "fake/model_domain.h"
#include "fake/model_filters.h"
#include "fake/model_listeners.h"
#include "fake/model_logging.h"
#include "fake/model_mail.h"
#include "fake/model_maillist.h"
#include "fake/model_quotas.h"
#include "fake/model_registration.h"
#include "fake/model_server.h"
#include "fake/model_web.h"
#include "model_fixture.h"
#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/admin_limits.h"
#include "tavrix/dnr.h"
#include "tavrix/domain.h"
#include "tavrix/filters.h"
#include "tavrix/forwarder.h"
#include "tavrix/group.h"
#include "tavrix/listener.h"
#include "tavrix/log.h"
#include "tavrix/maillist.h"
#include "tavrix/public_folder.h"
#include "tavrix/registration.h"
#include "tavrix/report.h"
#include "tavrix/server.h"
#include "tavrix/string_list.h"
#include "tavrix/udplistener.h"
#include "tavrix/userdb.h"
#include "tavrix/web.h"
#include "tavrix/account_rec.h"
#include "tavrix/admin_limits_rec.h"
#include "tavrix/domain_rec.h"
#include "tavrix/forwarder_rec.h"
#include "tavrix/public_folders_rec.h"
#include "tavrix/send_recv_restrictions_rec.h"
#include "domain_rec_impl.h"

namespace {

// The first value of an iterator family that `match` accepts, or NULL.
template <typename Owner, typename It, typename V>
V *first_of(Owner *owner, It *(*begin)(Owner *), int (*has)(It *), V *(*value)(It *), int (*next)(It *),
            int (*destroy)(It *), const std::function<bool(V *)> &match = nullptr) {
    // The iterator is closed before returning, so what comes back is the entry itself, still the
    // owner's. After a match the loop runs next() once more before it tests `found`; that does no
    // harm, as the iterator is not read again. An empty list, or one without a match, gives NULL,
    // which the tests report as a missing entry.
    V *found = nullptr;
    It *it = begin(owner);
    for (; !found && has(it); next(it))
        if (!match || match(value(it)))
            found = value(it);
    destroy(it);
    return found;
}

// Building a std::string from NULL is undefined, so a getter's NULL becomes a visible word that no
// row expects and a comparison simply fails.
std::string text(const char *s) { return s ? s : "<null>"; }

// What a row sets up: the entry the script holds, how to read it, how to
// take it out, how to complete that on the server, and how to destroy the
// owner (and whatever was opened to reach it).
struct Held {
    // Untyped so that one struct serves the lists of every row; the functions below cast it back
    // to the row's type or captured it typed. Once the record is freed, this is only an address to
    // ask tvx_record_alive() about, and `read` must not be called.
    void *entry = nullptr;
    // Gives the entry's value as text, to compare with Row::value. It goes through the held
    // pointer and not through the owner's list, so it still works on an entry that has left the
    // list.
    std::function<std::string()> read;
    // Returns 0 on success. Where the library's function reports success in another way, the row
    // maps it to 0.
    std::function<int()> remove;
    std::function<int()> save = [] { return 0; }; // removals that act at once have nothing to complete
    // Has no default: a row has to set it once its owner is open, since calling an empty
    // std::function throws. Where several records were opened to reach the list, it destroys the
    // innermost first.
    std::function<void()> destroy;
    std::function<int(const char *)> add; // adds another entry to the owner's list (where the tests need it)
    // Left empty by rows whose list has no such function, so only lists named in the cases of
    // ARemovedEntryTakesNoChange may have it called. Like `add`, it returns the library's own
    // result: 0 for done, -1 for refused.
    std::function<int()> change;          // renames or changes the entry (where the list has a function for it)
};

// The tests tell the fates apart only by whether the record is still alive after the save. kCaller
// therefore takes the same branch as kKept there, and the row's own destroy does the freeing that
// the caller owes.
enum Fate {
    kKept,   // alive, in no list, until the owner's destroy
    kFreed,  // freed once the save that sent the removal succeeded
    kCaller, // handed to the caller, who frees it
};

// One test runs many rows, and each row gets a model, a session and records of its own through
// open(). The set-up functions borrow `d`, `sv` and the session from here; a row that destroys `d`
// or `sv` itself must set the member to NULL, or close() destroys it a second time.
struct Removed : support::ModelFixture {
    domain *d = nullptr;
    server *sv = nullptr;

    void TearDown() override { close(); }
    // The records go before the session they were opened from. The pointers are cleared so that
    // close() can run again, from the next open() or from TearDown(); it then passes NULL to the
    // destroy functions, as it also does on the first open() of a test.
    void close() {
        domain_destroy(d);
        server_destroy(sv);
        d = nullptr;
        sv = nullptr;
        s.reset();
    }
    // A model that knows every list, a session, example.com and the
    // server record.
    void open(const char *version) {
        // Takes down the previous row's records and session before the model is built anew, so
        // that no row sees what an earlier one left behind.
        close();
        // The domain is put into the model here because session_update_domain() below opens it by
        // name.
        fresh_model({[](fake::Model &m) { m.add_domain("example.com", "/var/quorel/domains/example.com"); },
                     fake::install_domain, fake::install_account, fake::install_server, fake::install_listeners,
                     fake::install_logging, fake::install_mail, fake::install_admin_limits, fake::install_directory,
                     fake::install_maillist, fake::install_classes, fake::install_registration, fake::install_quotas,
                     fake::install_web, fake::install_filters});
        // A failed login leaves `d` and `sv` NULL, as close() set them.
        if (!login(version))
            return;
        d = session_update_domain(ses(), "example.com");
        sv = session_config_server(ses());
        // A failed ASSERT_ returns from open() only, not from the test that called it. Callers
        // therefore check HasFatalFailure() before they use the records.
        ASSERT_NE(d, nullptr);
        ASSERT_NE(sv, nullptr);
    }
    // Borrowed: the fixture keeps ownership. The rows store this pointer in their save functions,
    // so those may run only until the next close().
    session *ses() { return s.get(); }
};

// One row per list: its entry type in the table of live records, what
// becomes of a removed entry, the entry's value, and the set-up.
struct Row {
    // Also the key by which row_named() finds the row, so it has to be unique and spelled the same
    // in the case tables of the later tests.
    const char *list;
    // Two rows may share a type: "admin_limits_reservedRcpt" stands for both the saved and the
    // immediate removal, with different fates.
    const char *type;
    Fate fate;
    // What Held::read has to return before the removal, and again after it for as long as the
    // entry lives.
    const char *value;
    // Returns nothing, so a set-up that fails shows itself by its recorded failure and by an entry
    // left NULL, which the tests check before they go on.
    std::function<void(Removed &, Held &)> open;
    // Last, with a default, so that a row may leave it out. Only the forwarder row logs in with
    // another version.
    const char *version = "7.4.1 build 1234";
};

// Holds the entry of a list whose name `get` gives as `name`, found with
// the list's iterator family, and reads it with `get`.
template <typename Owner, typename It, typename E>
void hold(Held &h, Owner *owner, It *(*begin)(Owner *), int (*has)(It *), E *(*value)(It *), int (*next)(It *),
          int (*destroy)(It *), const char *(*get)(E *), const std::string &name) {
    // The template arguments are spelled out because a lambda cannot be deduced as a std::function
    // parameter; with nothing left to deduce, it converts. If no entry bears the name, h.entry
    // becomes NULL and the test stops there.
    h.entry = first_of<Owner, It, E>(owner, begin, has, value, next, destroy,
                                     [&](E *e) { return text(get(e)) == name; });
    // Captures the pointer by value, so reading does not depend on `h` or on the list still
    // containing the entry.
    h.read = [e = h.entry, get] { return text(get(static_cast<E *>(e))); };
}

// Sends what a row's set-up changed; a failure fails the row.
template <typename Owner> void saved(Owner *owner, session *s, int (*save)(Owner *, session *)) {
    // Not a fatal failure: that would only leave this function, and the callers return pointers,
    // where the ASSERT_ macros do not compile. The failure is recorded and the set-up goes on.
    if (save(owner, s) != 0)
        ADD_FAILURE() << ::testing::PrintToString(support::error_messages());
}

// A named-list entry of a record whose type has no getter of its own.
std::string name_of(void *entry) { return text(static_cast<tvx_named *>(entry)->name); }

// Both macros return from the function they stand in, so they fit only functions that return void.
// In a set-up this leaves the rest of `h` unset, and an entry that is still NULL then stops the
// test.
#define CHECK_OK(call) ASSERT_EQ((call), 0) << ::testing::PrintToString(support::error_messages())
#define CHECK_SOME(ptr) ASSERT_NE((ptr), nullptr) << ::testing::PrintToString(support::error_messages())

// The rows.  Each opens its owner from the fixture's domain or server,
// brings the entry onto the server's list where it needs to, and finds the
// entry the script then holds.

void domain_aliases(Removed &f, Held &h) {
    // Copied into locals so that the functions below capture the pointers by value; only the
    // destroy needs the fixture itself.
    domain *d = f.d;
    session *s = f.ses();
    // Added and saved first, so that the later removal concerns an alias the server has and has to
    // be sent to it.
    CHECK_OK(domain_alias_add(d, "old.example"));
    CHECK_OK(domain_save(d, s));
    // No match is given, so the first alias is taken. It has to be "old.example", or the row's
    // value does not compare equal.
    h.entry = first_of(d, domain_alias_iterator_begin, domain_alias_iterator_has_value, domain_alias_iterator_value,
                       domain_alias_iterator_next, domain_alias_iterator_destroy);
    h.read = [e = h.entry] { return name_of(e); };
    // The init-capture takes just the pointer. Naming h.entry inside a plain [=] lambda would copy
    // the whole Held, with the functions set so far, into the closure.
    h.remove = [=, e = h.entry] { return domain_alias_remove(d, static_cast<domain_alias *>(e)); };
    h.save = [=] { return domain_save(d, s); };
    h.add = [=](const char *name) { return domain_alias_add(d, name); };
    // The owner is the fixture's own domain record, hence the capture by reference: without
    // clearing f.d, the next close() would destroy the same record again.
    h.destroy = [&f] {
        domain_destroy(f.d);
        f.d = nullptr;
    };
}

void account_aliases(Removed &f, Held &h) {
    session *s = f.ses();
    // The owner is a record of its own here, so the row destroys the account and leaves f.d to the
    // fixture.
    account *a = domain_add_account(f.d, s, "jdoe", "pw");
    CHECK_SOME(a);
    h.destroy = [a] { account_destroy(a); };
    CHECK_OK(account_alias_add(a, "j.doe"));
    CHECK_OK(account_save(a, s));
    // Found after the save, so the entry held is the one in the list once the server has the
    // alias.
    hold(h, a, account_alias_iterator_begin, account_alias_iterator_has_value, account_alias_iterator_value,
         account_alias_iterator_next, account_alias_iterator_destroy, account_alias_name_get, "j.doe");
    h.remove = [=, e = h.entry] { return account_alias_remove(a, static_cast<account_alias *>(e)); };
    h.save = [=] { return account_save(a, s); };
    h.add = [=](const char *name) { return account_alias_add(a, name); };
    // The tests call this only after the removal, when it has to return -1 and leave "j.doe" in
    // place.
    h.change = [e = h.entry] { return account_alias_name_set(static_cast<account_alias *>(e), "renamed"); };
}

// This row logs in as "4.2.1 build 1", so the REMOVE ADDRESS and ADD ADDRESS lines that
// AFailedSaveFreesNoRemovedEntry compares are those sent to that version.
void forwarder_addresses(Removed &f, Held &h) {
    session *s = f.ses();
    forwarder *w = domain_add_forwarder(f.d, s, "fwd");
    CHECK_SOME(w);
    h.destroy = [w] { forwarder_destroy(w); };
    CHECK_OK(forwarder_address_add(w, "x@example.com"));
    CHECK_OK(forwarder_save(w, s));
    hold(h, w, forwarder_address_iterator_begin, forwarder_address_iterator_has_value, forwarder_address_iterator_value,
         forwarder_address_iterator_next, forwarder_address_iterator_destroy, forwarder_address_name_get,
         "x@example.com");
    h.remove = [=, e = h.entry] { return forwarder_address_remove(w, static_cast<forwarder_address *>(e)); };
    h.save = [=] { return forwarder_save(w, s); };
    h.add = [=](const char *name) { return forwarder_address_add(w, name); };
}

// Shared by the two mailing list rows: a list with one removed header and one subscriber, sent in
// one save. Gives NULL, with h.destroy still empty, if the list could not be created; the caller
// checks that. The results of the two adds are not looked at, as a missing entry shows up when the
// row searches for it.
maillist *news(Removed &f, Held &h) {
    maillist *l = domain_add_maillist(f.d, f.ses(), "news", "pw", "boss@example.com");
    if (l) {
        h.destroy = [l] { maillist_destroy(l); };
        remove_header_add(l, "X-Spam");
        list_user_add(l, "ann@example.com", "Ann");
        saved(l, f.ses(), maillist_save);
    }
    return l;
}

void maillist_headers(Removed &f, Held &h) {
    session *s = f.ses();
    maillist *l = news(f, h);
    CHECK_SOME(l);
    // The header was added as "X-Spam", is looked up as "x-spam" and removed as "X-SPAM", so the
    // row also needs names to match without regard to case. What is read back must keep the
    // spelling it was added with.
    h.entry = maillist_remove_header_get_by_name(l, "x-spam");
    h.read = [e = h.entry] { return text(remove_header_name_get(static_cast<remove_header *>(e))); };
    h.remove = [=] { return remove_header_remove_by_name(l, "X-SPAM"); };
    h.save = [=] { return maillist_save(l, s); };
}

void maillist_subscribers(Removed &f, Held &h) {
    session *s = f.ses();
    maillist *l = news(f, h);
    CHECK_SOME(l);
    h.entry = maillist_list_user_get_by_email(l, "ann@example.com");
    h.read = [e = h.entry] {
        auto *u = static_cast<list_user *>(e);
        return text(list_user_get_email(u)) + "=" + text(list_user_get_name(u));
    };
    h.remove = [=] { return maillist_list_user_remove_by_email(l, "ann@example.com"); };
    h.save = [=] { return maillist_save(l, s); };
    h.change = [e = h.entry] { return list_user_change_name(static_cast<list_user *>(e), "Anne"); };
}

void group_addresses(Removed &f, Held &h) {
    session *s = f.ses();
    group *g = domain_add_group(f.d, s, "staff");
    CHECK_SOME(g);
    h.destroy = [g] { group_destroy(g); };
    CHECK_OK(group_address_add(g, "a@example.com"));
    CHECK_OK(group_save(g, s));
    // The group has a lookup by name, so the row uses that in place of the iterator family, and
    // then removes by the handle it got.
    h.entry = group_group_address_get_by_name(g, "a@example.com");
    h.read = [e = h.entry] { return text(group_address_name_get(static_cast<group_address *>(e))); };
    h.remove = [=, e = h.entry] { return group_address_remove(g, static_cast<group_address *>(e)); };
    h.save = [=] { return group_save(g, s); };
}

void public_folder_mailboxes(Removed &f, Held &h) {
    session *s = f.ses();
    public_folders *p = domain_public_folders_get(f.d, s);
    CHECK_SOME(p);
    h.destroy = [p] { public_folders_destroy(p); };
    // Nothing is added first: the mailbox "Sent" has to be in the model's public folders already.
    // It is removed as "sent", in another case than it is read.
    hold(h, p, mbox_iterator_begin, mbox_iterator_has_value, mbox_iterator_value, mbox_iterator_next,
         mbox_iterator_destroy, mbox_get_name, "Sent");
    h.remove = [=] { return mbox_remove(p, "sent"); };
    h.save = [=] { return public_folders_save(p, s); };
}

// Puts one exception into each of the two lists in one save: "a.example" for sending, "b.example"
// for receiving. A row removes one of them and leaves the other in place. Gives NULL, with
// h.destroy empty, if the record could not be opened.
send_recv_restrictions *restrictions(Removed &f, Held &h) {
    send_recv_restrictions *r = domain_account_send_recv_restrictions(f.d, f.ses());
    if (r) {
        h.destroy = [r] { send_recv_restrictions_destroy(r); };
        send_recv_restrictions_send_policy_exception_add(r, "a.example");
        send_recv_restrictions_recv_policy_exception_add(r, "b.example");
        saved(r, f.ses(), send_recv_restrictions_save);
    }
    return r;
}

void send_exceptions(Removed &f, Held &h) {
    session *s = f.ses();
    send_recv_restrictions *r = restrictions(f, h);
    CHECK_SOME(r);
    using E = send_recv_restrictions_send_policy_exception;
    hold(h, r, send_recv_restrictions_send_policy_exception_iterator_begin,
         send_recv_restrictions_send_policy_exception_iterator_has_value,
         send_recv_restrictions_send_policy_exception_iterator_value,
         send_recv_restrictions_send_policy_exception_iterator_next,
         send_recv_restrictions_send_policy_exception_iterator_destroy,
         send_recv_restrictions_send_policy_exception_get_name, "a.example");
    // Removed by handle, while the receive rows remove by name or by a reset; between them the
    // rows cover all three ways.
    h.remove = [=, e = h.entry] { return send_recv_restrictions_send_policy_exception_remove(r, static_cast<E *>(e)); };
    h.save = [=] { return send_recv_restrictions_save(r, s); };
}

// The receive exception "b.example" of the restrictions.
void recv_exception(Removed &f, Held &h, send_recv_restrictions *&r) {
    // The record goes out through a reference parameter because CHECK_SOME needs a function
    // returning void.
    r = restrictions(f, h);
    CHECK_SOME(r);
    hold(h, r, send_recv_restrictions_recv_policy_exception_iterator_begin,
         send_recv_restrictions_recv_policy_exception_iterator_has_value,
         send_recv_restrictions_recv_policy_exception_iterator_value,
         send_recv_restrictions_recv_policy_exception_iterator_next,
         send_recv_restrictions_recv_policy_exception_iterator_destroy,
         send_recv_restrictions_recv_policy_exception_get_name, "b.example");
}

void recv_exceptions(Removed &f, Held &h) {
    session *s = f.ses();
    send_recv_restrictions *r = nullptr;
    // If this fails, the lines below still run and store functions around a NULL record. They are
    // not called, since h.entry is NULL too and the tests stop on that.
    recv_exception(f, h, r);
    // Given in capitals to remove "b.example", so the match has to ignore case.
    h.remove = [=] { return send_recv_restrictions_recv_policy_exception_remove_by_name(r, "B.EXAMPLE"); };
    h.save = [=] { return send_recv_restrictions_save(r, s); };
}

// An exception that a reset of its list takes out lives on as a removed one.
void recv_exceptions_reset(Removed &f, Held &h) {
    session *s = f.ses();
    send_recv_restrictions *r = nullptr;
    recv_exception(f, h, r);
    // The reset reports success as 1, which is turned into the 0 the tests expect; any other
    // result counts as a failure. It is given the session and has nothing to complete, so h.save
    // keeps its default.
    h.remove = [=] { return send_recv_restrictions_recv_policy_exception_reset(r, s) == 1 ? 0 : -1; };
}

// Fills both lists of the limits in one save, "/m/sub" and "abuse", for the three rows that use
// them. Gives NULL, with h.destroy empty, if the record could not be opened.
admin_limits *limits_with(Removed &f, Held &h) {
    admin_limits *al = admin_limits_get(f.d, f.ses());
    if (al) {
        h.destroy = [al] { admin_limits_destroy(al); };
        admin_limits_subdomainMessageStorageLocation_add(al, "/m/sub");
        admin_limits_reservedRcpt_add(al, "abuse");
        saved(al, f.ses(), admin_limits_save);
    }
    return al;
}

void admin_limits_locations(Removed &f, Held &h) {
    session *s = f.ses();
    admin_limits *al = limits_with(f, h);
    CHECK_SOME(al);
    hold(h, al, admin_limits_subdomainMessageStorageLocation_iterator_begin,
         admin_limits_subdomainMessageStorageLocation_iterator_has_value,
         admin_limits_subdomainMessageStorageLocation_iterator_value,
         admin_limits_subdomainMessageStorageLocation_iterator_next,
         admin_limits_subdomainMessageStorageLocation_iterator_destroy,
         admin_limits_subdomainMessageStorageLocation_get_name, "/m/sub");
    // Removed by name while the test keeps the handle; the reserved recipients row below removes
    // by handle.
    h.remove = [=] { return admin_limits_subdomainMessageStorageLocation_remove_by_name(al, "/m/sub"); };
    h.save = [=] { return admin_limits_save(al, s); };
    h.add = [=](const char *name) { return admin_limits_subdomainMessageStorageLocation_add(al, name); };
    // Takes the entry alone, without its owner, so whether it was removed has to be known from the
    // entry.
    h.change = [e = h.entry] {
        return admin_limits_subdomainMessageStorageLocation_name_set(
            static_cast<admin_limits_subdomainMessageStorageLocation *>(e), "/m/renamed");
    };
}

// The reserved recipient "abuse" of the limits.
void hold_abuse(Held &h, admin_limits *al) {
    // Shared by the two rows of this list. It sets everything but the removal and its save, which
    // is where the two differ.
    hold(h, al, admin_limits_reservedRcpt_iterator_begin, admin_limits_reservedRcpt_iterator_has_value,
         admin_limits_reservedRcpt_iterator_value, admin_limits_reservedRcpt_iterator_next,
         admin_limits_reservedRcpt_iterator_destroy, admin_limits_reservedRcpt_get_name, "abuse");
    h.add = [=](const char *name) { return admin_limits_reservedRcpt_add(al, name); };
    h.change = [e = h.entry] {
        return admin_limits_reservedRcpt_name_set(static_cast<admin_limits_reservedRcpt *>(e), "renamed");
    };
}

void admin_limits_rcpts(Removed &f, Held &h) {
    session *s = f.ses();
    admin_limits *al = limits_with(f, h);
    CHECK_SOME(al);
    hold_abuse(h, al);
    // Changes only the record; the REMOVE goes out with h.save, and the entry is freed once that
    // succeeded.
    h.remove = [=, e = h.entry] { return admin_limits_reservedRcpt_remove(al, static_cast<admin_limits_reservedRcpt *>(e)); };
    h.save = [=] { return admin_limits_save(al, s); };
}

// Removed on the server at once: the entry lives on with the record.
void admin_limits_rcpts_at_once(Removed &f, Held &h) {
    session *s = f.ses();
    admin_limits *al = limits_with(f, h);
    CHECK_SOME(al);
    hold_abuse(h, al);
    // A different function from the one above, and one that takes the session: it sends the
    // removal itself. No save follows that could free the entry, so this row expects kKept where
    // the other expects kFreed, for the same type.
    h.remove = [=] { return admin_limits_reserved_rcpt_remove(al, s, "abuse"); };
}

// The web services: the owner opened from the server, an item added and
// saved, then removed and saved.
template <typename Owner, typename Item>
void web_item(Removed &f, Held &h, Owner *(*opener)(server *, session *), void (*destroy)(Owner *),
              int (*save)(Owner *, session *), const std::function<Item *(Owner *)> &add,
              int (*remove)(Owner *, Item *), const char *(*getter)(Item *)) {
    // The callers name Owner and Item explicitly, as the lambda they pass for `add` could not be
    // deduced as a std::function.
    session *s = f.ses();
    Owner *o = opener(f.sv, s);
    CHECK_SOME(o);
    h.destroy = [o, destroy] { destroy(o); };
    // The pointer `add` returned is held across the save, so the row also relies on a save keeping
    // the same record for an item it sent.
    Item *item = add(o);
    CHECK_SOME(item);
    CHECK_OK(save(o, s));
    h.entry = item;
    h.read = [item, getter] { return text(getter(item)); };
    // Captures the item and the function pointer by value, since the parameters are gone when the
    // test runs this.
    h.remove = [o, item, remove] { return remove(o, item); };
    h.save = [o, s, save] { return save(o, s); };
}

void webmail_resolvers(Removed &f, Held &h) {
    // Read by its host, "new.example.com", which is also the name the REMOVE of the last test
    // carries.
    web_item<webmail, hostname_resolver>(
        f, h, server_config_webmail, webmail_destroy, webmail_save,
        [](webmail *w) { return webmail_hostname_resolver_add(w, "new.example.com", "example.com"); },
        webmail_hostname_resolver_remove, hostname_resolver_host_get);
    // The new value differs from the one the row reads, so a change that was taken in spite of the
    // removal would show.
    h.change = [e = h.entry] { return webmail_hostname_resolver_change(static_cast<hostname_resolver *>(e), "other.example"); };
}

void webmail_redirects(Removed &f, Held &h) {
    web_item<webmail, url_redirect>(
        f, h, server_config_webmail, webmail_destroy, webmail_save,
        [](webmail *w) { return webmail_url_redirect_add(w, "new.example.com", 8080, "h.example.com"); },
        webmail_url_redirect_remove, url_redirect_address_get);
    // Asks for a new address and a new port together, 9090 for 8080. Only the address is read
    // back.
    h.change = [e = h.entry] { return webmail_url_redirect_change(static_cast<url_redirect *>(e), "other.example.com", 9090); };
}

void webadmin_redirects(Removed &f, Held &h) {
    // The same entry type as the webmail redirects, under another owner with add, remove and
    // change functions of its own, so it is a row of its own.
    web_item<webadmin, url_redirect>(
        f, h, server_config_webadmin, webadmin_destroy, webadmin_save,
        [](webadmin *w) { return webadmin_url_redirect_add(w, "new.example.com", 8080, "h.example.com"); },
        webadmin_url_redirect_remove, url_redirect_address_get);
    h.change = [e = h.entry] { return webadmin_url_redirect_change(static_cast<url_redirect *>(e), "other.example.com", 9090); };
}

// web_item() takes a pointer to a function returning void, and function pointer types have to
// match exactly. This wrapper gives webmail_proxy_destroy that shape and drops its result.
void proxy_destroy_void(webmail_proxy *p) { webmail_proxy_destroy(p); }

void webmail_proxy_resolvers(Removed &f, Held &h) {
    // Passes the wrapper for the destroy; the other functions fit as they are.
    web_item<webmail_proxy, hostname_resolver>(
        f, h, server_config_webmail_proxy, proxy_destroy_void, webmail_proxy_save,
        [](webmail_proxy *w) { return webmail_proxy_hostname_resolver_add(w, "new.example.com", "example.com"); },
        webmail_proxy_hostname_resolver_remove, hostname_resolver_host_get);
    h.change = [e = h.entry] { return webmail_proxy_hostname_resolver_change(static_cast<hostname_resolver *>(e), "other.example"); };
}

void webmail_proxy_redirects(Removed &f, Held &h) {
    web_item<webmail_proxy, url_redirect>(
        f, h, server_config_webmail_proxy, proxy_destroy_void, webmail_proxy_save,
        [](webmail_proxy *w) { return webmail_proxy_url_redirect_add(w, "new.example.com", 8080, "h.example.com"); },
        webmail_proxy_url_redirect_remove, url_redirect_address_get);
    // The refusal is expected to name the argument "url_redirect", the same as for the webmail and
    // the web administration.
    h.change = [e = h.entry] { return webmail_proxy_url_redirect_change(static_cast<url_redirect *>(e), "other.example.com", 9090); };
}

void usermaps(Removed &f, Held &h) {
    session *s = f.ses();
    server *sv = f.sv;
    // The owner is the fixture's server record, so its pointer is cleared, as for the domain
    // aliases; otherwise close() would destroy it again.
    h.destroy = [&f] {
        server_destroy(f.sv);
        f.sv = nullptr;
    };
    // The maps are loaded into the server record before one is added to it.
    CHECK_OK(usermaps_load(sv, s));
    usermap *um = usermap_add(sv, s, "newmap");
    CHECK_SOME(um);
    CHECK_OK(server_save(sv, s));
    h.entry = um;
    h.read = [um] { return text(usermap_name_get(um)); };
    // The entry comes first and the owner second, as for log rules and name servers; the allow and
    // deny rules take them the other way round.
    h.remove = [=] { return usermap_remove(um, sv); };
    h.save = [=] { return server_save(sv, s); };
    h.change = [um] { return usermap_name_set(um, "renamed"); };
}

// The allow and deny rules of the POP3 service's access control.
rules *pop3_rules(Removed &f, Held &h) {
    // Three records are opened in turn, each from the one before, and a failure leaves the later
    // ones NULL. The destroy is set in either case and releases them in reverse order, so after a
    // failure it would pass NULL for those that did not open.
    pop3 *p = server_config_pop3(f.sv, f.ses());
    access_control *ac = p ? pop3_get_access_control(p, f.ses()) : nullptr;
    rules *r = ac ? access_control_get_rules(ac, f.ses()) : nullptr;
    h.destroy = [p, ac, r] {
        rules_destroy(r);
        access_control_destroy(ac);
        pop3_destroy(p);
    };
    return r;
}

// For getters that return an allocated string the caller has to free. The text is copied first,
// and free() accepts NULL.
std::string range_of(char *range) {
    std::string out = text(range);
    free(range);
    return out;
}

void allow_rules(Removed &f, Held &h) {
    session *s = f.ses();
    rules *r = pop3_rules(f, h);
    CHECK_SOME(r);
    allow_rule *a = allow_rule_add(r, s, "10.0.0.1", "10.0.0.9", 0);
    CHECK_SOME(a);
    CHECK_OK(rules_save(r, s));
    h.entry = a;
    h.read = [a] { return range_of(allow_rule_range(a)); };
    h.remove = [=] { return allow_rule_remove(r, a); };
    h.save = [=] { return rules_save(r, s); };
}

void deny_rules(Removed &f, Held &h) {
    session *s = f.ses();
    rules *r = pop3_rules(f, h);
    CHECK_SOME(r);
    // Unlike the allow rule's, this add takes no session. The second string is the prefix length,
    // not an address.
    deny_rule *a = deny_rule_add(r, "192.168.0.0", "16", 1);
    CHECK_SOME(a);
    CHECK_OK(rules_save(r, s));
    h.entry = a;
    h.read = [a] { return range_of(deny_rule_range(a)); };
    h.remove = [=] { return deny_rule_remove(r, a); };
    h.save = [=] { return rules_save(r, s); };
}

void log_rules(Removed &f, Held &h) {
    session *s = f.ses();
    // The word `struct` is needed: the C library's log() function has the same name and hides the
    // type.
    struct log *l = server_config_log(f.sv, s);
    CHECK_SOME(l);
    h.destroy = [l] { log_destroy(l); };
    // Log rules are told apart by their priority here, so the row reads "4321" and not a name.
    log_rule *rule = log_rule_add(l, s, 4321);
    CHECK_SOME(rule);
    CHECK_OK(log_save(l, s));
    h.entry = rule;
    h.read = [rule] { return std::to_string(log_rule_priority_get(rule)); };
    h.remove = [=] { return log_rule_remove(rule, l); };
    h.save = [=] { return log_save(l, s); };
}

void name_servers(Removed &f, Held &h) {
    session *s = f.ses();
    dnr *d = server_config_dnr(f.sv, s);
    CHECK_SOME(d);
    h.destroy = [d] { dnr_destroy(d); };
    // The priority 77 is what the row reads back as text.
    nameserver *n = nameserver_add(d, s, 77);
    CHECK_SOME(n);
    CHECK_OK(dnr_save(d, s));
    h.entry = n;
    h.read = [n] { return std::to_string(nameserver_priority_get(n)); };
    h.remove = [=] { return nameserver_remove(n, d); };
    h.save = [=] { return dnr_save(d, s); };
}

void trap_destinations(Removed &f, Held &h) {
    session *s = f.ses();
    report *r = server_config_report(f.sv, s);
    CHECK_SOME(r);
    h.destroy = [r] { report_destroy(r); };
    // Takes the session, and no save follows either here or after the removal: both act at once.
    // The add returns a status and not the entry, so the entry is looked up by its address.
    CHECK_OK(trap_destination_add(r, s, "10.0.0.7"));
    trap_destination *t = trap_destination_get_by_address(r, "10.0.0.7");
    h.entry = t;
    h.read = [t] { return text(trap_destination_address_get(t)); };
    h.remove = [=] { return trap_destination_remove(r, s, t); };
}

void listeners_of_pop3(Removed &f, Held &h) {
    session *s = f.ses();
    pop3 *p = server_config_pop3(f.sv, s);
    listeners *set = p ? pop3_listeners_get(p, s) : nullptr;
    // Set before the check, so that it covers the service as well as the listeners. The listeners
    // go first, as they were obtained from the service.
    h.destroy = [p, set] {
        listeners_destroy(set);
        pop3_destroy(p);
    };
    CHECK_SOME(set);
    listener *l = listeners_add(set, s, "127.0.0.1:1110");
    CHECK_SOME(l);
    h.entry = l;
    h.read = [l] { return text(listener_address_get(l)); };
    // Sent at once through the session, so h.save stays the default and the entry has to be freed
    // by this call.
    h.remove = [=] { return listeners_remove(set, s, l); };
}

void udp_listeners(Removed &f, Held &h) {
    session *s = f.ses();
    struct log *l = server_config_log(f.sv, s);
    udplisteners *set = l ? log_udplisteners_get(l, s) : nullptr;
    // The order is that of the POP3 row: the set first, then the log it came from.
    h.destroy = [l, set] {
        udplisteners_destroy(set);
        log_destroy(l);
    };
    CHECK_SOME(set);
    udplistener *u = udplisteners_add(set, s, "127.0.0.1:5514");
    CHECK_SOME(u);
    h.entry = u;
    h.read = [u] { return text(udplistener_address_get(u)); };
    h.remove = [=] { return udplisteners_remove(set, s, u); };
}

void ldap_connectors_of_userdb(Removed &f, Held &h) {
    session *s = f.ses();
    userdb *u = server_config_userdb(f.sv, s);
    ldap_connectors *set = u ? userdb_ldap_connectors_get(u, s) : nullptr;
    // Destroys the connectors before the user database they were obtained from.
    h.destroy = [u, set] {
        ldap_connectors_destroy(set);
        userdb_destroy(u);
    };
    CHECK_SOME(set);
    // The row reads the connector's name, "hr", and not its URL.
    ldap_connector *c = ldap_connectors_add(set, s, "hr", "ldap://hr.example.com");
    CHECK_SOME(c);
    h.entry = c;
    h.read = [c] { return text(ldap_connector_name_get(c)); };
    h.remove = [=] { return ldap_connectors_remove(set, s, c); };
}

// Serves two rows that differ in who frees the class. Removed by handle, it passes to the caller;
// removed by name, it is freed by the removal. The class "gold" is not added here, so the model
// has to offer it.
void account_classes_taken(Removed &f, Held &h, bool by_name) {
    session *s = f.ses();
    account_classes *set = account_classes_get(f.d, s, nullptr);
    CHECK_SOME(set);
    account_class *c = account_classes_account_class_get_by_name(set, "gold");
    // The class is destroyed after its former owner, which shows that it no longer depends on it.
    // By name there is nothing left to destroy, and doing so would pass a freed record.
    h.destroy = [set, c, by_name] {
        account_classes_destroy(set);
        if (!by_name) {
            EXPECT_EQ(account_class_destroy(c), 0); // the caller's
        }
    };
    h.entry = c;
    h.read = [c] { return text(account_class_name_get(c)); };
    // Both branches are wrapped in std::function because two lambdas have different types and the
    // conditional operator needs a common one. "GOLD" for "gold" relies on names matching without
    // regard to case.
    h.remove = by_name ? std::function<int()>([=] { return account_classes_remove_by_name(set, s, "GOLD"); })
                       : std::function<int()>([=] { return account_classes_remove(set, s, c); });
}

// The filters of the server level, one row per kind.
template <typename Filter>
void filters_of(Removed &f, Held &h, const std::function<Filter *(filters *, session *)> &add,
                int (*remove)(filters *, Filter *), const std::function<std::string(Filter *)> &read) {
    // The four kinds share one owner, one save and one order of steps; only the add, the remove
    // and the way to read a filter come from the caller. Filter is given explicitly, as lambdas
    // are passed for two of the std::function parameters.
    session *s = f.ses();
    filters *r = server_filters_get(f.sv, s);
    CHECK_SOME(r);
    h.destroy = [r] { filters_destroy(r); };
    Filter *filter = add(r, s);
    CHECK_SOME(filter);
    CHECK_OK(filters_save(r, s));
    h.entry = filter;
    h.read = [filter, read] { return read(filter); };
    // `remove` is the parameter, captured by value, and not the C library function of that name.
    h.remove = [=] { return remove(r, filter); };
    h.save = [=] { return filters_save(r, s); };
}

void script_filters(Removed &f, Held &h) {
    filters_of<script_filter>(
        f, h, [](filters *r, session *s) { return filters_add_script_filter(r, s, "spam", "sieve", "spam.sieve"); },
        filters_remove_script_filter, [](script_filter *x) { return text(script_filter_name_get(x)); });
}

void socket_filters(Removed &f, Held &h) {
    filters_of<socket_filter>(
        f, h,
        [](filters *r, session *s) { return filters_add_socket_filter(r, s, "av", "127.0.0.1:3310", "av.proto"); },
        filters_remove_socket_filter, [](socket_filter *x) { return text(socket_filter_name_get(x)); });
}

void active_filters(Removed &f, Held &h) {
    // An active filter is identified by its priority here: added with 9, it reads back as "9".
    filters_of<active_filter>(
        f, h, [](filters *r, session *s) { return filters_add_active_filter(r, s, 9, "spam", "script"); },
        filters_remove_active_filter, [](active_filter *x) { return std::to_string(active_filter_priority_get(x)); });
}

void integrated_filters(Removed &f, Held &h) {
    filters_of<integrated_filter>(
        f, h,
        [](filters *r, session *s) { return filters_add_integrated_filter(r, s, "virus", "antivirus", "scan --all"); },
        filters_remove_integrated_filter, [](integrated_filter *x) { return text(integrated_filter_name_get(x)); });
}

// A message storage location of a domain being created: removed from the
// record's list at once.
void registration_locations(Removed &f, Held &h) {
    session *s = f.ses();
    domain_registration *reg = session_create_domain(s, "new.example", "/var/d/new", "pw");
    CHECK_SOME(reg);
    h.destroy = [reg] { domain_registration_destroy(reg); };
    CHECK_OK(domain_registration_message_location_add(reg, "/m/one"));
    // In this list the iterator is the node itself, so the first node serves as the entry and is
    // kept without being advanced. "/m/one" has just been added and has to be the first.
    string_list *node = string_list_iterator_begin(domain_registration_message_locations_get(reg));
    h.entry = node;
    h.read = [node] { return text(string_list_get_value(node)); };
    // Removed by value, not by node, and without a session: only the record being built changes.
    // The node is freed here, before the save; the test looks at it after the save, when the
    // outcome is the same.
    h.remove = [=] { return domain_registration_message_location_remove(reg, "/m/one"); };
    h.save = [=] { return domain_registration_save(reg, s); };
}

// The order does not matter, since open() gives each row a fresh model. To cover another list, add
// a row here with a unique name; the two later tests take their rows from this table by that name.
// The account class rows are lambdas only to pass the flag.
const Row kRows[] = {
    {"domain aliases", "domain_alias", kFreed, "old.example", domain_aliases},
    {"account aliases", "account_alias", kFreed, "j.doe", account_aliases},
    {"forwarder addresses", "forwarder_address", kFreed, "x@example.com", forwarder_addresses, "4.2.1 build 1"},
    {"admin limits locations", "admin_limits_subdomainMessageStorageLocation", kFreed, "/m/sub",
     admin_limits_locations},
    {"admin limits reserved recipients", "admin_limits_reservedRcpt", kFreed, "abuse", admin_limits_rcpts},
    {"admin limits reserved recipients, at once", "admin_limits_reservedRcpt", kKept, "abuse",
     admin_limits_rcpts_at_once},
    {"mailing list removed headers", "remove_header", kKept, "X-Spam", maillist_headers},
    {"mailing list subscribers", "list_user", kKept, "ann@example.com=Ann", maillist_subscribers},
    {"group addresses", "group_address", kKept, "a@example.com", group_addresses},
    {"public folder mailboxes", "mbox", kKept, "Sent", public_folder_mailboxes},
    {"send exceptions", "send_recv_restrictions_send_policy_exception", kKept, "a.example", send_exceptions},
    {"receive exceptions", "send_recv_restrictions_recv_policy_exception", kKept, "b.example", recv_exceptions},
    {"receive exceptions, list reset", "send_recv_restrictions_recv_policy_exception", kKept, "b.example",
     recv_exceptions_reset},
    {"script filters", "script_filter", kKept, "spam", script_filters},
    {"socket filters", "socket_filter", kKept, "av", socket_filters},
    {"active filters", "active_filter", kKept, "9", active_filters},
    {"integrated filters", "integrated_filter", kKept, "virus", integrated_filters},
    {"webmail host-name resolvers", "hostname_resolver", kFreed, "new.example.com", webmail_resolvers},
    {"webmail URL redirects", "url_redirect", kFreed, "new.example.com", webmail_redirects},
    {"web administration URL redirects", "url_redirect", kFreed, "new.example.com", webadmin_redirects},
    {"webmail proxy host-name resolvers", "hostname_resolver", kFreed, "new.example.com", webmail_proxy_resolvers},
    {"webmail proxy URL redirects", "url_redirect", kFreed, "new.example.com", webmail_proxy_redirects},
    {"user maps", "usermap", kFreed, "newmap", usermaps},
    {"allow rules", "allow_rule", kFreed, "10.0.0.1-10.0.0.9", allow_rules},
    {"deny rules", "deny_rule", kFreed, "192.168.0.0/16", deny_rules},
    {"log rules", "log_rule", kFreed, "4321", log_rules},
    {"name servers", "nameserver", kFreed, "77", name_servers},
    {"SNMP trap destinations", "trap_destination", kFreed, "10.0.0.7", trap_destinations},
    {"TCP listeners", "listener", kFreed, "127.0.0.1:1110", listeners_of_pop3},
    {"UDP listeners", "udplistener", kFreed, "127.0.0.1:5514", udp_listeners},
    {"LDAP connectors", "ldap_connector", kFreed, "hr", ldap_connectors_of_userdb},
    {"account classes", "account_class", kCaller, "gold",
     [](Removed &f, Held &h) { account_classes_taken(f, h, false); }},
    {"account classes, by name", "account_class", kFreed, "gold",
     [](Removed &f, Held &h) { account_classes_taken(f, h, true); }},
    {"message storage locations of a creation", "string_list", kFreed, "/m/one", registration_locations},
};

} // namespace

TEST_F(Removed, EntriesLiveAsTheirOwnersListSays) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.list);
        open(row.version);
        // Ends the whole test, not just this row: the rows that follow are not run after a fatal
        // failure.
        if (HasFatalFailure())
            return;
        // Drops errors left from opening the fixture, so that the messages printed below belong to
        // this row.
        errors_clear();
        // New for each row, so that a row which sets no save gets the default again and not the
        // one of the row before.
        Held h;
        row.open(*this, h);
        ASSERT_NE(h.entry, nullptr) << ::testing::PrintToString(support::error_messages());
        // Checks the type as well as the life, so a wrong type name in the table fails here and
        // not only after the removal.
        EXPECT_EQ(tvx_record_alive_as(h.entry, row.type), 1);
        EXPECT_EQ(h.read(), row.value);

        ASSERT_EQ(h.remove(), 0) << ::testing::PrintToString(support::error_messages());
        // Called for every row alike; where the removal acted at once, the default does nothing
        // and returns 0.
        ASSERT_EQ(h.save(), 0) << ::testing::PrintToString(support::error_messages());
        // Removed on the server: kept, in no list, or freed (refused).
        if (row.fate == kFreed) {
            // Only the address is passed on here. Reading the entry in this branch would touch
            // freed memory.
            EXPECT_EQ(tvx_record_alive(h.entry), 0);
        } else {
            // Fatal, because the next line reads through the pointer, which must not happen if the
            // record is gone.
            ASSERT_EQ(tvx_record_alive_as(h.entry, row.type), 1);
            EXPECT_EQ(h.read(), row.value);
        }
        // A second save has nothing left to send for it.
        ASSERT_EQ(h.save(), 0) << ::testing::PrintToString(support::error_messages());
        // For kCaller this also frees the entry itself, so whatever the row's fate, the record has
        // to be gone on the next line.
        h.destroy();
        EXPECT_EQ(tvx_record_alive(h.entry), 0);
    }
}

namespace {

// Returns the first row with the name, compared exactly.
const Row &row_named(const std::string &list) {
    for (const Row &row : kRows)
        if (list == row.list)
            return row;
    // A reference cannot stand for "not found", so a misspelled name in a case table throws, and
    // the test fails with the name in the message.
    throw std::logic_error("no row " + list);
}

// Opens the owner of the row of `list`, holds its entry and takes it out of
// the list.
void hold_removed(Removed &f, const char *list, Held &h) {
    // Stops after the removal and does not save, so for most lists the REMOVE is still to be sent
    // when this returns. The admin limits row "at once" is the exception among the cases used: its
    // removal has already reached the server.
    const Row &row = row_named(list);
    f.open(row.version);
    // Spelled out in full because this is a free function and not a member of the fixture.
    if (::testing::Test::HasFatalFailure())
        return;
    row.open(f, h);
    ASSERT_NE(h.entry, nullptr) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(h.remove(), 0);
}

// Runs `body` on the removed entry of each case's list (Case::list), then
// destroys the owner.
template <typename Case, size_t N>
void each_removed(Removed &f, const Case (&cases)[N], const std::function<void(const Case &, const Row &, Held &)> &body) {
    // `Case` has to have a `list` member; everything else in it is for `body`. The callers name
    // Case explicitly and let N be deduced from the array.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        Held h;
        hold_removed(f, c.list, h);
        if (::testing::Test::HasFatalFailure())
            return;
        // An ASSERT_ that fails inside `body` leaves only the body, so the owner is still
        // destroyed below and the remaining cases' turn comes, until the check after
        // hold_removed() sees the recorded failure and stops.
        body(c, row_named(c.list), h);
        // Comes after `body` may have had the entry freed by a save, so the owner's destroy must
        // cope with an entry that is already gone.
        h.destroy();
    }
}

} // namespace

// The lists whose owner frees a removed entry once a save succeeded: a
// save that fails after the server accepted the REMOVE (a later ADD
// refused) keeps the entry readable, for a script cannot tell which of a
// failed save's commands acted.  The removal acted: the retry does not
// send it again, and once it succeeded the entry is freed and a handle to
// it refused.
TEST_F(Removed, AFailedSaveFreesNoRemovedEntry) {
    struct Case {
        const char *list;
        const char *added;   // the entry added after the removal, its ADD refused once
        std::string failed;  // the bytes of the failed save
        std::string error;   // its error entry
        std::string retry;   // the bytes of the retry
    };
    // In the first case the failed save sends REMOVE old.example, then ADD new.example, and ends
    // with BACK because the ADD was refused. The retry sends only the ADD and ends with COMMIT.
    // The forwarder repeats its SET lines in both saves, so there too just the REMOVE line is
    // missing from the retry.
    const Case cases[] = {
        {"domain aliases", "new.example",
         "UPDATE DOMAIN NAME 'example.com'\r\nREMOVE alias old.example\r\nADD alias new.example\r\nBACK\r\n",
         "CLI command error: Refused\r\n<domain#>",
         "UPDATE DOMAIN NAME 'example.com'\r\nADD alias new.example\r\nCOMMIT\r\n"},
        {"account aliases", "jd2", "UPDATE ACCOUNT Name jdoe\r\nREMOVE alias j.doe\r\nADD alias jd2\r\nBACK\r\n",
         "CLI command error: Refused\r\n<account#>", "UPDATE ACCOUNT Name jdoe\r\nADD alias jd2\r\nCOMMIT\r\n"},
        {"forwarder addresses", "y@example.com",
         "UPDATE FORWARDER NAME fwd\r\nSET name fwd\r\nSET enable yes\r\nREMOVE ADDRESS x@example.com\r\n"
         "ADD ADDRESS y@example.com\r\nBACK\r\n",
         "CLI command error: Refused\r\n<forwarder#>",
         "UPDATE FORWARDER NAME fwd\r\nSET name fwd\r\nSET enable yes\r\nADD ADDRESS y@example.com\r\nCOMMIT\r\n"},
        {"admin limits locations", "/m/two",
         "CONFIG adminLimits\r\nREMOVE subdomainMessageStorageLocation /m/sub\r\n"
         "ADD subdomainMessageStorageLocation /m/two\r\nBACK\r\n",
         "CLI command error: Refused\r\n<adminlimits#>",
         "CONFIG adminLimits\r\nADD subdomainMessageStorageLocation /m/two\r\nCOMMIT\r\n"},
        {"admin limits reserved recipients", "postmaster",
         "CONFIG adminLimits\r\nREMOVE reservedRcpt abuse\r\nADD reservedRcpt postmaster\r\nBACK\r\n",
         "CLI command error: Refused\r\n<adminlimits#>",
         "CONFIG adminLimits\r\nADD reservedRcpt postmaster\r\nCOMMIT\r\n"},
    };
    each_removed<Case>(*this, cases, [&](const Case &c, const Row &row, Held &h) {
        // Added after the removal, so that the save has a command which can fail once the REMOVE
        // has been accepted.
        ASSERT_EQ(h.add(c.added), 0) << ::testing::PrintToString(support::error_messages());
        // Set only now because the set-up's own saves sent ADD commands too and would have used up
        // the single refusal. The REMOVE does not begin with "ADD " and passes; the retry's ADD
        // passes as well.
        model->refuse("ADD ", "Refused", 1);

        // Leaves only the bytes of the save that follows to be compared; the log would otherwise
        // still hold the set-up.
        model->clear_log();
        errors_clear();
        EXPECT_EQ(h.save(), -1);
        EXPECT_EQ(fake::escape(model->received()), fake::escape(c.failed));
        // Exactly one error is expected: the refused ADD's, with the prompt the server gave after
        // it.
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{c.error});
        // Fatal, since the next line reads the entry.
        ASSERT_EQ(tvx_record_alive_as(h.entry, row.type), 1);
        EXPECT_EQ(h.read(), row.value);

        model->clear_log();
        errors_clear();
        EXPECT_EQ(h.save(), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(fake::escape(model->received()), fake::escape(c.retry));
        EXPECT_TRUE(support::error_messages().empty());
        // The retry sent no REMOVE for this entry, yet its success is what frees it: the entry was
        // waiting for a successful save, not for its own command.
        EXPECT_EQ(tvx_record_alive(h.entry), 0);
    });
}

// A removed entry that lives on (until the save that removes it, or until
// its owner's destroy) takes no change: the call is refused with an entry,
// the entry keeps its value, and no save sends anything for it.
TEST_F(Removed, ARemovedEntryTakesNoChange) {
    struct Case {
        const char *list;
        std::string error; // the refusal's entry
        std::string save;  // the bytes of the save after the refused change
    };
    // The expected saves hold the REMOVE under the old name and no line for the attempted change.
    // The text is empty for the row "at once", as its removal was sent earlier and its save is the
    // default that sends nothing.
    const Case cases[] = {
        {"account aliases", "Invalid argument: name",
         "UPDATE ACCOUNT Name jdoe\r\nREMOVE alias j.doe\r\nCOMMIT\r\n"},
        {"admin limits locations", "Invalid argument: name",
         "CONFIG adminLimits\r\nREMOVE subdomainMessageStorageLocation /m/sub\r\nCOMMIT\r\n"},
        {"admin limits reserved recipients", "Invalid argument: name",
         "CONFIG adminLimits\r\nREMOVE reservedRcpt abuse\r\nCOMMIT\r\n"},
        {"admin limits reserved recipients, at once", "Invalid argument: name",
         ""},
        {"mailing list subscribers", "Invalid argument: user",
         "UPDATE LIST NAME news\r\nREMOVE USER EMAIL ann@example.com\r\nCOMMIT\r\n"},
        {"webmail host-name resolvers", "Invalid argument: hostname_resolver",
         "CONFIG WEBMAIL\r\nREMOVE hostnameResolver host new.example.com\r\nCOMMIT\r\n"},
        {"webmail URL redirects", "Invalid argument: url_redirect",
         "CONFIG WEBMAIL\r\nREMOVE UrlRedirect address new.example.com\r\nCOMMIT\r\n"},
        {"web administration URL redirects", "Invalid argument: url_redirect",
         "CONFIG WEBADMIN\r\nREMOVE UrlRedirect address new.example.com\r\nCOMMIT\r\n"},
        {"webmail proxy host-name resolvers", "Invalid argument: hostname_resolver",
         "CONFIG WEBMAIL-Proxy\r\nREMOVE hostnameResolver host new.example.com\r\nCOMMIT\r\n"},
        {"webmail proxy URL redirects", "Invalid argument: url_redirect",
         "CONFIG WEBMAIL-Proxy\r\nREMOVE UrlRedirect address new.example.com\r\nCOMMIT\r\n"},
        {"user maps", "Invalid argument: usermap",
         "CONFIG SERVER\r\nREMOVE Usermap name newmap\r\nCOMMIT\r\n"},
    };
    each_removed<Case>(*this, cases, [&](const Case &c, const Row &row, Held &h) {
        errors_clear();
        // The first attempt falls between the removal and its save, when the entry is still alive
        // in every one of these lists, whatever its fate.
        EXPECT_EQ(h.change(), -1);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{c.error});
        EXPECT_EQ(h.read(), row.value);

        model->clear_log();
        errors_clear();
        EXPECT_EQ(h.save(), 0) << ::testing::PrintToString(support::error_messages());
        // A change that had been noted despite the refusal would show here as an additional line
        // or as another name in the REMOVE.
        EXPECT_EQ(fake::escape(model->received()), fake::escape(c.save));
        // Only the mailing list subscribers and the row "at once" get here: their entries outlive
        // the save and have to refuse a change still. For the others the save has freed the entry,
        // and reading it would touch freed memory.
        if (row.fate == kKept) {
            errors_clear();
            EXPECT_EQ(h.change(), -1);
            EXPECT_EQ(support::error_messages(), std::vector<std::string>{c.error});
            EXPECT_EQ(h.read(), row.value);
        }
    });
}
