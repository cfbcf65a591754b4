// Account classes of a domain, and the send and receive restrictions and
// webmail advertising of accounts, classes and a domain's defaults, against
// the stateful model: the exact bytes each call sends and what the model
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
#include "model_fixture.h"
#include "session_support.h"
#include "tavrix/account.h"
#include "tavrix/account_class.h"
#include "tavrix/domain.h"

namespace {

// The model names a context by its path: a child appends a slash, its kind, a colon and its name,
// as in domain:example.com/accountclass:gold.
const std::string kDomain = "domain:example.com";
const std::string kGold = kDomain + "/accountclass:gold";

// Owns the open domain and class list, so a test that stops at a failed assertion still has them
// freed by TearDown. Records a test opens beyond these two it must destroy itself.
struct Classes : support::ModelFixture {
    domain *d = nullptr;
    account_classes *set = nullptr;

    void SetUp() override { fresh(); }
    void TearDown() override { close(); }
    // Closes first, so that no record or session of the previous model is still open when the new
    // one takes its place. Tests with a table of cases also call it between cases.
    void fresh() {
        close();
        fresh_model({[](fake::Model &m) { m.add_domain("example.com"); }, fake::install_domain, fake::install_account,
                     fake::install_classes});
    }
    // Frees from the inside out: the list, the domain, then the session. Setting the pointers to
    // null lets it run again at once, as happens when fresh and then open both call it.
    void close() {
        account_classes_destroy(set);
        domain_destroy(d);
        set = nullptr;
        d = nullptr;
        s.reset();
    }
    // Logs in, opens the domain, clears the log and the entries.
    void open(const std::string &version = "7.4.1 build 1234") {
        // When the login fails the domain stays null. Closing first allows a test to reopen under
        // another version.
        close();
        if (login(version.c_str()))
            opened(d = session_update_domain(s.get(), "example.com"));
    }
    // The log is empty afterwards, but the session still stands in the context of silver, the last
    // class loaded. That is why the first command a later call sends is a BACK.
    void open_classes() {
        open();
        opened(set = account_classes_get(d, s.get(), nullptr));
    }
};

// The names come in list order, so comparisons with the result also check where an added class was
// put.
std::vector<std::string> names(account_classes *set) {
    return support::walk(set, account_class_iterator_begin, account_class_iterator_has_value,
                         account_class_iterator_value, account_class_iterator_next, account_class_iterator_destroy,
                         [](account_class *c) { return std::string(account_class_name_get(c)); });
}

// The two commands that load one class: entering its context, then reading it. The session stays
// in that context, so a following class needs a BACK first.
std::string enter(const std::string &name) { return "UPDATE accountclass name " + name + "\r\nSHOW\r\n"; }

} // namespace

// ------------------------------------------------------------------ listing

TEST_F(Classes, Listings) {
    // One listing per row: the state it starts from, the arguments, and what must come back, go
    // out and be recorded.
    struct Case {
        const char *name;
        std::string version;
        std::string filter; // "-" for NULL
        std::function<void(fake::Model &)> seed;
        bool loads;
        std::vector<std::string> names;
        std::string sent;
        const char *error; // an entry that must be recorded, or nullptr for none at all
    };
    // The limit follows from the 100-byte buffer: "LIST ACCOUNTCLASSES " takes 20 characters, the
    // line end 2 and the terminating zero 1, which leaves 77. With 78 the command needs 101, the
    // number in the expected message.
    const std::string f77(77, 'x'), f78(78, 'x');
    // A BACK stands between the classes but not after the last one.
    const std::string both = enter("gold") + "BACK\r\n" + enter("silver");
    const std::vector<Case> cases = {
        {"no filter: every class, each loaded in its own context", "7.4.1", "-", nullptr, true, {"gold", "silver"},
         "LIST ACCOUNTCLASSES\r\n" + both, nullptr},
        {"an empty filter is no filter", "7.4.1", "", nullptr, true, {"gold", "silver"},
         "LIST ACCOUNTCLASSES\r\n" + both, nullptr},
        {"a filter goes after one blank, unchanged", "7.4.1", "G*", nullptr, true, {"gold"},
         "LIST ACCOUNTCLASSES G*\r\n" + enter("gold"), nullptr},
        {"a filter of 77 characters fits its buffer", "7.4.1", f77, nullptr, true, {},
         "LIST ACCOUNTCLASSES " + f77 + "\r\n", nullptr},
        {"one of 78 does not and nothing is sent", "7.4.1", f78, nullptr, false, {}, "",
         "Buffer too small 100 and needing 101"},
        {"a filter of two words is refused unsent", "7.4.1", "g* SAVE", nullptr, false, {}, "",
         "Invalid argument: filter"},
        {"a refused listing records the fixed text", "7.4.1", "-",
         [](fake::Model &m) { m.refuse("LIST ACCOUNTCLASSES", "Busy"); }, false, {}, "LIST ACCOUNTCLASSES\r\n",
         "CLI command error: account_class_error"},
        {"a class that cannot be loaded fails the list", "7.4.1", "-",
         [](fake::Model &m) {
             // Only silver's SHOW is refused. Gold still loads, so the expected bytes run through
             // both classes, yet the whole list is given up rather than returned with one class.
             m.on("SHOW", [](fake::Request &r) {
                 return r.path.find("accountclass:silver") != std::string::npos ? r.err("Class unreadable")
                                                                                 : std::string();
             });
         },
         false, {}, "LIST ACCOUNTCLASSES\r\n" + both, "Class unreadable"},
        {"an unknown key in a class's SHOW fails the list", "7.4.1", "-",
         [](fake::Model &m) { m.context(kGold).set("tier", "1"); },
         false, {}, "LIST ACCOUNTCLASSES\r\n" + enter("gold"), "Invalid response: tier"},
        {"version 4: nothing is sent and nothing recorded", "4.9.1", "-", nullptr, false, {}, "", nullptr},
    };
    for (const Case &c : cases) {
        // The added key sits in gold, the first class, so the load stops there and silver is never
        // entered.
        SCOPED_TRACE(c.name);
        // The seed must run before the listing, since it changes what the server will answer.
        if (c.seed)
            c.seed(*model);
        // Opening clears the log, so the bytes compared below are those of the listing alone.
        open(c.version);
        // The list goes into the fixture's member, so the next close frees it before its domain.
        set = account_classes_get(d, s.get(), c.filter == "-" ? nullptr : c.filter.c_str());
        EXPECT_EQ(set != nullptr, c.loads);
        EXPECT_EQ(model->received(), c.sent);
        // A named error only has to be among the entries. Without one, a failed listing must have
        // recorded nothing, which is what the version 4 row checks.
        if (c.error) {
            EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
        } else if (!c.loads) {
            EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
        }
        if (set) {
            EXPECT_EQ(names(set), c.names);
            // An empty list still gives an iterator; it just has no value at its start. The
            // 77-character filter, which matches no class, reaches this case.
            account_class_iterator *it = account_class_iterator_begin(set);
            EXPECT_EQ(account_class_iterator_has_value(it), c.names.empty() ? 0 : 1);
            account_class_iterator_destroy(it);
        }
        // Refusals, handlers and keys set by a seed live in the model, so each row gets a new one.
        fresh();
    }
}

// The 64-bit storage identifier crosses the interface as a double:
// truncated toward zero, refused when no 64-bit value can hold it.
TEST_F(Classes, StorageIdentifier) {
    open_classes();
    // The lookup by name ignores letter case: GOLD finds gold.
    account_class *gold = account_classes_account_class_get_by_name(set, "GOLD");
    ASSERT_NE(gold, nullptr);
    // A double has 53 bits for its digits, so 9007199254740993 cannot be held and rounds to the
    // even neighbour 9007199254740992.
    EXPECT_EQ(account_class_storage_id_get(gold), 9007199254740992.0) << "2^53 + 1, rounded";
    struct Case {
        double value;
        int result;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The rows run in order on one class, and a refused value must leave the last accepted one,
    // hence -7 after each refusal. 9.3e18 lies above the largest 64-bit value, about 9.223e18,
    // while -9.223372036854775808e18 is exactly the smallest and is accepted.
    const Case cases[] = {{7.9, 0, 7.0},   {-7.9, 0, -7.0}, {nan, -1, -7.0},
                          {inf, -1, -7.0}, {-inf, -1, -7.0}, {9.3e18, -1, -7.0},
                          {-9.223372036854775808e18, 0, -9.223372036854775808e18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(account_class_storage_id_set(gold, c.value), c.result);
        EXPECT_EQ(account_class_storage_id_get(gold), c.stored);
    }
    // The fraction is gone before the save: 42.5 is held as 42 and sent as a whole number, without
    // a decimal point.
    ASSERT_EQ(account_class_storage_id_set(gold, 42.5), 0);
    ASSERT_EQ(account_class_save(gold, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "BACK\r\nUPDATE accountclass name gold\r\nSET storageId 42\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kGold).get("storageId"), "42");
    // A null class answers -1, which is also a value the setter would accept, so the result alone
    // does not tell the two apart.
    EXPECT_EQ(account_class_storage_id_get(nullptr), -1.0);
}

// Add, rename, remove: the list, the model and the bytes agree, and a
// class is always named by the name the server knows.
TEST_F(Classes, AddRenameRemove) {
    open_classes();
    // The BACK leaves silver, where the listing ended. After the COMMIT the new class is entered
    // and read, so the record holds what the server has and not just the name given.
    account_class *bronze = account_classes_add(set, s.get(), "bronze");
    ASSERT_NE(bronze, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "BACK\r\nADD accountclass name bronze\r\nCOMMIT\r\n" + enter("bronze"));
    EXPECT_EQ(names(set), (std::vector<std::string>{"gold", "silver", "bronze"}));
    EXPECT_EQ(account_class_destroy(bronze), -1) << "lent by the list";
    EXPECT_EQ(account_classes_add(set, s.get(), "two words"), nullptr);
    EXPECT_EQ(account_classes_add(set, s.get(), "bronze"), nullptr) << "exists";

    // A rename is committed, and the next save enters under the new name.
    model->clear_log();
    // The name is checked in the setter, before any save, because later UPDATE and REMOVE commands
    // carry it as a single unquoted word.
    EXPECT_EQ(account_class_name_set(bronze, "copper ore"), -1) << "the name becomes the key: one word";
    ASSERT_EQ(account_class_name_set(bronze, "copper"), 0);
    // The first save still enters under bronze, the name the server knows; only its success makes
    // copper the key for the second. COMMIT leaves the class context, so the second UPDATE follows
    // without a BACK.
    ASSERT_EQ(account_class_save(bronze, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(account_class_storage_id_set(bronze, 3), 0);
    ASSERT_EQ(account_class_save(bronze, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "UPDATE accountclass name bronze\r\nSET name \"copper\"\r\nCOMMIT\r\n"
                                 "UPDATE accountclass name copper\r\nSET storageId 3\r\nCOMMIT\r\n");
    EXPECT_FALSE(model->has_context(kDomain + "/accountclass:bronze"));
    EXPECT_EQ(model->context(kDomain + "/accountclass:copper").get("storageId"), "3");

    // A class of another list is refused unsent and stays where it is.
    account_classes *other = account_classes_get(d, s.get(), "gold");
    // This second list holds its own record of gold. The set has a class of the same name, so the
    // refusal below shows that membership is decided by the record and not by the name.
    ASSERT_NE(other, nullptr);
    account_class *foreign = account_classes_account_class_get_by_name(other, "gold");
    model->clear_log();
    // Earlier calls in this test failed on purpose; clearing their entries makes sure the message
    // checked below comes from this removal.
    errors_clear();
    EXPECT_EQ(account_classes_remove(set, s.get(), foreign), -1);
    EXPECT_EQ(model->received(), "");
    EXPECT_TRUE(support::errors_mention("Invalid argument: account_class"));
    EXPECT_EQ(names(other), std::vector<std::string>{"gold"});
    // The fixture knows only its own list, so this one is freed here.
    account_classes_destroy(other);

    // A new name not saved is not the server's: the removal names the class
    // as the server knows it, and hands it to the caller.
    model->clear_log();
    // Tin exists only in the record, and copper is still the server's key. The BACK in the
    // expected bytes leaves gold, where loading the second list ended.
    ASSERT_EQ(account_class_name_set(bronze, "tin"), 0);
    EXPECT_EQ(account_classes_remove(set, s.get(), bronze), 0);
    EXPECT_EQ(model->received(), "BACK\r\nREMOVE accountclass name copper\r\n");
    EXPECT_FALSE(model->has_context(kDomain + "/accountclass:copper"));
    EXPECT_EQ(names(set), (std::vector<std::string>{"gold", "silver"}));
    EXPECT_STREQ(account_class_name_get(bronze), "tin") << "still usable";
    // The same call answered -1 while the list owned the class. The removal passed ownership to
    // the caller, so now it succeeds and must be made.
    EXPECT_EQ(account_class_destroy(bronze), 0);

    // A refused removal keeps the class in the list, usable; a name the
    // list lacks sends nothing.
    model->clear_log();
    // The refusal holds for one command, so the later removal of silver can succeed. The command
    // carries the record's spelling, silver, although the caller wrote SILVER.
    model->refuse("REMOVE", "Class in use", 1);
    EXPECT_EQ(account_classes_remove_by_name(set, s.get(), "SILVER"), -1);
    EXPECT_EQ(account_classes_remove_by_name(set, s.get(), "platinum"), -1);
    EXPECT_EQ(model->received(), "REMOVE accountclass name silver\r\n");
    EXPECT_EQ(names(set), (std::vector<std::string>{"gold", "silver"}));
    EXPECT_EQ(account_class_destroy(nullptr), -1);

    // A removal by name hands the class to nobody: it is freed, and a
    // handle the script got earlier is refused from then on.
    account_class *silver = account_classes_account_class_get_by_name(set, "silver");
    // This handle is taken before the removal to show what becomes of it. Only a removal by
    // record, as with bronze above, leaves the caller a class to destroy.
    ASSERT_NE(silver, nullptr);
    model->clear_log();
    errors_clear();
    EXPECT_EQ(account_classes_remove_by_name(set, s.get(), "SILVER"), 0);
    EXPECT_EQ(model->received(), "REMOVE accountclass name silver\r\n");
    EXPECT_FALSE(model->has_context(kDomain + "/accountclass:silver"));
    EXPECT_EQ(names(set), std::vector<std::string>{"gold"});
    // The handle is no longer alive, so the destroy call below is answered with -1 and an entry
    // instead of freeing the record a second time.
    EXPECT_EQ(tvx_record_alive(silver), 0);
    EXPECT_EQ(account_class_destroy(silver), -1);
    EXPECT_TRUE(support::errors_mention("Invalid argument: account_class"));

    // A class created but not read back gives NULL; the server keeps it
    // and the next listing shows it.
    model->clear_log();
    // The COMMIT comes before the SHOW, so when the reading fails the class already exists on the
    // server. A null result therefore does not prove that nothing was created.
    model->refuse("SHOW", "Busy", 1);
    EXPECT_EQ(account_classes_add(set, s.get(), "iron"), nullptr);
    EXPECT_EQ(model->received(), "ADD accountclass name iron\r\nCOMMIT\r\n" + enter("iron"));
    EXPECT_EQ(names(set), std::vector<std::string>{"gold"});
    EXPECT_TRUE(model->has_context(kDomain + "/accountclass:iron"));
}

// ------------------------------------------------------------- restrictions

namespace {

// These are the names held in memory, in list order: additions not saved yet are included and
// queued removals are already gone.
std::vector<std::string> send_names(send_recv_restrictions *r) {
    return support::walk(r, send_recv_restrictions_send_policy_exception_iterator_begin,
                         send_recv_restrictions_send_policy_exception_iterator_has_value,
                         send_recv_restrictions_send_policy_exception_iterator_value,
                         send_recv_restrictions_send_policy_exception_iterator_next,
                         send_recv_restrictions_send_policy_exception_iterator_destroy,
                         [](send_recv_restrictions_send_policy_exception *e) {
                             return std::string(send_recv_restrictions_send_policy_exception_get_name(e));
                         });
}

// The walk needs a function that turns each element into a string. Only the number of elements
// matters for the queues, so an empty one will do.
auto any = [](pending_command *) { return std::string(); };
// Counts the commands still waiting to be accepted by the server, which is a different number from
// the length of the exception list.
size_t queued_send(send_recv_restrictions *r) {
    return support::walk(r, send_recv_restrictions_send_policy_exception_command_iterator_begin,
                         send_recv_restrictions_send_policy_exception_command_iterator_has_value,
                         send_recv_restrictions_send_policy_exception_command_iterator_value,
                         send_recv_restrictions_send_policy_exception_command_iterator_next,
                         send_recv_restrictions_send_policy_exception_command_iterator_destroy, any)
        .size();
}
size_t queued_recv(send_recv_restrictions *r) {
    return support::walk(r, send_recv_restrictions_recv_policy_exception_command_iterator_begin,
                         send_recv_restrictions_recv_policy_exception_command_iterator_has_value,
                         send_recv_restrictions_recv_policy_exception_command_iterator_value,
                         send_recv_restrictions_recv_policy_exception_command_iterator_next,
                         send_recv_restrictions_recv_policy_exception_command_iterator_destroy, any)
        .size();
}

} // namespace

// The three levels load the same record under their own context.
TEST_F(Classes, RestrictionLevels) {
    // The account must exist in the model before it is opened below.
    model->context(kDomain + "/account:jdoe").set("name", "jdoe");
    open_classes();
    account *a = domain_update_account(d, s.get(), "jdoe");
    ASSERT_NE(a, nullptr);
    account_class *gold = account_classes_account_class_get_by_name(set, "gold");
    model->clear_log();
    // What follows the entry into the context is the same for the three levels: the settings
    // first, then both exception lists.
    const std::string load = "SHOW\r\nLIST sendPolicyExceptions\r\nLIST recvPolicyExceptions\r\n";
    struct Case {
        const char *name;
        std::function<send_recv_restrictions *()> get;
        std::string sent;
    };
    // The rows share one session, so each expected text starts where the one before ended. The
    // first BACK leaves the account opened above, the second leaves the domain's defaults, and the
    // class needs two: one out of the account's restrictions and one out of the account.
    const Case cases[] = {
        {"a domain's defaults", [&] { return domain_account_send_recv_restrictions(d, s.get()); },
         "BACK\r\nCONFIG accountDefaultSendRecvRestrictions\r\n" + load},
        {"an account", [&] { return account_send_recv_restrictions(a, s.get()); },
         "BACK\r\nUPDATE ACCOUNT NAME jdoe\r\nCONFIG SendRecvRestrictions\r\n" + load},
        {"an account class", [&] { return account_class_send_recv_restrictions(gold, s.get()); },
         "BACK\r\nBACK\r\nUPDATE accountclass name gold\r\nCONFIG SendRecvRestrictions\r\n" + load},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        send_recv_restrictions *r = c.get();
        ASSERT_NE(r, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(model->received(), c.sent);
        // No level has anything set by this test, so the three must show the same starting values.
        EXPECT_STREQ(send_recv_restrictions_send_policy_get(r), "allowAll");
        EXPECT_EQ(send_recv_restrictions_enable_recv_restrictions_get(r), 0);
        EXPECT_EQ(send_names(r), std::vector<std::string>{"inherited.example"});
        // Nothing inherits setting by setting, whatever the level.
        model->clear_log();
        EXPECT_EQ(send_recv_restrictions_send_policy_is_inherited(r), -1);
        EXPECT_EQ(send_recv_restrictions_recv_policy_inherit(r, s.get()), -1);
        EXPECT_EQ(model->received(), "");
        // The caller owns the record in each row; the account opened above is likewise freed by
        // the test after the loop.
        send_recv_restrictions_destroy(r);
    }
    account_destroy(a);
}

// The save sends the SETs, the send queue, then the receive queue; each
// queue keeps exactly the commands the server did not accept.
TEST_F(Classes, RestrictionQueues) {
    // The two counts are what stays queued after the first save, and retry is what a second save
    // sends once the refusal is used up.
    struct Case {
        const char *name;
        const char *refuse; // refused once, or nullptr
        int result;
        std::string sent;
        size_t send_left, recv_left;
        std::string retry; // what the next save sends
    };
    const std::string sets = "SET sendPolicy \"denyAll\"\r\n";
    // The queue is replayed in the order of the calls, and the duplicate addition is sent twice.
    // The removal carries the list's spelling, although the call below writes the name partly in
    // capitals.
    const std::string send_cmds = "ADD sendPolicyException a.example\r\nADD sendPolicyException a.example\r\n"
                                  "REMOVE sendPolicyException inherited.example\r\n";
    const std::string recv_cmds = "ADD recvPolicyException b.example\r\n";
    // In the second row the send queue starts with three commands: both additions are accepted and
    // leave it, the refused removal stays, and the receive queue is never reached, so 1 and 1
    // remain. BACK instead of DONE gives up the settings, so the retry sends the SET again but not
    // the accepted additions.
    const Case cases[] = {
        {"all accepted", nullptr, 0, sets + send_cmds + recv_cmds + "DONE\r\n", 0, 0,
         "CONFIG accountDefaultSendRecvRestrictions\r\nDONE\r\n"},
        {"the send queue fails", "REMOVE sendPolicyException", -1,
         sets + send_cmds + "BACK\r\n", 1, 1,
         "CONFIG accountDefaultSendRecvRestrictions\r\n" + sets +
             "REMOVE sendPolicyException inherited.example\r\n" + recv_cmds + "DONE\r\n"},
        {"the receive queue fails", "ADD recvPolicyException", -1, sets + send_cmds + recv_cmds + "BACK\r\n", 0, 1,
         "CONFIG accountDefaultSendRecvRestrictions\r\n" + sets + recv_cmds + "DONE\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        send_recv_restrictions *r = domain_account_send_recv_restrictions(d, s.get());
        ASSERT_NE(r, nullptr);
        // The new value differs from the allowAll that was loaded, so the save has a SET to send.
        ASSERT_EQ(send_recv_restrictions_send_policy_set(r, "denyAll"), 0);
        // Duplicates are kept; a removal by name ignores case.
        ASSERT_EQ(send_recv_restrictions_send_policy_exception_add(r, "a.example"), 0);
        ASSERT_EQ(send_recv_restrictions_send_policy_exception_add(r, "a.example"), 0);
        ASSERT_EQ(send_recv_restrictions_send_policy_exception_remove_by_name(r, "INHERITED.example"), 0);
        // A name the list lacks queues nothing, so it does not appear among the expected commands.
        EXPECT_EQ(send_recv_restrictions_send_policy_exception_remove_by_name(r, "nobody.example"), -1);
        EXPECT_EQ(send_recv_restrictions_send_policy_exception_add(r, "two words"), -1);
        // Values are checked when they are added. A line break inside one would end its command
        // early, and an entry that cannot be sent would hold up the queue at every save.
        EXPECT_EQ(send_recv_restrictions_recv_policy_exception_add(r, "x\r\nSAVE CONFIG"), -1);
        ASSERT_EQ(send_recv_restrictions_recv_policy_exception_add(r, "b.example"), 0);
        // The list in memory already shows the changes, the removed name included, before anything
        // has been sent.
        EXPECT_EQ(send_names(r), (std::vector<std::string>{"a.example", "a.example"}));
        // The loading is cut from the log but the session stays in the restrictions, so the first
        // save starts without a CONFIG. The second needs one, as DONE or BACK has left the
        // context.
        model->clear_log();
        if (c.refuse)
            model->refuse(c.refuse, "Refused", 1);
        EXPECT_EQ(send_recv_restrictions_save(r, s.get()), c.result);
        EXPECT_EQ(model->received(), c.sent);
        EXPECT_EQ(queued_send(r), c.send_left);
        EXPECT_EQ(queued_recv(r), c.recv_left);
        model->clear_log();
        // This save must succeed in each row. After a full success it has nothing to send and only
        // enters and leaves the context.
        EXPECT_EQ(send_recv_restrictions_save(r, s.get()), 0);
        EXPECT_EQ(model->received(), c.retry);
        EXPECT_EQ(model->context(kDomain + "/accountdefaultsendrecvrestrictions").get("sendPolicy"), "denyAll");
        send_recv_restrictions_destroy(r);
        // The rows change the server's policy and lists, so the next one needs a model with the
        // starting values.
        fresh();
    }
}

// Resetting one list sends RESET and reads that list again, dropping its
// queue; the other list is left alone.
TEST_F(Classes, RestrictionListReset) {
    open();
    send_recv_restrictions *r = domain_account_send_recv_restrictions(d, s.get());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(send_recv_restrictions_send_policy_exception_add(r, "a.example"), 0);
    ASSERT_EQ(send_recv_restrictions_recv_policy_exception_add(r, "b.example"), 0);
    // After this save a.example and b.example are on the server and both queues are empty. The two
    // additions that follow exist only in memory, which separates what a reset drops from what it
    // reads again.
    ASSERT_EQ(send_recv_restrictions_save(r, s.get()), 0);
    ASSERT_EQ(send_recv_restrictions_send_policy_exception_add(r, "c.example"), 0);
    ASSERT_EQ(send_recv_restrictions_recv_policy_exception_add(r, "d.example"), 0);
    model->clear_log();
    // A reset answers 1 when it succeeds, unlike the save, which answers 0. The CONFIG is needed
    // because the save left the context.
    EXPECT_EQ(send_recv_restrictions_recv_policy_exception_reset(r, s.get()), 1);
    EXPECT_EQ(model->received(), "CONFIG accountDefaultSendRecvRestrictions\r\n"
                                 "RESET recvPolicyExceptions\r\nLIST recvPolicyExceptions\r\n");
    EXPECT_EQ(queued_recv(r), 0u);
    // One addition, c.example, still waits here, and its name stays in the send list below.
    EXPECT_EQ(queued_send(r), 1u);
    EXPECT_EQ(send_names(r), (std::vector<std::string>{"inherited.example", "a.example", "c.example"}));

    model->clear_log();
    // RESET is refused before any reading, so no LIST follows. The session is still in the
    // restrictions from the reset above, which is why no CONFIG is sent.
    model->refuse("RESET", "Refused", 1);
    EXPECT_EQ(send_recv_restrictions_send_policy_exception_reset(r, s.get()), -1);
    EXPECT_EQ(model->received(), "RESET sendPolicyExceptions\r\n");
    EXPECT_EQ(queued_send(r), 1u) << "a refused RESET keeps the queue";

    // The list read again is read into a new one: a reading that fails
    // after the RESET leaves the list and the queue as they were, and a
    // later reset reads the server's list.
    model->clear_log();
    // Here the server has already reset its list and only the reading fails. Memory and server
    // differ until the reset is repeated, but no name or queued command is lost on the way.
    model->refuse("LIST sendPolicyExceptions", "Busy", 1);
    EXPECT_EQ(send_recv_restrictions_send_policy_exception_reset(r, s.get()), -1);
    EXPECT_EQ(model->received(), "RESET sendPolicyExceptions\r\nLIST sendPolicyExceptions\r\n");
    EXPECT_EQ(send_names(r), (std::vector<std::string>{"inherited.example", "a.example", "c.example"}));
    EXPECT_EQ(queued_send(r), 1u);
    model->clear_log();
    EXPECT_EQ(send_recv_restrictions_send_policy_exception_reset(r, s.get()), 1);
    EXPECT_EQ(model->received(), "RESET sendPolicyExceptions\r\nLIST sendPolicyExceptions\r\n");
    // Both additions are gone: a.example was on the server and fell to the RESET, c.example was
    // only queued and fell with the queue.
    EXPECT_EQ(send_names(r), std::vector<std::string>{"inherited.example"});
    EXPECT_EQ(queued_send(r), 0u);
    send_recv_restrictions_destroy(r);
}

// -------------------------------------------------------------- advertising

// An account's advertising inherits from the level above: the marks follow
// the SHOW, a setter makes a setting explicit, _inherit hands it back.
TEST_F(Classes, AdvertisingInheritRoundTrip) {
    model->context(kDomain + "/account:jdoe").set("name", "jdoe");
    open();
    account *a = domain_update_account(d, s.get(), "jdoe");
    ASSERT_NE(a, nullptr);
    model->clear_log();
    // Opening the account left the session in its context, so only the CONFIG is needed to get to
    // the advertising.
    webmailadvertising *w = account_webmailadvertising_get(a, s.get());
    ASSERT_NE(w, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "CONFIG WEBMAILADVERTISING\r\nSHOW\r\n");
    EXPECT_EQ(webmailadvertising_enable_top_banner_get(w), 1);
    EXPECT_STREQ(webmailadvertising_top_banner_content_get(w), "Upgrade today");
    // The content shown comes from the level above, so reading a value does not tell whether the
    // account has set it; the mark does.
    EXPECT_EQ(webmailadvertising_top_banner_content_is_inherited(w), 1);

    // A switch set to the value it holds becomes explicit: the save sends it,
    // so that the server stops inheriting it as well.
    ASSERT_EQ(webmailadvertising_enable_top_banner_set(w, 1), 0);
    EXPECT_EQ(webmailadvertising_enable_top_banner_is_inherited(w), 0);
    // The middle line is a single dot, which would end the body if sent as it is. It travels as
    // two dots, and the model ends up with the text as given.
    ASSERT_EQ(webmailadvertising_top_banner_content_set(w, "Ours\r\n.\r\nonly"), 0);
    EXPECT_EQ(webmailadvertising_top_banner_content_is_inherited(w), 0);
    model->clear_log();
    // The switch goes out as a SET before the content's ESET. DONE leaves the advertising and
    // COMMIT then completes the account around it.
    ASSERT_EQ(webmailadvertising_save(w, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(),
              "SET enableTopBanner yes\r\nESET topBannerContent\r\nOurs\r\n..\r\nonly\r\n.\r\nDONE\r\nCOMMIT\r\n");
    const std::string path = kDomain + "/account:jdoe/webmailadvertising";
    EXPECT_FALSE(model->context(path).find("enableTopBanner")->inherited);
    EXPECT_EQ(model->context(path).get("topBannerContent"), "Ours\r\n.\r\nonly");

    model->clear_log();
    // Handing a setting back acts on the server at once, without waiting for a save. After the
    // RESET the single attribute is read again, so the record holds the inherited text and its
    // mark. The COMMIT of the save left the account, hence the UPDATE at the start.
    ASSERT_EQ(webmailadvertising_top_banner_content_inherit(w, s.get()), 0);
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG WEBMAILADVERTISING\r\n"
                                 "RESET topBannerContent\r\nSHOW ATTR topBannerContent\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(webmailadvertising_top_banner_content_is_inherited(w), 1);
    EXPECT_STREQ(webmailadvertising_top_banner_content_get(w), "Upgrade today");
    EXPECT_EQ(model->context(path).get("topBannerContent"), "Upgrade today");
    model->clear_log();
    // With nothing changed the save still walks in and out of the contexts but sends no SET or
    // ESET; sending the text again would make it explicit once more.
    ASSERT_EQ(webmailadvertising_save(w, s.get()), 0);
    EXPECT_EQ(model->received(), "UPDATE ACCOUNT NAME jdoe\r\nCONFIG WEBMAILADVERTISING\r\nDONE\r\nCOMMIT\r\n")
        << "the inherited setting is not marked changed";
    webmailadvertising_destroy(w);
    account_destroy(a);
}

// Under a class nothing inherits: the inherit functions answer -1 and send
// nothing.  A refused save stays in the context and the next goes on there.
TEST_F(Classes, AdvertisingOfClass) {
    open_classes();
    account_class *gold = account_classes_account_class_get_by_name(set, "gold");
    // The record type is the same as for an account; what differs is the level it was opened from.
    webmailadvertising *w = account_class_webmailadvertising_get(gold, s.get());
    ASSERT_NE(w, nullptr) << ::testing::PrintToString(support::error_messages());
    model->clear_log();
    // The answer is -1 and not 0, so a caller can tell a level without inheritance from a setting
    // that is explicit.
    EXPECT_EQ(webmailadvertising_enable_right_banner_is_inherited(w), -1);
    EXPECT_EQ(webmailadvertising_enable_right_banner_inherit(w, s.get()), -1);
    EXPECT_EQ(webmailadvertising_bottom_banner_content_inherit(w, s.get()), -1);
    EXPECT_EQ(model->received(), "");

    ASSERT_EQ(webmailadvertising_enable_right_banner_set(w, 1), 0);
    ASSERT_EQ(webmailadvertising_right_banner_content_set(w, "Side"), 0);
    // The refusal meets the ESET command itself, so the body is never sent: the expected bytes end
    // with the command line. The SET before it was accepted but not committed.
    model->refuse("ESET", "Too long", 1);
    EXPECT_EQ(webmailadvertising_save(w, s.get()), -1);
    EXPECT_EQ(model->received(), "SET enableRightBanner yes\r\nESET rightBannerContent\r\n");
    // The stack runs from the outermost context inward and shows that the failed save left none of
    // the three.
    EXPECT_EQ(model->stack(), (std::vector<std::string>{"UPDATE DOMAIN NAME 'example.com'",
                                                        "UPDATE accountclass name gold", "CONFIG WEBMAILADVERTISING"}));
    model->clear_log();
    // The changes are still marked, so the accepted SET is sent again together with the ESET. The
    // session never left the context, so neither UPDATE nor CONFIG comes first.
    ASSERT_EQ(webmailadvertising_save(w, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "SET enableRightBanner yes\r\nESET rightBannerContent\r\nSide\r\n.\r\nDONE\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context(kGold + "/webmailadvertising").get("rightBannerContent"), "Side");
    webmailadvertising_destroy(w);
}
