// The domain administrators' limits against the stateful model: the load
// with both lists, 64-bit settings passed as doubles, the queued list
// changes of the save and the changes that act at once, with the exact
// bytes each operation sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "admin_limits_rec_impl.h"
#include "fake/model.h"
#include "fake/model_admin_limits.h"
#include "fake/model_domain.h"
#include "session_support.h"
#include "tavrix/admin_limits.h"
#include "tavrix/alive.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"
#include "tavrix/services.h"

namespace {

using Names = std::vector<std::string>;

// Key of the limits in the model. The two lists live under it as "/locations" and "/rcpts", so a
// test seeds or inspects the server through these keys while the record in memory is read through
// the library.
const std::string kPath = "domain:example.com/adminlimits";
// The first three commands come from session_update_domain, the other four from admin_limits_get.
// Nothing at the end leaves the context: the load keeps it open, which is why a first save starts
// straight with its SET lines and sends no CONFIG.
const std::string kLoad = "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\nCONFIG adminLimits\r\nSHOW\r\n"
                          "LIST subdomainMessageStorageLocations\r\nLIST reservedRcpts\r\n";

// Names as the record holds them, in list order. Each is copied into a string before the iterator
// goes. Destroying the iterator leaves the entries alone; other tests keep using an entry after
// that.
Names locations(admin_limits *al) {
    Names out;
    auto *it = admin_limits_subdomainMessageStorageLocation_iterator_begin(al);
    for (; admin_limits_subdomainMessageStorageLocation_iterator_has_value(it);
         admin_limits_subdomainMessageStorageLocation_iterator_next(it))
        out.push_back(admin_limits_subdomainMessageStorageLocation_get_name(
            admin_limits_subdomainMessageStorageLocation_iterator_value(it)));
    admin_limits_subdomainMessageStorageLocation_iterator_destroy(it);
    return out;
}

Names rcpts(admin_limits *al) {
    Names out;
    auto *it = admin_limits_reservedRcpt_iterator_begin(al);
    for (; admin_limits_reservedRcpt_iterator_has_value(it); admin_limits_reservedRcpt_iterator_next(it))
        out.push_back(admin_limits_reservedRcpt_get_name(admin_limits_reservedRcpt_iterator_value(it)));
    admin_limits_reservedRcpt_iterator_destroy(it);
    return out;
}

// Pending commands of a queue as "+name" / "-name".
template <typename It>
Names queued(It *it, int (*has)(It *), pending_command *(*value)(It *), int (*next)(It *), int (*destroy)(It *)) {
    // Consumes the iterator it is given: the caller passes a fresh one from begin and must not use
    // it again. Kind 1 is written as an addition, any other kind as a removal, in the order in
    // which the queue would be sent.
    Names out;
    for (; has(it); next(it)) {
        pending_command *c = value(it);
        out.push_back((c->kind == 1 ? "+" : "-") + std::string(static_cast<tvx_named *>(c->item)->name));
    }
    destroy(it);
    return out;
}
// Pastes the prefix into the five iterator function names, so it has to be the bare name of the
// entry type, without quotes. Reading a queue this way takes nothing out of it.
#define QUEUED(prefix, al)                                                                                       \
    queued(prefix##_command_iterator_begin(al), prefix##_command_iterator_has_value,                             \
           prefix##_command_iterator_value, prefix##_command_iterator_next, prefix##_command_iterator_destroy)

// What the server side holds, as opposed to locations() and rcpts(), which read the record. Where
// a test expects the two to differ, both are compared.
Names items(fake::Model &m, const std::string &path) {
    Names out;
    for (const auto &i : m.context(path).items)
        out.push_back(i.key);
    return out;
}

class AdminLimits : public ::testing::Test {
protected:
    // The order of these members matters: they are destroyed in reverse, so the session goes
    // first, while the server and the model it talks to still exist.
    fake::Model model;
    fake::Server fs;
    support::Session s;
    // Both records stay null until a load succeeds. LoadFailures never fills al, so TearDown then
    // passes it on as null.
    domain *d = nullptr;
    admin_limits *al = nullptr;

    // Seeds the model before any connection exists, since the load reads whatever the model holds
    // at that moment. The order of the list entries is the order the tests expect back.
    void SetUp() override {
        model.add_domain("example.com");
        fake::install_domain(model);
        fake::install_admin_limits(model);
        fs.set_model(&model);
        fake::Settings &seeded = model.context(kPath);
        // An odd number just above 2^53 has no double of its own. The tie goes to the even
        // neighbour, so the getter is expected to give 9007199254740992.
        seeded.set("maxAccounts", "9007199254740993", false); // 2^53 + 1
        seeded.set("subdomainStorageLocation", "/var/sub");
        for (const char *path : {"/data/a", "/data/b"})
            model.context(kPath + "/locations").set(path, "");
        for (const char *rcpt : {"postmaster", "abuse"})
            model.context(kPath + "/rcpts").set(rcpt, "");
    }
    // Called by the tests and not by SetUp, so that a test can change the model first or, like
    // LoadFailures, do without a successful load.
    void open() {
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        d = session_update_domain(s.get(), "example.com");
        ASSERT_NE(d, nullptr);
        al = admin_limits_get(d, s.get());
        ASSERT_NE(al, nullptr) << ::testing::PrintToString(support::error_messages());
    }
    // Hands over the log and empties it, so each call sees just the bytes since the one before.
    // Tests call it once after open() and drop the result to get rid of the login and load
    // traffic.
    std::string sent() {
        std::string r = model.received();
        model.clear_log();
        return r;
    }
    // The limits go before the domain they were loaded from, and both go before the session, which
    // is a member and outlives this call.
    void TearDown() override {
        admin_limits_destroy(al);
        domain_destroy(d);
    }
};

TEST_F(AdminLimits, LoadChangeAndSave) {
    open();
    EXPECT_EQ(sent(), support::login_bytes + kLoad);
    // A value above 2^53 comes back as the nearest double.
    EXPECT_EQ(admin_limits_max_accounts_get(al), 9007199254740992.0);
    EXPECT_STREQ(admin_limits_subdomain_storage_location_get(al), "/var/sub");
    EXPECT_STREQ(admin_limits_purge_folders_get(al), "Trash");
    EXPECT_EQ(locations(al), (Names{"/data/a", "/data/b"}));
    EXPECT_EQ(rcpts(al), (Names{"postmaster", "abuse"}));

    // The setters truncate toward zero; the services set is the record's.
    EXPECT_EQ(admin_limits_max_accounts_set(al, 10.9), 0);
    // Truncation is not rounding down: -3.7 becomes -3, not -4, and 10.9 becomes 10. A negative
    // limit is accepted.
    EXPECT_EQ(admin_limits_max_groups_set(al, -3.7), 0);
    EXPECT_EQ(admin_limits_max_subdomains_set(al, 4), 0);
    EXPECT_EQ(admin_limits_purge_folders_set(al, "Trash Spam"), 0);
    services *svc = admin_limits_available_services_get(al);
    ASSERT_NE(svc, nullptr);
    // No setter of the limits is involved here. The set belongs to al, so switching webmail off is
    // enough for the save to send availableServices with the four services that remain.
    EXPECT_EQ(services_webmail_set_enable(svc, 0), 0);
    // Queued changes: sent unquoted by the save; a removal by name matches
    // without regard to case.
    EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/c"), 0);
    // The queue takes the entry's own spelling, not the caller's: "POSTMASTER" finds the entry,
    // and the command later names "postmaster".
    EXPECT_EQ(admin_limits_reservedRcpt_remove_by_name(al, "POSTMASTER"), 0);
    // An unknown name fails at once and queues nothing, as the recipients' queue below shows with
    // its single removal.
    EXPECT_EQ(admin_limits_reservedRcpt_remove_by_name(al, "nobody"), -1);
    EXPECT_EQ(QUEUED(admin_limits_subdomainMessageStorageLocation, al), (Names{"+/data/c"}));
    EXPECT_EQ(QUEUED(admin_limits_reservedRcpt, al), (Names{"-postmaster"}));
    EXPECT_EQ(admin_limits_save(al, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    // Settings go out in a fixed order, not in that of the calls: availableServices was changed
    // last but comes third. Then follow the locations' queue, the recipients' queue and COMMIT.
    // The list changes carry no quotes, unlike those of the immediate functions.
    EXPECT_EQ(sent(), "SET maxAccounts 10\r\nSET maxGroups -3\r\n"
                      "SET availableServices (smtpIncoming smtpOutgoing pop3 imap)\r\n"
                      "SET maxSubdomains 4\r\nSET purgeFolders Trash Spam\r\n"
                      "ADD subdomainMessageStorageLocation /data/c\r\nREMOVE reservedRcpt postmaster\r\nCOMMIT\r\n");
    // A command leaves its queue once the server has taken it, so a later save does not repeat it.
    EXPECT_EQ(QUEUED(admin_limits_subdomainMessageStorageLocation, al), Names{});
    EXPECT_EQ(QUEUED(admin_limits_reservedRcpt, al), Names{});
    EXPECT_EQ(model.context(kPath).get("maxAccounts"), "10");
    EXPECT_EQ(model.context(kPath).get("purgeFolders"), "Trash Spam");
    EXPECT_EQ(items(model, kPath + "/locations"), (Names{"/data/a", "/data/b", "/data/c"}));
    EXPECT_EQ(items(model, kPath + "/rcpts"), (Names{"abuse"}));

    // Nothing changed: the next save sends the leave command only.
    EXPECT_EQ(admin_limits_save(al, s.get()), 0);
    // CONFIG is back because the COMMIT of the save before left the context; it has to be entered
    // again even when there is nothing to set.
    EXPECT_EQ(sent(), "CONFIG adminLimits\r\nCOMMIT\r\n");
}

TEST_F(AdminLimits, DoublesOutsideTheRangeAreRefused) {
    open();
    // The largest signed 64-bit integer is 2^63 - 1, so 2^63 is the first double too large, while
    // -2^63 still fits exactly.
    const double two63 = 9223372036854775808.0;
    // The rows share one record and build on each other. The refused values come first, so
    // maxAccounts must still show the loaded number after each of them. The literal ending in .5
    // is already 2^62 as a double: at that size neighbouring doubles are hundreds apart.
    struct Case {
        double value;
        int result;
        double stored;
    } cases[] = {
        {std::nan(""), -1, 9007199254740992.0},
        {std::numeric_limits<double>::infinity(), -1, 9007199254740992.0},
        {-std::numeric_limits<double>::infinity(), -1, 9007199254740992.0},
        {two63, -1, 9007199254740992.0},
        {1e300, -1, 9007199254740992.0},
        {-two63, 0, -two63},
        {-0.99, 0, 0.0},
        {4611686018427387904.5, 0, 4611686018427387904.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(admin_limits_max_sharing_mailbox_count_set(al, c.value), c.result) << c.value;
        // An accepted value is written to maxAccounts as well, since the check below reads that
        // setting: -0.99 has to come back as 0.
        if (c.result == 0) {
            EXPECT_EQ(admin_limits_max_accounts_set(al, c.value), 0);
        }
        EXPECT_EQ(admin_limits_max_accounts_get(al), c.stored) << c.value;
    }
    // Without a record each getter answers with the failure value of its own type: -1.0, -1 or a
    // null pointer.
    EXPECT_EQ(admin_limits_max_accounts_get(nullptr), -1.0);
    EXPECT_EQ(admin_limits_max_subdomains_get(nullptr), -1);
    EXPECT_EQ(admin_limits_available_services_get(nullptr), nullptr);
}

TEST_F(AdminLimits, QueuesKeepWhatTheServerRefused) {
    open();
    sent();
    // Three locations, two recipients and one setting wait together, so that a refusal can fall in
    // the middle of either queue with work on both sides of it.
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/c"), 0);
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/d"), 0);
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/e"), 0);
    ASSERT_EQ(admin_limits_reservedRcpt_add(al, "hostmaster"), 0);
    ASSERT_EQ(admin_limits_reservedRcpt_remove_by_name(al, "abuse"), 0);
    ASSERT_EQ(admin_limits_max_groups_set(al, 7), 0);

    // The second location is refused: the first one acted already, the
    // rest of the locations and the recipients wait, and the settings keep
    // their marks (BACK drops the staged SET).
    model.refuse("ADD subdomainMessageStorageLocation /data/d", "Location unknown", 1);
    EXPECT_EQ(admin_limits_save(al, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Location unknown");
    // The save stops at the first refusal. Neither /data/e nor a recipient is tried, and BACK
    // takes the place of COMMIT.
    EXPECT_EQ(sent(), "SET maxGroups 7\r\nADD subdomainMessageStorageLocation /data/c\r\n"
                      "ADD subdomainMessageStorageLocation /data/d\r\nBACK\r\n");
    // The refused command stays at the head with those behind it. /data/c is gone from the queue
    // because its ADD acted at once and BACK does not undo it; sending it again would add an entry
    // the server already has.
    EXPECT_EQ(QUEUED(admin_limits_subdomainMessageStorageLocation, al), (Names{"+/data/d", "+/data/e"}));
    EXPECT_EQ(QUEUED(admin_limits_reservedRcpt, al), (Names{"+hostmaster", "-abuse"}));

    // The reserved recipients fail midway the next time.
    model.refuse("REMOVE reservedRcpt", "Recipient in use", 1);
    EXPECT_EQ(admin_limits_save(al, s.get()), -1);
    // BACK left the context and dropped the staged setting, so CONFIG and SET maxGroups are sent
    // anew. /data/d passes this time, as the model was told to refuse it once.
    EXPECT_EQ(sent(), "CONFIG adminLimits\r\nSET maxGroups 7\r\nADD subdomainMessageStorageLocation /data/d\r\n"
                      "ADD subdomainMessageStorageLocation /data/e\r\nADD reservedRcpt hostmaster\r\n"
                      "REMOVE reservedRcpt abuse\r\nBACK\r\n");
    EXPECT_EQ(QUEUED(admin_limits_subdomainMessageStorageLocation, al), Names{});
    // Progress is kept command by command within one queue too: hostmaster was taken and is gone,
    // only the refused removal is left.
    EXPECT_EQ(QUEUED(admin_limits_reservedRcpt, al), (Names{"-abuse"}));

    // The retry sends exactly what the server has not taken.
    EXPECT_EQ(admin_limits_save(al, s.get()), 0);
    EXPECT_EQ(sent(), "CONFIG adminLimits\r\nSET maxGroups 7\r\nREMOVE reservedRcpt abuse\r\nCOMMIT\r\n");
    EXPECT_EQ(items(model, kPath + "/locations"), (Names{"/data/a", "/data/b", "/data/c", "/data/d", "/data/e"}));
    EXPECT_EQ(items(model, kPath + "/rcpts"), (Names{"postmaster", "hostmaster"}));
    // The value counts for the server only now: it was sent by all three saves, but just the last
    // one reached COMMIT.
    EXPECT_EQ(model.context(kPath).get("maxGroups"), "7");

    // Values that could change the command are refused when queued.
    errors_clear();
    // Queued names are sent without quotes, so a blank would split the argument and a line end
    // would begin a second command. Such names are stopped here, before they enter the queue.
    EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/two words"), -1);
    EXPECT_EQ(admin_limits_reservedRcpt_add(al, "x\r\nDELETE"), -1);
    EXPECT_EQ(admin_limits_reservedRcpt_add(al, std::string(300, 'r').c_str()), -1);
    EXPECT_TRUE(support::errors_mention("Buffer too small"));
    auto *first = admin_limits_reservedRcpt_iterator_begin(al);
    admin_limits_reservedRcpt *entry = admin_limits_reservedRcpt_iterator_value(first);
    // The entry belongs to the list, not to the iterator, so it can still be used below.
    admin_limits_reservedRcpt_iterator_destroy(first);
    EXPECT_EQ(admin_limits_reservedRcpt_name_set(entry, "two words"), -1);
    // This entry is listed by the server, yet its present name is accepted, because nothing
    // changes. No command results, as the empty queue below shows.
    EXPECT_EQ(admin_limits_reservedRcpt_name_set(entry, "postmaster"), 0);
    EXPECT_EQ(admin_limits_reservedRcpt_name_set(nullptr, "x"), -1);
    EXPECT_TRUE(support::errors_mention("Invalid argument: admin_limits_reservedRcpt"));
    EXPECT_EQ(QUEUED(admin_limits_reservedRcpt, al), Names{});
    EXPECT_EQ(sent(), "");
}

// The server knows a listed entry, and one whose removal waits, by the name
// it has: only an entry whose addition still waits takes a new name, which
// its queued ADD then carries.  A rename in memory of any other entry would
// make a later removal name an entry the server does not have.
TEST_F(AdminLimits, AnEntryIsRenamedOnlyWhileItsAdditionWaits) {
    open();
    sent();
    using Entry = admin_limits_subdomainMessageStorageLocation;
    // The number counts the entries the list holds at this moment and must be smaller than their
    // count; there is no check. The same number can mean another entry after an addition or a
    // removal.
    auto entry = [&](size_t n) {
        auto *it = admin_limits_subdomainMessageStorageLocation_iterator_begin(al);
        for (size_t i = 0; i < n; i++)
            admin_limits_subdomainMessageStorageLocation_iterator_next(it);
        Entry *e = admin_limits_subdomainMessageStorageLocation_iterator_value(it);
        admin_limits_subdomainMessageStorageLocation_iterator_destroy(it);
        return e;
    };
    // These are /data/a and /data/b. The second leaves the list with the removal below, but its
    // pointer stays usable for the table.
    Entry *listed = entry(0), *removed = entry(1);
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_remove(al, removed), 0);
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/c"), 0);
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_add(al, "/data/d"), 0);
    // The list now reads /data/a, /data/c, /data/d, so these two are the additions just queued.
    Entry *added = entry(1), *added_removed = entry(2);
    // Removing an entry whose ADD still waits does not cancel the ADD. Both commands stay queued,
    // and from then on the entry cannot be renamed.
    ASSERT_EQ(admin_limits_subdomainMessageStorageLocation_remove(al, added_removed), 0);

    // The member entries holds the complete error list expected after the call, so an accepted
    // name must leave it empty.
    struct Case {
        const char *what;
        Entry *entry;
        const char *name;
        int result;
        std::vector<std::string> entries;
    } cases[] = {
        {"listed by the server", listed, "/data/x", -1, {"Invalid argument: name"}},
        {"its removal waits", removed, "/data/x", -1, {"Invalid argument: name"}},
        {"added, then its removal queued", added_removed, "/data/x", -1, {"Invalid argument: name"}},
        {"its addition waits: a name the queue cannot carry", added, "/two words", -1, {"Invalid argument: name"}},
        {"its addition waits", added, "/data/z", 0, {}},
        {"listed, its own name", listed, "/data/a", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errors_clear();
        EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_name_set(c.entry, c.name), c.result);
        EXPECT_EQ(support::error_messages(), c.entries);
    }
    EXPECT_STREQ(admin_limits_subdomainMessageStorageLocation_name_get(listed), "/data/a");
    EXPECT_STREQ(admin_limits_subdomainMessageStorageLocation_name_get(removed), "/data/b");
    // The queue follows the calls. What was queued as /data/c now reads /data/z, so the rename
    // reached the waiting command through its entry.
    EXPECT_EQ(QUEUED(admin_limits_subdomainMessageStorageLocation, al),
              (Names{"-/data/b", "+/data/z", "+/data/d", "-/data/d"}));

    // The save sends what the server can take, and every later save too.
    EXPECT_EQ(admin_limits_save(al, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    // The order within the queue has to be kept. If the removal of /data/d went out before its
    // addition, the server would end up with an entry the record no longer lists.
    EXPECT_EQ(sent(), "REMOVE subdomainMessageStorageLocation /data/b\r\nADD subdomainMessageStorageLocation /data/z\r\n"
                      "ADD subdomainMessageStorageLocation /data/d\r\n"
                      "REMOVE subdomainMessageStorageLocation /data/d\r\nCOMMIT\r\n");
    EXPECT_EQ(items(model, kPath + "/locations"), (Names{"/data/a", "/data/z"}));
    // Added and saved: the server knows it by that name now.
    errors_clear();
    // The save took the ADD, so the entry now falls under the rule for listed ones. The refused
    // name leaves it as /data/z, and the removal that follows names exactly that.
    EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_name_set(added, "/data/w"), -1);
    EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_remove(al, added), 0);
    EXPECT_EQ(admin_limits_save(al, s.get()), 0);
    EXPECT_EQ(sent(), "CONFIG adminLimits\r\nREMOVE subdomainMessageStorageLocation /data/z\r\nCOMMIT\r\n");
    EXPECT_EQ(items(model, kPath + "/locations"), (Names{"/data/a"}));
}

TEST_F(AdminLimits, ImmediateChangesActAtOnceAndLeaveTheContextOpen) {
    open();
    sent();
    auto *it = admin_limits_subdomainMessageStorageLocation_iterator_begin(al);
    admin_limits_subdomainMessageStorageLocation *held = admin_limits_subdomainMessageStorageLocation_iterator_value(it);
    admin_limits_subdomainMessageStorageLocation_iterator_destroy(it);
    ASSERT_STREQ(admin_limits_subdomainMessageStorageLocation_name_get(held), "/data/a");

    // The rows run in order on one record and one model, so each starts from what the rows before
    // it left. Empty bytes mean the value was refused before anything was sent: a single quote
    // would end the quoted argument early, and a line end would start another command.
    struct Case {
        int (*call)(admin_limits *, session *, const char *);
        const char *value;
        int result;
        const char *bytes;
    } cases[] = {
        {admin_limits_subdomain_message_storage_location_add, "/data/with blank", 0,
         "ADD subdomainMessageStorageLocation '/data/with blank'\r\n"},
        {admin_limits_subdomain_message_storage_location_add, "/data/a", -1,
         "ADD subdomainMessageStorageLocation '/data/a'\r\n"},
        // Exact match only: the server removes /data/a, the record keeps
        // /DATA/A's neighbour until a removal of its own text.
        {admin_limits_subdomain_message_storage_location_remove, "/DATA/A", 0,
         "REMOVE subdomainMessageStorageLocation '/DATA/A'\r\n"},
        {admin_limits_subdomain_message_storage_location_remove, "/data/gone", -1,
         "REMOVE subdomainMessageStorageLocation '/data/gone'\r\n"},
        {admin_limits_reserved_rcpt_add, "webmaster", 0, "ADD reservedRcpt 'webmaster'\r\n"},
        {admin_limits_reserved_rcpt_remove, "abuse", 0, "REMOVE reservedRcpt 'abuse'\r\n"},
        {admin_limits_reserved_rcpt_add, "o'brien", -1, ""},
        {admin_limits_reserved_rcpt_add, "x\r\nDELETE", -1, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(al, s.get(), c.value), c.result) << c.value;
        EXPECT_EQ(sent(), c.bytes) << c.value;
    }
    // Record and server now differ by one entry. The server matched /DATA/A without regard to case
    // and dropped /data/a, while the record compares exact text and kept it.
    EXPECT_EQ(locations(al), (Names{"/data/a", "/data/b", "/data/with blank"}));
    EXPECT_EQ(rcpts(al), (Names{"postmaster", "webmaster"}));
    EXPECT_EQ(items(model, kPath + "/locations"), (Names{"/data/b", "/data/with blank"}));

    // Its exact text: the entry leaves the list, and a script that holds it
    // still reads its path.
    model.context(kPath + "/locations").set("/data/a", "");
    EXPECT_EQ(admin_limits_subdomain_message_storage_location_remove(al, s.get(), "/data/a"), 0);
    EXPECT_EQ(locations(al), (Names{"/data/b", "/data/with blank"}));
    // Removal takes the entry out of the list but does not free it. It lives on until its record
    // is destroyed, as the end of this test shows.
    EXPECT_TRUE(tvx_record_alive_as(held, "admin_limits_subdomainMessageStorageLocation"));
    EXPECT_STREQ(admin_limits_subdomainMessageStorageLocation_get_name(held), "/data/a");
    EXPECT_EQ(admin_limits_subdomainMessageStorageLocation_remove(al, held), -1) << "no longer in the list";

    // No leave command was sent: the save goes on in the open context.
    EXPECT_EQ(admin_limits_save(al, s.get()), 0);
    // The first command is the immediate removal above, whose bytes had not been collected yet.
    // The save itself adds just COMMIT, as the context has been open since the load.
    EXPECT_EQ(sent(), "REMOVE subdomainMessageStorageLocation '/data/a'\r\nCOMMIT\r\n");

    errors_clear();
    // The three arguments are checked independently, so one call reports all of them, in parameter
    // order.
    EXPECT_EQ(admin_limits_reserved_rcpt_add(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: al", "Invalid argument: session", "Invalid argument: rcpt"}));
    admin_limits_destroy(al);
    // The record is destroyed early to see what becomes of held. Clearing the pointer keeps
    // TearDown from destroying it a second time.
    al = nullptr;
    EXPECT_FALSE(tvx_record_alive_as(held, "admin_limits_subdomainMessageStorageLocation"));
}

TEST_F(AdminLimits, LoadFailures) {
    // Connects by hand, because open() insists that the load succeeds.
    s = support::open(fs, 1000);
    ASSERT_TRUE(s);
    d = session_update_domain(s.get(), "example.com");
    ASSERT_NE(d, nullptr);
    sent();
    // The order of the rows matters. The first load fails inside the context and leaves it open,
    // so the second one begins with SHOW and not with CONFIG.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *bytes;
        const char *entry;
    } cases[] = {
        {"a key outside the table", [&] { model.context(kPath).set("maxUnknown", "1", false); },
         "CONFIG adminLimits\r\nSHOW\r\n", "Invalid response: maxUnknown"},
        {"a refused list", [&] {
             // Takes away the key set by the first row, which would otherwise end this load before
             // it reaches the lists. The search relies on that row having run: there must be
             // something to erase.
             auto &list = model.context(kPath).items;
             list.erase(std::find_if(list.begin(), list.end(), [](const auto &i) { return i.key == "maxUnknown"; }));
             model.refuse("LIST reservedRcpts", "Not allowed", 1);
         },
         "SHOW\r\nLIST subdomainMessageStorageLocations\r\nLIST reservedRcpts\r\n", "CLI command error: : Not allowed"},
    };
    for (const Case &c : cases) {
        c.arrange();
        errors_clear();
        EXPECT_EQ(admin_limits_get(d, s.get()), nullptr) << c.what;
        EXPECT_EQ(sent(), c.bytes) << c.what;
        EXPECT_TRUE(support::errors_mention(c.entry)) << c.what << ::testing::PrintToString(support::error_messages());
    }
    // A version 4 server: nothing sent, no entry.
    model.version = "4.5.2 build 99";
    // The version belongs to the connection, so a new session is needed to see the changed one.
    // The domain record from the first session is passed along with it.
    s = support::open(fs, 1000);
    ASSERT_TRUE(s);
    sent();
    errors_clear();
    EXPECT_EQ(admin_limits_get(d, s.get()), nullptr);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(errors_first(), nullptr);
}

} // namespace
