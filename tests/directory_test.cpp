// The user database service with its LDAP connectors and the domain name
// resolver with its name servers, against the stateful model: the exact
// bytes each call sends and what the model holds afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_directory.h"
#include "fake/model_server.h"
#include "nameserver_rec_impl.h"
#include "model_fixture.h"
#include "session_support.h"
#include "tavrix/dnr.h"
#include "tavrix/userdb.h"

namespace {

// Context path of the connector the model is seeded with. Tests erase this context to get an empty
// set and read it back to see what a save stored.
const std::string kCorp = "server/userdb/ldapconnector:corp";
// Path prefix of a name server's context. The priority is appended, so the name server with
// priority 10 is held at "server/dnr/nameserver:10".
const std::string kNs = "server/dnr/nameserver:";

// Owns the raw handles the tests work with. A test stores what it opens in these fields, so that
// close() destroys it even when an assertion ends the test early.
struct Directory : support::ModelFixture {
    server *sv = nullptr;
    userdb *u = nullptr;
    ldap_connectors *set = nullptr;
    dnr *d = nullptr;

    void SetUp() override { fresh(); }
    // A new model with its seeds and a new server answering from it.
    void fresh() {
        // The old handles and the session go before the model that answered them is replaced.
        close();
        fresh_model({fake::install_server, fake::install_directory});
    }
    void TearDown() override { close(); }
    // Runs with null handles too: SetUp reaches it before anything was opened, and a test may open
    // only some of them. Setting the fields to null afterwards keeps the next close(), from
    // open(), fresh() or TearDown, from destroying a handle twice. The session is dropped last,
    // after the records that were opened through it.
    void close() {
        ldap_connectors_destroy(set);
        userdb_destroy(u);
        dnr_destroy(d);
        server_destroy(sv);
        set = nullptr;
        u = nullptr;
        d = nullptr;
        sv = nullptr;
        s.reset();
    }
    // Logs in with the version, opens the server record, clears the log.
    void open(const std::string &version = "7.4.1 build 1234") {
        // Only the handles are closed, not the model, so whatever a test seeded beforehand is
        // still there when the new session logs in.
        close();
        // When the login fails, sv stays null and no server record is asked for.
        if (login(version.c_str()))
            opened(sv = session_config_server(s.get()));
    }
    void open_userdb(const std::string &version = "7.4.1 build 1234") {
        open(version);
        opened(u = server_config_userdb(sv, s.get()));
    }
    // Loading the set leaves the session inside the last connector it read. That is why the bytes
    // expected from the next call on the service begin with BACK.
    void open_connectors() {
        open_userdb();
        opened(set = userdb_ldap_connectors_get(u, s.get()));
    }
    // As with the connectors, the load ends inside the last name server read, here priority 20, so
    // the next resolver command is preceded by BACK.
    void open_dnr() {
        open();
        opened(d = server_config_dnr(sv, s.get()));
    }
};

// Collects the names in iterator order. Each is copied into a std::string, so the result does not
// depend on the set afterwards.
std::vector<std::string> names(ldap_connectors *set) {
    return support::walk(set, ldap_connector_iterator_begin, ldap_connector_iterator_has_value,
                         ldap_connector_iterator_value, ldap_connector_iterator_next, ldap_connector_iterator_destroy,
                         [](ldap_connector *c) { return std::string(ldap_connector_name_get(c)); });
}

// "priority address" of every listed name server.
std::vector<std::string> nameservers(dnr *d) {
    std::vector<std::string> out;
    nameserver_iterator *it = nameserver_iterator_begin(d);
    for (; nameserver_iterator_has_value(it); nameserver_iterator_next(it)) {
        nameserver *n = nameserver_iterator_value(it);
        // A name server may have no address, and building a std::string from a null pointer is
        // undefined, so a missing address is written as "-".
        const char *address = nameserver_address_get(n);
        out.push_back(std::to_string(nameserver_priority_get(n)) + " " + (address ? address : "-"));
    }
    nameserver_iterator_destroy(it);
    return out;
}

// Counts the name server commands the resolver still holds for a later save. The tests use it to
// tell a change that was sent from one that is still waiting.
int queued(dnr *d) {
    int n = 0;
    nameserver_command_iterator *it = nameserver_command_iterator_begin(d);
    for (; nameserver_command_iterator_has_value(it); nameserver_command_iterator_next(it))
        n++;
    nameserver_command_iterator_destroy(it);
    return n;
}

// "priority address" of every name server the model holds, in path order.
std::vector<std::string> model_nameservers(fake::Model &m) {
    std::vector<std::string> out;
    for (const std::string &p : m.paths(kNs))
        out.push_back(p.substr(kNs.size()) + " " + m.context(p).get("address"));
    return out;
}

// The command that enters a name server known to the server. The keyword is in lower case here;
// after a priority change the command is sent with "Nameserver", so that case spells its bytes
// out.
std::string enter_ns(int priority) {
    return "UPDATE nameserver priority " + std::to_string(priority) + "\r\n";
}

} // namespace

// ---------------------------------------------------------------- connectors

TEST_F(Directory, ConnectorListings) {
    struct Case {
        const char *name;
        std::string version;
        // Changes the model before the login; null leaves the seeded model as it is.
        std::function<void(fake::Model &)> seed;
        bool loads;
        std::vector<std::string> names;
        std::string sent;
        const char *error; // an entry that must be recorded, or nullptr for none at all
    };
    // Every case that sends anything starts with this command; only the members named in the
    // answer are then entered, one by one.
    const std::string listing = "LIST ldapConnectors\r\n";
    const std::vector<Case> cases = {
        {"one connector, loaded in its own context",
         "7.4.1",
         nullptr,
         true,
         {"corp"},
         listing + "UPDATE ldapConnector name corp\r\nSHOW\r\n",
         nullptr},
        {"no connector: an empty set",
         "7.4.1",
         [](fake::Model &m) { m.erase_context(kCorp); },
         true,
         {},
         listing,
         nullptr},
        {"the second member cannot be loaded: no set at all",
         "7.4.1",
         [](fake::Model &m) {
             m.context("server/userdb/ldapconnector:zeta").set("name", "zeta");
             m.context("server/userdb/ldapconnector:zeta").set("ldapURI1", "ldap://zeta");
             // SHOW fails only inside zeta, so corp loads first and the failure comes on the
             // second member. This shows that a partly loaded set is thrown away and not returned.
             m.on("SHOW", [](fake::Request &r) {
                 return r.path.find("ldapconnector:zeta") != std::string::npos ? r.err("Directory unreachable")
                                                                               : std::string();
             });
         },
         false,
         {},
         listing + "UPDATE ldapConnector name corp\r\nSHOW\r\nBACK\r\nUPDATE ldapConnector name zeta\r\nSHOW\r\n",
         "Directory unreachable"},
        {"a refused listing",
         "7.4.1",
         [](fake::Model &m) { m.refuse("LIST ldapConnectors", "Busy"); },
         false,
         {},
         listing,
         "ldap_connector_error"},
        {"version 3: nothing is sent and nothing recorded", "3.6.2 build 40", nullptr, false, {}, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seed)
            c.seed(*model);
        open_userdb(c.version);
        // Opening the session and the service may leave entries of their own; clearing them here
        // means the checks below see only what loading the connectors records.
        errors_clear();
        // Kept in the fixture's field and not in a local, so that fresh() destroys it at the end
        // of the case.
        set = userdb_ldap_connectors_get(u, s.get());
        EXPECT_EQ(set != nullptr, c.loads);
        EXPECT_EQ(model->received(), c.sent);
        if (c.error) {
            // A failed load must either record the expected text or, for version 3, record
            // nothing: an unsupported feature is reported by the null result alone.
            EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
        } else if (!c.loads) {
            EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
        }
        if (set) {
            EXPECT_EQ(names(set), c.names);
            // Found without regard to case; an empty set's iterator has
            // nothing to give.
            EXPECT_EQ(ldap_connectors_get_by_name(set, "CORP") != nullptr, !c.names.empty());
            ldap_connector_iterator *it = ldap_connector_iterator_begin(set);
            if (c.names.empty()) {
                EXPECT_EQ(ldap_connector_iterator_has_value(it), 0);
                errors_clear();
                // Stepping past the end is an error, not a silent no-op: it returns -1 and leaves
                // an entry that mentions the iterator.
                EXPECT_EQ(ldap_connector_iterator_next(it), -1);
                EXPECT_TRUE(support::errors_mention("iterator"));
            }
            ldap_connector_iterator_destroy(it);
        }
        // Each case changes the model in its own way, so the next one starts from new seeds.
        fresh();
    }
}

// A refused commit leaves the service's SETs staged in its context.  Adding
// a connector, whose commit commits the service too, leaves that context
// with BACK first: only the connector reaches the server, and the service's
// next save sends its change again.
TEST_F(Directory, ConnectorAdditionCommitsNoSetAFailedSaveLeftStaged) {
    open_connectors();
    // The setter only changes the record; the server hears of it at the save.
    ASSERT_EQ(userdb_log_level_set(u, 5), 0);
    const std::string before = model->context("server/userdb").get("logLevel");
    // If the model already held 5, the later checks could not tell a leaked SET from an untouched
    // value.
    ASSERT_NE(before, "5");
    // The count of 1 refuses a single COMMIT, so the commits of the addition and of the second
    // save go through.
    model->refuse("COMMIT", "Busy", 1);
    model->clear_log();
    EXPECT_EQ(userdb_save(u, s.get()), -1);
    EXPECT_EQ(model->received(), "BACK\r\nSET logLevel 5\r\nCOMMIT\r\n"); // out of the last connector read

    model->clear_log();
    ldap_connector *hr = ldap_connectors_add(set, s.get(), "hr", "ldap://hr.example.com");
    ASSERT_NE(hr, nullptr) << ::testing::PrintToString(support::error_messages());
    // BACK drops the staged logLevel along with the service's context, so CONFIG userdb must enter
    // it again before ADD. The first COMMIT is the connector's and the second the service's;
    // together they leave both contexts, which is why the read back starts with CONFIG userdb
    // again.
    EXPECT_EQ(model->received(),
              "BACK\r\nCONFIG userdb\r\nADD ldapConnector name hr ldapURI ldap://hr.example.com\r\nCOMMIT\r\nCOMMIT\r\n"
              "CONFIG userdb\r\nUPDATE ldapConnector name hr\r\nSHOW\r\n");
    EXPECT_TRUE(model->has_context("server/userdb/ldapconnector:hr"));
    EXPECT_EQ(model->context("server/userdb").get("logLevel"), before);

    model->clear_log();
    // The failed save did not mark logLevel as sent, so the record still counts it as changed.
    // BACK now leads from the connector hr, just read back, to the service.
    ASSERT_EQ(userdb_save(u, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(), "BACK\r\nSET logLevel 5\r\nCOMMIT\r\n");
    EXPECT_EQ(model->context("server/userdb").get("logLevel"), "5");
}

// Add, rename, remove: the set, the model and the bytes agree, and the
// connector is always named by the name the server knows.
TEST_F(Directory, ConnectorAddRenameRemove) {
    open_connectors();
    // No save has failed here, so the single BACK from corp to the service is enough and ADD
    // follows without a new CONFIG userdb, unlike in the test above.
    ldap_connector *hr = ldap_connectors_add(set, s.get(), "hr", "ldap://hr.example.com");
    ASSERT_NE(hr, nullptr) << ::testing::PrintToString(support::error_messages());
    // The ADD context is entered and committed with the service at once,
    // then the connector is read back under its name.
    EXPECT_EQ(model->received(),
              "BACK\r\nADD ldapConnector name hr ldapURI ldap://hr.example.com\r\nCOMMIT\r\nCOMMIT\r\n"
              "CONFIG userdb\r\nUPDATE ldapConnector name hr\r\nSHOW\r\n");
    // The caller gave only a name and a URI, so the 30 can only come from reading the connector
    // back.
    EXPECT_EQ(ldap_connector_timeout_get(hr), 30);
    EXPECT_STREQ(ldap_connector_ldap_uri_1_get(hr), "ldap://hr.example.com");
    EXPECT_EQ(names(set), (std::vector<std::string>{"corp", "hr"}));
    // The lookup returns the very pointer the addition gave: there is one record, it belongs to
    // the set, and so a caller's attempt to destroy it is turned down with -1.
    EXPECT_EQ(ldap_connectors_get_by_name(set, "HR"), hr);
    EXPECT_EQ(ldap_connector_destroy(hr), -1) << "lent by the set";

    // A rename is committed with the service, and the next save enters the
    // connector under its new name.
    model->clear_log();
    // The session still stands in hr's context after the read back, so the first save sends SET
    // name without entering anything. Its two commits leave the connector and the service, so the
    // second save has to enter both, by then under "people".
    ASSERT_EQ(ldap_connector_name_set(hr, "people"), 0);
    ASSERT_EQ(ldap_connector_save(hr, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(ldap_connector_timeout_set(hr, 60), 0);
    ASSERT_EQ(ldap_connector_save(hr, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(model->received(),
              "SET name \"people\"\r\nCOMMIT\r\nCOMMIT\r\n"
              "CONFIG userdb\r\nUPDATE ldapConnector name people\r\nSET timeout 60\r\nCOMMIT\r\nCOMMIT\r\n");
    EXPECT_FALSE(model->has_context("server/userdb/ldapconnector:hr"));
    EXPECT_EQ(model->context("server/userdb/ldapconnector:people").get("timeout"), "60");

    // A name changed but not saved is not the server's: the removal names
    // the connector as the server knows it.
    model->clear_log();
    ASSERT_EQ(ldap_connector_name_set(hr, "other"), 0);
    // The removal goes by the last name saved, "people", and not by the "other" in the record. It
    // takes effect at once, with no COMMIT, and the record leaves the set.
    EXPECT_EQ(ldap_connectors_remove(set, s.get(), hr), 0);
    EXPECT_EQ(model->received(), "CONFIG userdb\r\nREMOVE ldapConnector name people\r\n");
    EXPECT_FALSE(model->has_context("server/userdb/ldapconnector:people"));
    EXPECT_EQ(names(set), std::vector<std::string>{"corp"});

    // A refused removal keeps the connector in the set, usable.
    model->clear_log();
    model->refuse("REMOVE", "Connector in use", 1);
    // Taken before the refused removal, so that reading the name through it at the end shows the
    // record was neither destroyed nor replaced.
    ldap_connector *corp = ldap_connectors_get_by_name(set, "corp");
    EXPECT_EQ(ldap_connectors_remove_by_name(set, s.get(), "corp"), -1);
    // A name the set does not hold is refused without sending anything, so the log keeps just the
    // one REMOVE for corp and the session's last error is still the server's answer to it.
    EXPECT_EQ(ldap_connectors_remove_by_name(set, s.get(), "nobody"), -1);
    EXPECT_EQ(model->received(), "REMOVE ldapConnector name corp\r\n");
    EXPECT_STREQ(session_lastErr(s.get()), "Connector in use");
    EXPECT_EQ(names(set), std::vector<std::string>{"corp"});
    EXPECT_STREQ(ldap_connector_name_get(corp), "corp");
}

TEST_F(Directory, ConnectorAdditionsRefused) {
    // "ADD ldapConnector name n ldapURI <uri>\r\n" is 34 bytes besides the URI.
    const std::string fits = "ldap://" + std::string(255 - 35 - 7, 'a');
    struct Case {
        const char *name;
        std::string version, connector, uri;
        bool added;
        std::string sent;
        const char *error; // nullptr: no entry at all
    };
    // A command that is too long or malformed is stopped before the BACK, so the session does not
    // move. A space in the name would split it into two words, and a line end in the URI would
    // start a second command. A duplicate name is found only when the server answers the ADD.
    const std::vector<Case> cases = {
        {"a 255-byte command is sent", "7.4.1", "n", fits, true,
         "BACK\r\nADD ldapConnector name n ldapURI " + fits +
             "\r\nCOMMIT\r\nCOMMIT\r\nCONFIG userdb\r\n"
             "UPDATE ldapConnector name n\r\nSHOW\r\n",
         nullptr},
        {"one byte more is refused unsent", "7.4.1", "n", fits + "a", false, "", "Buffer too small 256"},
        {"a name that would change the command", "7.4.1", "a b", "ldap://x", false, "", "name"},
        {"a URI that would change the command", "7.4.1", "n", "ldap://x\r\nBACK", false, "", "ldapURI"},
        {"a name the server has", "7.4.1", "corp", "ldap://x", false,
         "BACK\r\nADD ldapConnector name corp ldapURI ldap://x\r\n", "LDAP connector 'corp' already exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open_connectors();
        ldap_connector *added = ldap_connectors_add(set, s.get(), c.connector.c_str(), c.uri.c_str());
        EXPECT_EQ(added != nullptr, c.added);
        EXPECT_EQ(model->received(), c.sent);
        if (c.error) {
            EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
        }
        // The seeded corp is always there, so a refused addition must leave one name and a
        // successful one two.
        EXPECT_EQ(names(set).size(), c.added ? 2u : 1u);
        fresh();
    }

    // Before version 4 there are no connectors: nothing is sent or recorded.
    open_userdb("3.6.2 build 40");
    errors_clear();
    // Calls the loader itself and not userdb_ldap_connectors_get, so its own handling of old
    // versions is what is tested.
    EXPECT_EQ(ldap_connectors_load(s.get(), context_list_create(CONTEXT_ROOT, "", "")), nullptr);
    EXPECT_EQ(model->received(), "");
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{});
}

TEST_F(Directory, ConnectorSaves) {
    struct Case {
        const char *name;
        // Given the model as well as the connector, so that a case can plant a refusal just before
        // the save.
        std::function<void(ldap_connector *, fake::Model &)> change;
        int result;
        std::string sent;
        std::string key, stored; // the model's value of key afterwards
        const char *secret;      // a text no error entry may hold
    };
    // A save sends a SET only for the fields that changed, but always ends with the commits, even
    // when nothing changed. So the case whose setter refuses the value still sends two COMMITs and
    // returns 0.
    const std::vector<Case> cases = {
        {"only the bind password changed: one SET, both commits",
         [](ldap_connector *c, fake::Model &) { ldap_connector_bind_pass_set(c, "s3cret"); }, 0,
         "SET bindPass \"s3cret\"\r\nCOMMIT\r\nCOMMIT\r\n", "bindPass", "s3cret", nullptr},
        {"a boolean set to 5 is sent as yes",
         [](ldap_connector *c, fake::Model &) { ldap_connector_use_custom_schema_set(c, 5); }, 0,
         "SET useCustomSchema yes\r\nCOMMIT\r\nCOMMIT\r\n", "useCustomSchema", "yes", nullptr},
        {"a bind password that cannot be sent is refused by its setter, named, not shown",
         [](ldap_connector *c, fake::Model &) { EXPECT_EQ(ldap_connector_bind_pass_set(c, "pa\"ss\r\nword"), -1); },
         0, "COMMIT\r\nCOMMIT\r\n", "bindPass", "", "pa\"ss"},
        {"a refused SET: the connector is abandoned, the service committed",
         [](ldap_connector *c, fake::Model &m) {
             // This SET is accepted before the one for replicaId is refused. BACK then drops both,
             // so the model keeps the timeout of 30. Only the service's COMMIT follows, and the
             // save returns -1.
             ldap_connector_timeout_set(c, 99);
             ldap_connector_replica_id_set(c, 2);
             m.refuse("SET replicaId", "Out of range", 1);
         },
         -1, "SET timeout 99\r\nSET replicaId 2\r\nBACK\r\nCOMMIT\r\n", "timeout", "30", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open_connectors();
        ldap_connector *corp = ldap_connectors_get_by_name(set, "corp");
        ASSERT_NE(corp, nullptr);
        c.change(corp, *model);
        EXPECT_EQ(ldap_connector_save(corp, s.get()), c.result);
        EXPECT_EQ(model->received(), c.sent);
        // Reads the model and not the record, since the two may differ after a refused save.
        EXPECT_EQ(model->context(kCorp).get(c.key), c.stored);
        if (c.secret) {
            // The entry has to say which field was refused without repeating the password that was
            // given.
            EXPECT_TRUE(support::errors_mention("bindPass"));
            EXPECT_FALSE(support::errors_mention(c.secret));
        }
        fresh();
    }
    // The boolean keeps what the script gave it until a reload.
    open_connectors();
    ldap_connector *corp = ldap_connectors_get_by_name(set, "corp");
    ldap_connector_use_custom_schema_set(corp, 5);
    EXPECT_EQ(ldap_connector_save(corp, s.get()), 0);
    EXPECT_EQ(ldap_connector_use_custom_schema_get(corp), 5);
}

// ---------------------------------------------------------------- resolver

TEST_F(Directory, ResolverLoads) {
    struct Case {
        const char *name;
        std::function<void(fake::Model &)> seed;
        bool loads;
        std::vector<std::string> listed;
        std::string sent;
    };
    // The resolver's settings are read first and the list of name servers after them; BACK then
    // separates one name server from the next. A refused listing therefore fails a load whose
    // settings were already read.
    const std::string head = "CONFIG DNR\r\nSHOW\r\nLIST NAMESERVERS\r\n";
    const std::vector<Case> cases = {
        {"two name servers, each loaded in its own context",
         nullptr,
         true,
         {"10 192.0.2.53", "20 198.51.100.53"},
         head + enter_ns(10) + "SHOW\r\nBACK\r\n" + enter_ns(20) + "SHOW\r\n"},
        {"none",
         [](fake::Model &m) {
             m.erase_context(kNs + "10");
             m.erase_context(kNs + "20");
         },
         true,
         {},
         head},
        {"a refused listing", [](fake::Model &m) { m.refuse("LIST NAMESERVERS", "Busy"); }, false, {}, head},
        {"a name server that cannot be loaded",
         [](fake::Model &m) { m.context(kNs + "20").set("weight", "3", false); },
         false,
         {},
         head + enter_ns(10) + "SHOW\r\nBACK\r\n" + enter_ns(20) + "SHOW\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seed)
            c.seed(*model);
        open();
        d = server_config_dnr(sv, s.get());
        EXPECT_EQ(d != nullptr, c.loads) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(model->received(), c.sent);
        if (d) {
            EXPECT_EQ(nameservers(d), c.listed);
            // Checked for every record that loads, also the one without name servers, since the
            // settings do not depend on the list.
            EXPECT_EQ(dnr_cache_size_get(d), 1000);
        }
        fresh();
    }
    // A null resolver is answered with null and an entry that names the argument, not with a
    // crash.
    EXPECT_EQ(dnr_nameserver_get_by_priority(nullptr, 10), nullptr);
    EXPECT_TRUE(support::errors_mention("dnr"));
}

namespace {

using Act = std::function<int(dnr *, session *, fake::Model &)>;
// One action on a loaded resolver with what it must leave behind. The model's list and the
// record's are given apart because they differ whenever a change was refused or not yet saved. The
// action returns -2 when a step inside it went wrong, which no case expects as its result.
struct ResolverCase {
    const char *name;
    Act act;
    int result;
    std::string sent;
    std::vector<std::string> held;   // the model's name servers afterwards
    std::vector<std::string> listed; // the record's
    int queue;
};
std::vector<ResolverCase> resolver_cases() {
    const std::vector<std::string> seeded = {"10 192.0.2.53", "20 198.51.100.53"};
    // What a save sends for two unchanged name servers: out of the one read last, then each
    // entered and left with DONE in list order.
    const std::string members = "BACK\r\n" + enter_ns(10) + "DONE\r\n" + enter_ns(20) + "DONE\r\n";
    // Adding sends ADD at once and reads the new name server's values with SHOW, but does not
    // commit. The BACK that starts the next save drops that context, so the save has to send the
    // ADD again.
    const std::string add30 = "BACK\r\nADD nameserver priority 30\r\nSHOW\r\n";
    return {
        {"no change: every name server is still entered and left",
         [](dnr *d, session *s, fake::Model &) { return dnr_save(d, s); }, 0, members + "COMMIT\r\n", seeded, seeded,
         0},
        {"a new priority is committed, then the name server is entered under it",
         [](dnr *d, session *s, fake::Model &) {
             // The first save still enters the name server as 10, the priority the server knows,
             // and sends the 15 inside. Its COMMIT also leaves the resolver, so the second save
             // starts with CONFIG DNR and uses 15 to enter.
             nameserver_priority_set(dnr_nameserver_get_by_priority(d, 10), 15);
             return dnr_save(d, s) | dnr_save(d, s);
         },
         0,
         "BACK\r\n" + enter_ns(10) + "SET priority 15\r\nDONE\r\n" + enter_ns(20) + "DONE\r\nCOMMIT\r\n" +
             "CONFIG DNR\r\nUPDATE Nameserver priority 15\r\nDONE\r\n" + enter_ns(20) + "DONE\r\nCOMMIT\r\n",
         {"15 192.0.2.53", "20 198.51.100.53"},
         {"15 192.0.2.53", "20 198.51.100.53"},
         0},
        {"an addition is completed by the save and entered by UPDATE after it",
         [](dnr *d, session *s, fake::Model &) {
             nameserver *n = nameserver_add(d, s, 30);
             if (!n || nameserver_address_set(n, "203.0.113.5") < 0 || dnr_save(d, s) < 0)
                 return -1;
             // After the save the name server's own context must be entered by UPDATE. If the ADD
             // stayed there, the next save would try to add priority 30 a second time.
             return std::string(context_list_last(n->head.chain)->in_cmd) == enter_ns(30) ? 0 : -2;
         },
         0,
         add30 + members + "ADD nameserver priority 30\r\nSET address \"203.0.113.5\"\r\nDONE\r\nCOMMIT\r\n",
         {"10 192.0.2.53", "20 198.51.100.53", "30 203.0.113.5"},
         {"10 192.0.2.53", "20 198.51.100.53", "30 203.0.113.5"},
         0},
        {"added and removed before the save: ADD, DONE, then REMOVE",
         [](dnr *d, session *s, fake::Model &) {
             // Removing it does not cancel the pending addition. The save sends both, the ADD
             // closed by DONE and then the REMOVE, under one COMMIT, so the model ends as it was
             // seeded.
             nameserver *n = nameserver_add(d, s, 30);
             return n ? nameserver_remove(n, d) + dnr_save(d, s) : -1;
         },
         0, add30 + members + "ADD nameserver priority 30\r\nDONE\r\nREMOVE nameserver priority 30\r\nCOMMIT\r\n",
         seeded, seeded, 0},
        {"an ADD the server refuses adds and queues nothing",
         [](dnr *d, session *s, fake::Model &) { return nameserver_add(d, s, 20) ? -2 : dnr_save(d, s); }, 0,
         "BACK\r\nADD nameserver priority 20\r\n" + enter_ns(10) + "DONE\r\n" + enter_ns(20) + "DONE\r\nCOMMIT\r\n",
         seeded, seeded, 0},
        {"a failed name server save fails the resolver's",
         [](dnr *d, session *s, fake::Model &m) {
             // Two changes on two levels: the retries are staged first, then the address is
             // refused. One BACK leaves the name server and a second the resolver, dropping the
             // retries as well; name server 20 is never entered. The record keeps the new address
             // while the model keeps the old one.
             nameserver_address_set(dnr_nameserver_get_by_priority(d, 10), "192.0.2.99");
             dnr_retries_set(d, 9);
             m.refuse("SET address", "Unreachable", 1);
             return dnr_save(d, s);
         },
         -1,
         "BACK\r\nSET retries 9\r\n" + enter_ns(10) + "SET address \"192.0.2.99\"\r\nBACK\r\nBACK\r\n",
         seeded,
         {"10 192.0.2.99", "20 198.51.100.53"},
         0},
        {"a refused removal stays queued alone; the retry sends only it",
         [](dnr *d, session *s, fake::Model &m) {
             // Both leave the record's list at once and wait in the queue, so the save has no name
             // server to enter and sends only the two REMOVEs.
             nameserver_remove_by_priority(d, 10);
             nameserver_remove_by_priority(d, 20);
             m.refuse("REMOVE nameserver priority 20", "Busy", 1);
             int first = dnr_save(d, s);
             // The first REMOVE was accepted and is off the queue, although the save failed and
             // sent no COMMIT; repeating it would name a priority that is gone. The refused one is
             // all that is left for the retry.
             return first == -1 && queued(d) == 1 ? dnr_save(d, s) : -2;
         },
         0,
         "BACK\r\nREMOVE nameserver priority 10\r\nREMOVE nameserver priority 20\r\nBACK\r\n"
         "CONFIG DNR\r\nREMOVE nameserver priority 20\r\nCOMMIT\r\n",
         {},
         {},
         0},
        {"a removal after an unsaved new priority names the server's priority",
         [](dnr *d, session *s, fake::Model &) {
             nameserver *n = dnr_nameserver_get_by_priority(d, 10);
             // The 11 exists only in the record. The queued command must name 10, or the server
             // would not find the name server.
             nameserver_priority_set(n, 11);
             return nameserver_remove(n, d) + dnr_save(d, s);
         },
         0,
         "BACK\r\n" + enter_ns(20) + "DONE\r\nREMOVE nameserver priority 10\r\nCOMMIT\r\n",
         {"20 198.51.100.53"},
         {"20 198.51.100.53"},
         0},
        {"removing the same name server twice queues it once",
         [](dnr *d, session *, fake::Model &) {
             nameserver *n = dnr_nameserver_get_by_priority(d, 20);
             // The first removal takes it off the record's list, so neither the pointer nor the
             // priority is found there again and both later calls return -1. Nothing is sent
             // before a save, which is why the model still holds both and one command is queued.
             return nameserver_remove(n, d) == 0 && nameserver_remove(n, d) == -1 &&
                            nameserver_remove_by_priority(d, 20) == -1
                        ? 0
                        : -2;
         },
         0,
         "",
         seeded,
         {"10 192.0.2.53"},
         1},
        {"a reset reads the settings again and keeps the list",
         [](dnr *d, session *s, fake::Model &) {
             dnr_timeout_set(d, 60);
             // The 60 was never saved; the SHOW after RESET overwrites it with the model's 5. The
             // name servers are not listed again.
             return dnr_reset(d, s) == 0 && dnr_timeout_get(d) == 5 ? 0 : -2;
         },
         0, "BACK\r\nRESET\r\nSHOW\r\n", seeded, seeded, 0},
        {"start and stop in the resolver's context",
         [](dnr *d, session *s, fake::Model &) {
             return start_domain_name_resolver_service(d, s) + stop_domain_name_resolver_service(d, s);
         },
         0, "BACK\r\nSTART SERVICE\r\nSTOP SERVICE\r\n", seeded, seeded, 0},
    };
}

} // namespace

TEST_F(Directory, ResolverSaves) {
    const std::vector<ResolverCase> cases = resolver_cases();
    // The cases hold only actions and expectations, so each runs on a resolver newly loaded from
    // the seeds. The log starts after that load, and the expected bytes are the action's alone.
    for (const ResolverCase &c : cases) {
        SCOPED_TRACE(c.name);
        open_dnr();
        EXPECT_EQ(c.act(d, s.get(), *model), c.result) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(model->received(), c.sent);
        // The model is compared first, then the record and its queue: together they show what the
        // server accepted, what the caller sees and what a later save would still send.
        EXPECT_EQ(model_nameservers(*model), c.held);
        EXPECT_EQ(nameservers(d), c.listed);
        EXPECT_EQ(queued(d), c.queue);
        fresh();
    }
}
