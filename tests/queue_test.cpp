// The queue, the quarantine and their filters against the stateful model:
// the exact bytes each call sends, the items it reads and what the model's
// stores hold afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_queue.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/queue.h"

namespace {

using fake::Message;
using fake::Store;

// The values are, in order, id, sender, recipients, status, size, retries, age and next schedule.
// The expected strings below spell them out, so changing one here means changing those too.
const Message kA{"A1", "a@x.com", "b@y.com", "SEND FAILURE", 1200, 2, 3600, "Dec 17 2026, 10:00:00"};
// The size is 3221225472, above the signed 32-bit limit of 2147483647, so a listing that narrowed
// it would show. The LL suffix keeps the shift itself in 64 bits.
const Message kBig{"A2", "c@x.com", "d@y.com", "LOCAL ERROR", 3LL << 30, 0, 60, "As soon as possible"};
// With a size of 5, this is the message that a filter such as size>1024 must leave out.
const Message kSmall{"A3", "e@x.com", "f@y.com", "RELAY ERROR", 5, 7, 86400, "Dec 18 2026, 08:30:00"};
// Its status is the one the quarantine's filter selects as number 7, a number the queue's own
// filter refuses.
const Message kHeld{"Q1", "spam@x.com", "g@y.com", "QUARANTINED", 800, 0, 30, "As soon as possible"};

// The version decides the commands and the row format: this one is listed with VIEW QUEUE under
// ENTER REPORTING, the other with LIST under ENTER QUEUE.
const char *const kV4 = "4.2.0 build 77";
const char *const kV7 = "7.4.1 build 1234";

// "ID|sender|recipients|status|size|next|retries|age|received" of a queue item.
std::string describe(queue_item *i) {
    // Building a std::string from a null pointer is undefined, and the getters answer null for a
    // text that is disabled or was not in the row.
    auto text = [](const char *t) { return std::string(t ? t : "NULL"); };
    // Describing an item has a side effect: each setting its version does not have adds an
    // "Invalid argument: field" entry to the error list. Clear the errors before a check that must
    // not see them.
    std::string out = text(queue_item_id_get(i)) + "|" + text(queue_item_sender_get(i)) + "|" +
                      text(queue_item_recipients_get(i)) + "|" + text(queue_item_status_get(i)) + "|" +
                      std::to_string(queue_item_size_get(i)) + "|" + text(queue_item_next_schedule_get(i)) + "|" +
                      std::to_string(queue_item_retries_get(i)) + "|" + text(queue_item_age_get(i)) + "|" +
                      text(queue_item_received_date_get(i));
    return out;
}

// Eight fields instead of nine, since no received date is read here. Describing a quarantined item
// therefore leaves the error list empty, which the row test relies on.
std::string describe(quarantine_item *i) {
    auto text = [](const char *t) { return std::string(t ? t : "NULL"); };
    return text(quarantine_item_id_get(i)) + "|" + text(quarantine_item_sender_get(i)) + "|" +
           text(quarantine_item_recipients_get(i)) + "|" + text(quarantine_item_status_get(i)) + "|" +
           std::to_string(quarantine_item_size_get(i)) + "|" + text(quarantine_item_next_schedule_get(i)) + "|" +
           std::to_string(quarantine_item_retries_get(i)) + "|" + text(quarantine_item_age_get(i));
}

// The result holds copies of the texts, so it stays valid after the queue is destroyed or the
// messages are freed.
std::vector<std::string> items(queue *q) {
    std::vector<std::string> out;
    queue_item_iterator *it = queue_item_iterator_begin(q);
    for (; queue_item_iterator_has_value(it); queue_item_iterator_next(it))
        out.push_back(describe(queue_item_iterator_value(it)));
    // This ends the iterator alone; the messages stay with the queue, so tests may keep an item's
    // pointer past this call.
    queue_item_iterator_destroy(it);
    return out;
}

// Gives just the IDs, because the filter tests ask which messages were selected. The items are of
// the same type as the queue's own.
std::vector<std::string> items(queue_filter *f) {
    std::vector<std::string> out;
    queue_filter_item_iterator *it = queue_filter_item_iterator_begin(f);
    for (; queue_filter_item_iterator_has_value(it); queue_filter_item_iterator_next(it))
        out.push_back(queue_item_id_get(queue_filter_item_iterator_value(it)));
    queue_filter_item_iterator_destroy(it);
    return out;
}

std::vector<std::string> items(quarantine *qr) {
    std::vector<std::string> out;
    quarantine_item_iterator *it = quarantine_item_iterator_begin(qr);
    for (; quarantine_item_iterator_has_value(it); quarantine_item_iterator_next(it))
        out.push_back(describe(quarantine_item_iterator_value(it)));
    quarantine_item_iterator_destroy(it);
    return out;
}

// Reads the server side's store, not the client's lists. Comparing the two shows whether a command
// really took effect or the client merely kept its old listing.
std::vector<std::string> ids(fake::Model &m, Store store) {
    std::vector<std::string> out;
    for (const Message &x : fake::messages(m, store))
        out.push_back(x.id);
    return out;
}

// The order of the members matters: they are destroyed in reverse, so the session closes while the
// server still exists, and the server goes before the model whose address it was given.
struct QueueModel : ::testing::Test {
    fake::Model model;
    fake::Server fs;
    support::Session s;
    // Stays null in a test that never calls open(), and a test that destroys the queue itself must
    // set it back to null, because TearDown passes whatever is here to queue_destroy.
    queue *q = nullptr;

    void SetUp() override {
        // The error list is not part of the fixture, so entries left by an earlier test would
        // upset the exact comparisons made here.
        errors_clear();
        fake::install_queue(model);
        fs.set_model(&model);
    }
    void TearDown() override {
        // The queue goes first, while the session it was made from is still open; the session
        // closes later with the fixture's members.
        queue_destroy(q);
        errors_clear();
    }
    // Logs in to a server of this version and makes the queue handle.
    void open(const char *version = kV7) {
        // Must come before the login, so that the session and the queue handle made from it belong
        // to a server of this version.
        model.version = version;
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        q = server_config_queue(s.get());
        ASSERT_NE(q, nullptr);
        // Drops the login's bytes. The context is entered by the first command and not by making
        // the handle, which is why the first expectation after open() usually begins with an ENTER
        // line.
        model.clear_log();
    }
    // The first message a filter applied without action hands out (NULL
    // when it lists none).
    queue_item *first_filtered(queue_filter *filter) {
        // Action 0 lists without acting on the messages, so the store is the same afterwards.
        EXPECT_EQ(apply_filter(filter, q, s.get(), 0), 0) << ::testing::PrintToString(support::error_messages());
        queue_filter_item_iterator *it = queue_filter_item_iterator_begin(filter);
        queue_item *found = queue_filter_item_iterator_value(it);
        // The returned item outlives the iterator but still belongs to the filter: it is good
        // until the filter is applied again or destroyed.
        queue_filter_item_iterator_destroy(it);
        return found;
    }
    // The bytes sent since the last call, and forget them.
    std::string sent() {
        // The CLI stays in the context it has entered, so ENTER lines show up in the bytes of the
        // call that moves there, and later calls show the bare command. Call this to discard setup
        // traffic before an exact check.
        std::string out = model.received();
        model.clear_log();
        return out;
    }
};

} // namespace

TEST_F(QueueModel, ListingReadsEveryMessageInTheFormatOfTheServersVersion) {
    const struct {
        const char *version;
        const char *bytes;
        // The same two messages read differently by version: version 4 gives a received date but
        // no retries or age, and its schedule has no comma between date and time.
        std::vector<std::string> items;
    } table[] = {
        {kV7, "ENTER QUEUE\r\nLIST\r\n",
         {"A1|a@x.com|b@y.com|SEND FAILURE|1200|Dec 17 2026, 10:00:00|2|3600|NULL",
          "A2|c@x.com|d@y.com|LOCAL ERROR|3221225472|As soon as possible|0|60|NULL"}},
        {kV4, "ENTER REPORTING\r\nVIEW QUEUE\r\n",
         {"A1|a@x.com|b@y.com|SEND FAILURE|1200|Dec 17 2026 10:00:00|0|NULL|Dec 17 2026 08:00:00",
          "A2|c@x.com|d@y.com|LOCAL ERROR|3221225472|As soon as possible|0|NULL|Dec 17 2026 08:00:00"}},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.version);
        errors_clear();
        // Each version gets a model of its own, so neither the stored messages nor the context
        // reached by the previous round carries over.
        fake::Model m;
        fake::install_queue(m);
        fake::add_message(m, Store::Queue, kA);
        fake::add_message(m, Store::Queue, kBig);
        fs.set_model(&m);
        model.clear_log();
        m.version = t.version;
        support::Session ss = support::open(fs, 1000);
        ASSERT_TRUE(ss);
        queue *qq = server_config_queue(ss.get());
        ASSERT_NE(qq, nullptr);
        // Drops the login, so that the comparison below starts with the command that enters the
        // context.
        m.clear_log();
        ASSERT_EQ(queue_load_items(qq, ss.get()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(m.received(), t.bytes);
        EXPECT_EQ(items(qq), t.items);
        // The settings a version does not list are disabled.
        EXPECT_TRUE(support::errors_mention("Invalid argument: field"));
        // Listing again appends the messages once more.
        m.clear_log();
        ASSERT_EQ(queue_load_items(qq, ss.get()), 0);
        // The second listing is already in its context, so the expected bytes are the first ones
        // without their first line. For "ENTER QUEUE\r\nLIST\r\n" the line feed is at index 12,
        // and the text from 13 on is "LIST\r\n".
        EXPECT_EQ(m.received(), std::string(t.bytes).substr(std::string(t.bytes).find('\n') + 1));
        EXPECT_EQ(items(qq).size(), 2 * t.items.size());
        // The order of these steps counts: the queue goes first, then the session closes, and the
        // server is pointed back at the fixture's model before this round's model goes out of
        // scope.
        queue_destroy(qq);
        ss.reset();
        fs.set_model(&model);
    }
}

// A listed item belongs to its queue, which frees it: its destroy function
// refuses it, and a filter's items likewise; one made on its own is the
// caller's.
TEST_F(QueueModel, ListedItemsAreFreedByTheirListOnly) {
    fake::add_message(model, Store::Queue, kA);
    open();
    ASSERT_EQ(queue_load_items(q, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    queue_item_iterator *it = queue_item_iterator_begin(q);
    queue_item *listed = queue_item_iterator_value(it);
    queue_item_iterator_destroy(it);
    ASSERT_NE(listed, nullptr);
    errors_clear();
    // The refusal must leave the item untouched, so the next checks look for it both among the
    // live records and in the queue's list.
    EXPECT_EQ(queue_item_destroy(listed), -1);
    EXPECT_TRUE(support::errors_mention("Invalid argument: queue_item"));
    EXPECT_EQ(tvx_record_alive_as(listed, "queue_item"), 1);
    EXPECT_EQ(items(q).size(), 1u);
    EXPECT_EQ(queue_item_destroy(nullptr), -1);

    queue_filter *filter = queue_create_filter(q);
    ASSERT_NE(filter, nullptr);
    queue_item *found = first_filtered(filter);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(queue_item_destroy(found), -1);
    EXPECT_EQ(queue_filter_destroy(filter), 0);

    const char *const cells[] = {"Z9", "a@x.com", "b@y.com", "SEND FAILURE", "12", "", "soon"};
    // An item loaded from a row belongs to no list, so here the same destroy function accepts it.
    queue_item *own = queue_item_load(4, cells);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(queue_item_destroy(own), 0);
}

// A listing makes no entry in the table of live records per message: its
// messages are alive as one group of the list that owns them, from the end
// of the listing until the list frees them (the owner's destroy, a filter
// applied again); the handle of a message freed or replaced since is
// refused.
TEST_F(QueueModel, ListedMessagesAreAliveUntilTheirListIsFreedOrReplaced) {
    for (const Message &x : {kA, kBig, kSmall})
        fake::add_message(model, Store::Queue, x);
    open();
    // Counted after open(), so the queue handle is already included. That is why the last check
    // expects one less than this: the three messages and the queue itself are gone by then.
    const int before = tvx_record_count();
    ASSERT_EQ(queue_load_items(q, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(tvx_record_count(), before + 3);

    queue_item_iterator *it = queue_item_iterator_begin(q);
    queue_item *first = queue_item_iterator_value(it);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(queue_item_iterator_value(it), first); // still the same record
    queue_item_iterator_destroy(it);
    EXPECT_EQ(tvx_record_count(), before + 3); // handing out costs no entry
    EXPECT_EQ(tvx_record_alive_as(first, "queue_item"), 1);
    // A handle is checked together with its type: a live queue item does not pass as a quarantine
    // item.
    EXPECT_EQ(tvx_record_alive_as(first, "quarantine_item"), 0);
    EXPECT_EQ(items(q).size(), 3u);

    queue_filter *filter = queue_create_filter(q);
    ASSERT_NE(filter, nullptr);
    queue_item *found = first_filtered(filter);
    ASSERT_NE(found, nullptr);
    // The serial tells one life of a record from another, which the address cannot do once memory
    // is used again.
    const unsigned long long life = tvx_record_serial_as(found, "queue_item");
    EXPECT_NE(life, 0u);
    // Applied again, the filter's list is replaced: the old message's handle
    // is refused even where a new message took its address.
    queue_item *again = first_filtered(filter);
    ASSERT_NE(again, nullptr);
    // Asking whether the old handle is alive would prove nothing, since a new message at the same
    // address would answer yes. A changed serial shows that the old message is gone in either
    // case.
    EXPECT_NE(tvx_record_serial_as(found, "queue_item"), life);
    EXPECT_EQ(queue_filter_destroy(filter), 0);
    EXPECT_EQ(tvx_record_alive_as(again, "queue_item"), 0);

    queue_destroy(q);
    // Keeps TearDown from destroying the queue a second time.
    q = nullptr;
    // This item came from the queue's own list, so destroying the filter had no effect on it; it
    // ends with the queue.
    EXPECT_EQ(tvx_record_alive_as(first, "queue_item"), 0);
    EXPECT_EQ(queue_item_destroy(first), -1);
    EXPECT_EQ(tvx_record_count(), before - 1); // the queue itself is gone too
}

// Messages made on their own from a row: every setting as the row gives it,
// figures from their leading digits (none: 0, beyond 64 bits: the largest),
// and the settings the version has not answering as disabled ones.
TEST(QueueItems, RowsGiveTheSettingsTheirVersionHas) {
    // The cells are ID, sender, recipients, status, size, a date and the next schedule. The date
    // is kept as the received date for version 4 and ignored for versions 3 and 5. "12kB" reads as
    // 12.
    const char *const seven[] = {"Z9", "a@x.com", "b@y.com", "SEND FAILURE", "12kB", "Dec 1 2026", "soon"};
    // The cells are a row number, ID, sender, status, size, retries, age, schedule date, schedule
    // time and recipients. "x12" has no leading digit and reads as 0, the twenty nines become
    // 9223372036854775807, and the empty time leaves the date without a trailing comma.
    const char *const ten[] = {"1", "Z8", "c@x.com", "RELAY ERROR", "x12", "99999999999999999999", "42",
                               "Dec 2 2026", "", "d@y.com"};
    // Same order as the ten cells above, but with a time, so date and time are joined as "Dec 3
    // 2026, 09:00:00". No version is passed for a quarantined item.
    const char *const held[] = {"1", "Q7", "e@x.com", "QUARANTINED", "800", "3", "30", "Dec 3 2026", "09:00:00",
                                "f@y.com"};
    const struct {
        const char *what;
        // A function rather than a ready item, so that each one is made inside the loop, after the
        // errors were cleared.
        std::function<queue_item *()> make;
        std::string described;
        // "0" or "NULL" alone does not mean disabled. Seven cells at version 5 describe as
        // "0|NULL|NULL" yet add a single entry: the other two settings exist, but the row has no
        // cell for them.
        size_t disabled; // entries of the disabled settings read by describe
    } table[] = {
        {"seven cells, version 3", [&] { return queue_item_load(3, seven); },
         "Z9|a@x.com|b@y.com|SEND FAILURE|12|soon|0|NULL|NULL", 3},
        {"seven cells, version 4", [&] { return queue_item_load(4, seven); },
         "Z9|a@x.com|b@y.com|SEND FAILURE|12|soon|0|NULL|Dec 1 2026", 2},
        {"seven cells, version 5", [&] { return queue_item_load(5, seven); },
         "Z9|a@x.com|b@y.com|SEND FAILURE|12|soon|0|NULL|NULL", 1},
        {"ten cells, version 4", [&] { return queue_item_load_5(4, ten); },
         "Z8|c@x.com|d@y.com|RELAY ERROR|0|Dec 2 2026|0|NULL|NULL", 2},
        {"ten cells, version 7", [&] { return queue_item_load_5(7, ten); },
         "Z8|c@x.com|d@y.com|RELAY ERROR|0|Dec 2 2026|9223372036854775807|42|NULL", 1},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.what);
        errors_clear();
        queue_item *item = t.make();
        ASSERT_NE(item, nullptr);
        // Has to run before the errors are compared, because reading the disabled settings is what
        // makes the entries.
        EXPECT_EQ(describe(item), t.described);
        const std::vector<std::string> entries(t.disabled, "Invalid argument: field");
        EXPECT_EQ(support::error_messages(), entries);
        EXPECT_EQ(tvx_record_alive_as(item, "queue_item"), 1);
        EXPECT_EQ(queue_item_destroy(item), 0);
        EXPECT_EQ(tvx_record_alive_as(item, "queue_item"), 0);
    }
    errors_clear();
    quarantine_item *q = quarantine_item_load(held);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(describe(q), "Q7|e@x.com|f@y.com|QUARANTINED|800|Dec 3 2026, 09:00:00|3|30");
    EXPECT_TRUE(support::error_messages().empty());
    EXPECT_EQ(quarantine_item_destroy(q), 0);
    // Without an item, a number reads as 0 and a text as null, and each call adds its own entry to
    // the error list.
    EXPECT_EQ(queue_item_size_get(nullptr), 0);
    EXPECT_EQ(queue_item_id_get(nullptr), nullptr);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: queue_item",
                                                                   "Invalid argument: queue_item"}));
    // This test has no fixture to clear the errors for it, so it cleans up itself.
    errors_clear();
}

TEST_F(QueueModel, AnEmptyQueueListsNothing) {
    open();
    // An empty listing is a success; the iterator over it has no value, hands out null and refuses
    // to advance.
    EXPECT_EQ(queue_load_items(q, s.get()), 0);
    queue_item_iterator *it = queue_item_iterator_begin(q);
    EXPECT_EQ(queue_item_iterator_has_value(it), 0);
    EXPECT_EQ(queue_item_iterator_value(it), nullptr);
    EXPECT_EQ(queue_item_iterator_next(it), -1);
    queue_item_iterator_destroy(it);
}

TEST_F(QueueModel, LongCellsAreCutToTheirSizes) {
    Message wide = kA;
    wide.sender = std::string(300, 's');
    // Date and time are separate cells that are joined with ", " and share one limit of 99
    // characters: 80 for the date and 2 for the separator leave 17 for the time.
    wide.next = std::string(80, 'd') + ", " + std::string(80, 't');
    fake::add_message(model, Store::Queue, wide);
    open();
    ASSERT_EQ(queue_load_items(q, s.get()), 0);
    queue_item_iterator *it = queue_item_iterator_begin(q);
    queue_item *item = queue_item_iterator_value(it);
    ASSERT_NE(item, nullptr);
    // The sender is cut from 300 characters to 255, and the listing still succeeds.
    EXPECT_EQ(std::string(queue_item_sender_get(item)), std::string(255, 's'));
    EXPECT_EQ(std::string(queue_item_next_schedule_get(item)),
              std::string(80, 'd') + ", " + std::string(17, 't'));
    queue_item_iterator_destroy(it);
}

TEST_F(QueueModel, AFailedListingIsReadToItsEndSoTheNextCommandGetsItsOwnReply) {
    Message broken = kBig;
    broken.recipients = "d@y.com, e@y.com"; // eleven cells
    fake::add_message(model, Store::Queue, kA);
    fake::add_message(model, Store::Queue, broken);
    fake::add_message(model, Store::Queue, kSmall);
    open();
    EXPECT_EQ(queue_load_items(q, s.get()), -1);
    // The row before the broken one stays.
    ASSERT_EQ(items(q).size(), 1u);
    // The ID does not exist on purpose. The server's reply names it, which proves that this
    // command got its own answer and not a leftover row of the failed listing.
    EXPECT_EQ(queue_delete_message_by_id("Z9", q, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Message 'Z9' not found");
    EXPECT_EQ(sent(), "ENTER QUEUE\r\nLIST\r\nDELETE Z9\r\n");

    // The filter's listing is read the same way, and its action not sent.
    queue_filter *f = queue_create_filter(q);
    ASSERT_NE(f, nullptr);
    // Action 3 would delete what was listed. After a listing that failed midway it must not be
    // sent, and the store below still holds all three messages.
    EXPECT_EQ(apply_filter(f, q, s.get(), 3), -1);
    EXPECT_EQ(items(f), std::vector<std::string>{"A1"});
    EXPECT_EQ(queue_retry_message_by_id("Z8", q, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Message 'Z8' not found");
    EXPECT_EQ(sent(), "LIST FILTER\r\nRETRY Z8\r\n");
    EXPECT_EQ(ids(model, Store::Queue), (std::vector<std::string>{"A1", "A2", "A3"}));
    queue_filter_destroy(f);

    // An error reply ends the listing with the server's text.
    model.refuse("LIST", "Queue is locked", 1);
    // Clears the entries of the earlier failures, so the text found below can only come from this
    // listing.
    errors_clear();
    EXPECT_EQ(queue_load_items(q, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("CLI command error: : Queue is locked"));
}

TEST_F(QueueModel, SingleMessageActionsCarryOneWordIdsOnly) {
    for (const Message &x : {kA, kBig, kSmall})
        fake::add_message(model, Store::Queue, x);
    open();
    using Action = int (*)(const char *, queue *, session *);
    // Named rather than a temporary because the table keeps a pointer to its characters.
    const std::string long_id(300, 'x');
    const struct {
        Action action;
        const char *id;
        // Tells two failures apart: with bytes, the server refused the command; without, the
        // client refused the ID before sending. "lastfilter" is refused in either case of letters,
        // since the server takes that word for the whole last filtered list, and a line end in an
        // ID would start a second command.
        std::string bytes;
        int result;
    } table[] = {
        {queue_retry_message_by_id, "A1", "ENTER QUEUE\r\nRETRY A1\r\n", 0},
        {queue_send_ndr_for_message_by_id, "A2", "NDR A2\r\n", 0},
        {queue_delete_message_by_id, "Z9", "DELETE Z9\r\n", -1},
        {queue_delete_message_by_id, "lastfilter", "", -1},
        {queue_delete_message_by_id, "LastFilter", "", -1},
        {queue_retry_message_by_id, "A1 A3", "", -1},
        {queue_send_ndr_for_message_by_id, "", "", -1},
        {queue_delete_message_by_id, "A3\r\nDELETE A1", "", -1},
        {queue_delete_message_by_id, long_id.c_str(), "", -1},
    };
    // The rows share one session and one store, so their order matters: the first carries the
    // ENTER line, and the later ones rely on the context it entered.
    for (const auto &t : table) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.action(t.id, q, s.get()), t.result);
        EXPECT_EQ(sent(), t.bytes);
    }
    // The command for the long ID needs "DELETE " with 7 bytes, the ID with 300 and the line end
    // with 2, which makes 309. It is refused whole instead of being sent cut short.
    EXPECT_TRUE(support::errors_mention("Buffer too small 256 and needing 309"));
    // A2 is gone because sending the non-delivery report took it out of the queue, and the refused
    // IDs removed nothing.
    EXPECT_EQ(ids(model, Store::Queue), (std::vector<std::string>{"A1", "A3"}));
    // The retry raised the count of A1 from 2 to 3.
    EXPECT_EQ(fake::messages(model, Store::Queue)[0].retries, 3);

    // An item listed by the queue is acted on by its ID.
    ASSERT_EQ(queue_load_items(q, s.get()), 0);
    queue_item_iterator *it = queue_item_iterator_begin(q);
    // Discards the bytes of the listing, so the next check sees the deletion alone.
    sent();
    EXPECT_EQ(queue_delete_message(queue_item_iterator_value(it), q, s.get()), 0);
    EXPECT_EQ(sent(), "DELETE A1\r\n");
    queue_item_iterator_destroy(it);

    errors_clear();
    // Every missing argument is reported, in the order of the parameters, instead of stopping at
    // the first.
    EXPECT_EQ(queue_delete_message_by_id(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: queue item Id", "Invalid argument: queue",
                                        "Invalid argument: session"}));
    EXPECT_EQ(sent(), "");
}

TEST_F(QueueModel, VersionFourServersListAndForceButRefuseActionsAndFilters) {
    fake::add_message(model, Store::Queue, kA);
    open(kV4);
    EXPECT_EQ(queue_delete_message_by_id("A1", q, s.get()), -1);
    EXPECT_EQ(queue_create_filter(q), nullptr);
    // Being unsupported by the version is reported through the return values alone: no error entry
    // and no bytes.
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(queue_force_delivery(q, s.get()), 0);
    EXPECT_EQ(sent(), "ENTER COMMANDS\r\nENTER SERVER\r\nFORCE QUEUE\r\n");
    quarantine *qr = queue_quarantine_get(q, s.get());
    ASSERT_NE(qr, nullptr);
    // Forcing the delivery went two contexts deep, COMMANDS and then SERVER, so two BACKs are
    // needed before the quarantine can be entered.
    EXPECT_EQ(sent(), "BACK\r\nBACK\r\nENTER REPORTING\r\nENTER QUARANTINE\r\n");
    EXPECT_EQ(quarantine_deliver_message_by_id("Q1", qr, s.get()), -1);
    EXPECT_EQ(quarantine_create_filter(qr), nullptr);
    EXPECT_EQ(sent(), "");
    quarantine_destroy(qr);
}

TEST_F(QueueModel, ForcingADeliveryRunMovesToTheCommandContext) {
    open();
    EXPECT_EQ(queue_force_delivery(q, s.get()), 0);
    EXPECT_EQ(sent(), "ENTER QUEUE\r\nFORCE QUEUE\r\n");
    ASSERT_EQ(queue_load_items(q, s.get()), 0);
    sent();
    EXPECT_EQ(queue_force_delivery(q, s.get()), 0);
    // Two different contexts are entered with the same words, ENTER QUEUE. The listing above left
    // the CLI in the one that lists, so forcing a delivery first goes BACK and then enters the
    // other; sending FORCE QUEUE straight away would reach the wrong context.
    EXPECT_EQ(sent(), "BACK\r\nENTER QUEUE\r\nFORCE QUEUE\r\n");
}

TEST_F(QueueModel, FilterCommandCarriesEachRestrictionInItsPlace) {
    open();
    // Brings the CLI into the listing context beforehand, so each row below expects the filter
    // command alone.
    ASSERT_EQ(queue_load_items(q, s.get()), 0);
    sent();
    using Setup = std::function<void(queue_filter *)>;
    // Relations are 1 for greater, 0 for equal and -1 for less; for sender and recipient the last
    // argument negates instead. The parts are added up in 64 bits: 1 day, 2 hours, 3 minutes and 4
    // seconds give 86400 + 7200 + 180 + 4 = 93784, and 30000 days give 2592000000, more than a
    // signed 32-bit number holds.
    const struct {
        const char *name;
        Setup setup;
        const char *command;
    } table[] = {
        {"none", [](queue_filter *) {}, "LIST FILTER\r\n"},
        {"one megabyte", [](queue_filter *f) { impose_size_restriction(f, 1, 0, 0, 1); }, "LIST FILTER size>1048576\r\n"},
        {"1024 kilobytes", [](queue_filter *f) { impose_size_restriction(f, 0, 1024, 0, 0); },
         "LIST FILTER size=1048576\r\n"},
        {"2048 megabytes", [](queue_filter *f) { impose_size_restriction(f, 2048, 0, 0, -1); },
         "LIST FILTER size<2147483648\r\n"},
        {"4096 megabytes", [](queue_filter *f) { impose_size_restriction(f, 4096, 0, 0, 1); },
         "LIST FILTER size>4294967296\r\n"},
        {"largest parts",
         [](queue_filter *f) { impose_size_restriction(f, 2147483647, 2147483647, 2147483647, 1); },
         "LIST FILTER size>2254000983374847\r\n"},
        {"age", [](queue_filter *f) { impose_age_restriction(f, 1, 2, 3, 4, -1); }, "LIST FILTER age<93784\r\n"},
        {"age beyond 68 years", [](queue_filter *f) { impose_age_restriction(f, 30000, 0, 0, 0, 1); },
         "LIST FILTER age>2592000000\r\n"},
        {"retries", [](queue_filter *f) { impose_retries_restriction(f, 3, 0); }, "LIST FILTER retries=3\r\n"},
        {"status", [](queue_filter *f) { impose_status_restriction(f, 6); },
         "LIST FILTER status=\"FILTER DISCARD\"\r\n"},
        {"sender", [](queue_filter *f) { impose_sender_restriction(f, "a@x.com", 0); },
         "LIST FILTER sender=\"a@x.com\"\r\n"},
        {"other senders", [](queue_filter *f) { impose_sender_restriction(f, "a@x.com", 1); },
         "LIST FILTER sender!=\"a@x.com\"\r\n"},
        {"empty sender", [](queue_filter *f) { impose_sender_restriction(f, "", 0); }, "LIST FILTER sender=\"\"\r\n"},
        {"recipient", [](queue_filter *f) { impose_recipient_restriction(f, "b@y.com", 1); },
         "LIST FILTER recipient!=\"b@y.com\"\r\n"},
        {"next schedule", [](queue_filter *f) { impose_next_schedule_restriction(f, "Dec 17 2026", 1); },
         "LIST FILTER next_schedule>\"Dec 17 2026\"\r\n"},
        {"all, replaced once",
         [](queue_filter *f) {
             // Set in the reverse of the order expected in the command, which shows that the
             // places are fixed and do not follow the calls.
             impose_next_schedule_restriction(f, "x", 0);
             impose_recipient_restriction(f, "b@y.com", 0);
             impose_sender_restriction(f, "a@x.com", 1);
             impose_status_restriction(f, 1);
             impose_retries_restriction(f, 1, 1);
             impose_age_restriction(f, 0, 0, 1, 0, 1);
             impose_size_restriction(f, 0, 0, 10, 1);
             // The second size restriction replaces the first, so size<20 is sent and size>10 is
             // not.
             impose_size_restriction(f, 0, 0, 20, -1);
         },
         "LIST FILTER size<20 age>60 retries>1 status=\"SEND FAILURE\" sender!=\"a@x.com\" recipient=\"b@y.com\" "
         "next_schedule=\"x\"\r\n"},
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.name);
        // A new filter for each row, because restrictions stay on a filter until they are
        // replaced.
        queue_filter *f = queue_create_filter(q);
        ASSERT_NE(f, nullptr);
        t.setup(f);
        EXPECT_EQ(apply_filter(f, q, s.get(), 0), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(sent(), t.command);
        queue_filter_destroy(f);
    }
}

TEST_F(QueueModel, RefusedRestrictionsLeaveTheFilterAsItWas) {
    open();
    queue_filter *f = queue_create_filter(q);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(impose_size_restriction(f, 0, 0, 5, 1), 0);
    ASSERT_EQ(impose_sender_restriction(f, "a@x.com", 0), 0);
    // Each part is checked on its own, not the sum: -1 megabyte plus 2048 kilobytes would come to
    // a positive 1048576 bytes and is still refused. A quote in a text would end the quoted value
    // early and let the rest count as further restrictions.
    const struct {
        const char *name;
        // The calls run while the table is being built, from top to bottom on the same filter; the
        // loop afterwards only compares the stored results.
        int result;
    } table[] = {
        {"relation 2", impose_size_restriction(f, 1, 0, 0, 2)},
        {"relation -2", impose_age_restriction(f, 1, 0, 0, 0, -2)},
        {"negative megabytes", impose_size_restriction(f, -1, 2048, 0, 1)},
        {"negative bytes", impose_size_restriction(f, 1, 0, -1, 1)},
        {"negative seconds", impose_age_restriction(f, 0, 0, 0, -5, 0)},
        {"negative retries", impose_retries_restriction(f, -1, 1)},
        {"status 0", impose_status_restriction(f, 0)},
        {"status 7", impose_status_restriction(f, 7)},
        {"negate 2", impose_sender_restriction(f, "b@x.com", 2)},
        {"quote", impose_sender_restriction(f, "a\" size>0 x=\"", 0)},
        {"line end", impose_recipient_restriction(f, "a\r\nDELETE lastfilter", 0)},
        {"no text", impose_next_schedule_restriction(f, nullptr, 1)},
        {"missing filter", impose_status_restriction(nullptr, 1)},
    };
    for (const auto &t : table)
        EXPECT_EQ(t.result, -1) << t.name;
    EXPECT_EQ(apply_filter(f, q, s.get(), 0), 0);
    // The two restrictions accepted at the start are sent unchanged, so no refused call altered or
    // removed one.
    EXPECT_EQ(sent(), "ENTER QUEUE\r\nLIST FILTER size>5 sender=\"a@x.com\"\r\n");
    EXPECT_EQ(apply_filter(nullptr, q, s.get(), 0), -1);
    EXPECT_EQ(apply_filter(f, nullptr, s.get(), 0), -1);
    EXPECT_EQ(apply_filter(f, q, nullptr, 0), -1);
    EXPECT_EQ(sent(), "");
    queue_filter_destroy(f);
}

TEST_F(QueueModel, FilterActionsActOnTheListedMessages) {
    for (const Message &x : {kA, kBig, kSmall})
        fake::add_message(model, Store::Queue, x);
    open();
    queue_filter *f = queue_create_filter(q);
    ASSERT_NE(f, nullptr);
    // One kilobyte, so size>1024 selects A1 with 1200 and A2 but not A3 with 5.
    ASSERT_EQ(impose_size_restriction(f, 0, 1, 0, 1), 0);
    // Action 1 retries. The action names no IDs: it refers to the server's last filtered list, so
    // it has to follow its own listing directly.
    EXPECT_EQ(apply_filter(f, q, s.get(), 1), 0);
    EXPECT_EQ(sent(), "ENTER QUEUE\r\nLIST FILTER size>1024\r\nRETRY lastfilter\r\n");
    EXPECT_EQ(items(f), (std::vector<std::string>{"A1", "A2"}));
    // Each application replaces the items; action 3 deletes what it listed.
    EXPECT_EQ(apply_filter(f, q, s.get(), 3), 0);
    EXPECT_EQ(sent(), "LIST FILTER size>1024\r\nDELETE lastfilter\r\n");
    // The filter keeps the messages as they were listed before the deletion, while the server's
    // store has already lost them.
    EXPECT_EQ(items(f), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(ids(model, Store::Queue), std::vector<std::string>{"A3"});
    // Actions the queue does not know send nothing after the listing.
    EXPECT_EQ(apply_filter(f, q, s.get(), 4), 0);
    EXPECT_EQ(sent(), "LIST FILTER size>1024\r\n");
    EXPECT_EQ(items(f), std::vector<std::string>{});
    queue_filter_destroy(f);

    // No restriction: the whole queue.
    fake::add_message(model, Store::Queue, kA);
    queue_filter *all = queue_create_filter(q);
    // With no restriction the deletion covers the whole queue, here A3 and the A1 added again.
    EXPECT_EQ(apply_filter(all, q, s.get(), 3), 0);
    EXPECT_EQ(sent(), "LIST FILTER\r\nDELETE lastfilter\r\n");
    EXPECT_EQ(ids(model, Store::Queue), std::vector<std::string>{});
    queue_filter_destroy(all);
}

TEST_F(QueueModel, QuarantineBelowTheQueueListsDeletesAndDelivers) {
    Message later = kHeld;
    later.id = "Q2";
    later.next = "Dec 19 2026, 07:00:00";
    fake::add_message(model, Store::Quarantine, kHeld);
    fake::add_message(model, Store::Quarantine, later);
    open();
    quarantine *qr = queue_quarantine_get(q, s.get());
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(sent(), "ENTER QUEUE\r\nENTER QUARANTINE\r\n");
    // The CLI is already in the quarantine, so a second handle costs no command. It is a separate
    // object with its own destroy, and the first one goes on working afterwards.
    quarantine *again = queue_quarantine_get(q, s.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sent(), "");
    quarantine_destroy(again);

    ASSERT_EQ(quarantine_load_items(qr, s.get()), 0);
    EXPECT_EQ(items(qr), (std::vector<std::string>{
                             "Q1|spam@x.com|g@y.com|QUARANTINED|800|As soon as possible|0|30",
                             "Q2|spam@x.com|g@y.com|QUARANTINED|800|Dec 19 2026, 07:00:00|0|30"}));
    EXPECT_EQ(sent(), "LIST\r\n");
    EXPECT_EQ(quarantine_deliver_message_by_id("Q1", qr, s.get()), 0);
    // Refused by the client as in the queue, so no bytes of it appear between DELIVER and DELETE
    // below.
    EXPECT_EQ(quarantine_delete_message_by_id("lastfilter", qr, s.get()), -1);
    EXPECT_EQ(quarantine_delete_message_by_id("Q2", qr, s.get()), 0);
    EXPECT_EQ(sent(), "DELIVER Q1\r\nDELETE Q2\r\n");
    EXPECT_EQ(ids(model, Store::Quarantine), std::vector<std::string>{});
    // Delivering moves the message from the quarantine into the queue, while the deleted Q2 ends
    // up in neither.
    EXPECT_EQ(ids(model, Store::Queue), std::vector<std::string>{"Q1"});
    quarantine_destroy(qr);
}

TEST_F(QueueModel, QuarantineFilterKnowsTheQuarantinedStatusAndDelivers) {
    Message failed = kHeld;
    failed.id = "Q2";
    // Both messages have a size of 800, so the status alone decides that this one is not selected.
    failed.status = "SEND FAILURE";
    fake::add_message(model, Store::Quarantine, kHeld);
    fake::add_message(model, Store::Quarantine, failed);
    open();
    quarantine *qr = queue_quarantine_get(q, s.get());
    ASSERT_NE(qr, nullptr);
    quarantine_filter *f = quarantine_create_filter(qr);
    ASSERT_NE(f, nullptr);
    // The quarantine accepts 7, one status more than the queue, and 8 is out of range here. The
    // refused call leaves nothing behind in the command sent below.
    EXPECT_EQ(quarantine_impose_status_restriction(f, 8), -1);
    ASSERT_EQ(quarantine_impose_status_restriction(f, 7), 0);
    ASSERT_EQ(quarantine_impose_size_restriction(f, 0, 0, 100, 1), 0);
    sent();
    // An action the quarantine does not know lists and succeeds without sending anything more.
    EXPECT_EQ(quarantine_apply_filter(f, qr, s.get(), 5), 0);
    EXPECT_EQ(sent(), "LIST FILTER size>100 status=\"QUARANTINED\"\r\n");
    EXPECT_EQ(quarantine_apply_filter(f, qr, s.get(), 4), 0);
    EXPECT_EQ(sent(), "LIST FILTER size>100 status=\"QUARANTINED\"\r\nDELIVER lastfilter\r\n");
    quarantine_filter_item_iterator *it = quarantine_filter_item_iterator_begin(f);
    ASSERT_TRUE(quarantine_filter_item_iterator_has_value(it));
    EXPECT_EQ(describe(quarantine_filter_item_iterator_value(it)),
              "Q1|spam@x.com|g@y.com|QUARANTINED|800|As soon as possible|0|30");
    // Refusing to advance shows that the one message was also the last.
    EXPECT_EQ(quarantine_filter_item_iterator_next(it), -1);
    quarantine_filter_item_iterator_destroy(it);
    EXPECT_EQ(ids(model, Store::Quarantine), std::vector<std::string>{"Q2"});
    EXPECT_EQ(ids(model, Store::Queue), std::vector<std::string>{"Q1"});
    quarantine_filter_destroy(f);
    quarantine_destroy(qr);
}

TEST(QueueScript, AListingThatStopsComingLeavesTheConnectionOutOfStep) {
    errors_clear();
    fake::Server fs;
    // A fixed script replaces the model here, because the reply has to break off after one
    // complete row and go on later.
    fs.play(fake::Script()
                .login()
                .expect("ENTER QUEUE\r\n")
                .send(fake::ok("<queue#> "))
                .expect("LIST\r\n")
                .send("QUOREL's queue:\r\nNo., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n"
                      "1,A1,a@x.com,SEND FAILURE,1200,2,3600,As soon as possible,b@y.com\r\n")
                .pause(1500)
                .send("+OK: done\r\n<queue#> "));
    // The session's limit of 200 is far shorter than the script's pause of 1500, so the listing
    // gives up before the rest of the reply arrives.
    support::Session s = support::open(fs, 200);
    ASSERT_TRUE(s);
    queue *q = server_config_queue(s.get());
    EXPECT_EQ(queue_load_items(q, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("Invalid/incomplete response received from server"));
    // The late "+OK" is never read as the answer to the next command.
    EXPECT_EQ(queue_delete_message_by_id("A1", q, s.get()), -1);
    // Lets the script run to its end first, so that the late reply has gone out before the
    // received bytes are compared. The deletion is missing from them: it failed without being
    // sent.
    fs.wait_done(2000);
    EXPECT_EQ(fs.received(), support::login_bytes + "ENTER QUEUE\r\nLIST\r\n");
    queue_destroy(q);
    errors_clear();
}
