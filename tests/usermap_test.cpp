// The user maps of the server record: listing and reading on demand, the
// changes a script makes in memory, and the order in which the server's
// save sends them (its own SETs, changed maps, then the queue of additions
// and removals), against scripted conversations and the fake's model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fake/model.h"
#include "fake/model_server.h"
#include "server/server_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"

namespace {

using support::Session;

const std::string kServerPrompt = "<server#> ";
const std::string kMapPrompt = "<usermap#> ";

const std::string kServerShow = "general parameters for the server context:\r\n"
                                "  services = (pop3)\r\n"
                                "  serverName = \"mail.example.com\"\r\n" +
                                fake::ok(kServerPrompt);

// Makes a whole LIST reply: title, column line, one row per name, prompt. The rows carry the name
// alone although the column line also announces a type.
std::string list_reply(const std::vector<std::string> &names) {
    std::string out = "The list of User Maps for this service:\r\nname | type\r\n";
    for (const std::string &n : names)
        out += n + "\r\n";
    return out + fake::ok(kServerPrompt);
}

// Makes the SHOW reply of one map. The file follows from the name (mapA gives "/etc/mapA.map") and
// the connector values are fixed, so tests can tell which map was read. One key starts with a
// capital on purpose of matching in any case.
std::string map_show(const std::string &name, const std::string &type = "file") {
    return "general parameters for the usermap: " + name + ":\r\n"
           "  name = \"" + name + "\"\r\n"
           "  type = \"" + type + "\"\r\n"
           "  localFile = \"/etc/" + name + ".map\"\r\n"
           "  userdbConnectorType = \"ldap\"\r\n"
           "  UserdbConnectorName = \"dir\"\r\n" +
           fake::ok(kMapPrompt);
}

// One command and the server's answer.
using Steps = std::vector<std::pair<std::string, std::string>>;

// A scripted server with one session and its server record. Add steps with then() as often as
// needed, call start() once, act on the record, then compare sent_after_login() with want.
struct Conversation {
    // Declared before the session, so the session is closed before its peer goes away.
    fake::Server peer;
    fake::Script script;
    std::string want; // what the client must send after the login
    Session s;
    server *record = nullptr;

    // The login goes into the script but not into want, which is compared with the bytes after it.
    Conversation() { script.login(); }
    // Runs before the members are destroyed, so the record goes while its session is still open.
    ~Conversation() { server_destroy(record); }
    Conversation &then(const Steps &steps) {
        // Each step feeds the script and want together, so the expected bytes cannot drift from
        // the replies.
        for (const auto &step : steps) {
            script.expect(step.first).send(step.second);
            want += step.first;
        }
        return *this;
    }
    // Plays the script, opens the session and loads the server record.
    void start() {
        // The script must be complete by now, so every then() comes before start().
        peer.play(script);
        s = support::open(peer, 1000);
        // A failed ASSERT returns from start() only; the calling test carries on with a NULL
        // record.
        ASSERT_TRUE(s);
        record = session_config_server(s.get());
        ASSERT_NE(record, nullptr);
    }
    std::string sent_after_login() { return support::sent_after_login(peer); }
};

const Steps kLoadServer = {{"CONFIG SERVER\r\n", fake::ok(kServerPrompt)}, {"SHOW\r\n", kServerShow}};

// usermaps_load of two maps, from the server context.
const Steps kLoadMaps = {{"LIST Usermaps\r\n", list_reply({"mapA", "mapB"})},
                         {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
                         {"SHOW\r\n", map_show("mapA")},
                         {"BACK\r\n", fake::ok(kServerPrompt)},
                         {"UPDATE Usermap NAME mapB\r\n", fake::ok(kMapPrompt)},
                         {"SHOW\r\n", map_show("mapB", "db")}};

// The names in list order, copied, so the result outlives the maps. Calling it before a load adds
// an error entry, because the iterator then refuses to begin.
std::vector<std::string> names(server *sv) {
    return support::walk(sv, usermap_iterator_begin, usermap_iterator_has_value, usermap_iterator_value,
                         usermap_iterator_next, usermap_iterator_destroy,
                         [](usermap *m) { return std::string(usermap_name_get(m)); });
}

// The pending commands as "kind:name".
std::vector<std::string> queued(server *sv) {
    // In the tests below an addition shows as kind 1 and a removal as kind 2: "1:mapC" is mapC
    // waiting to be added.
    return support::walk(sv, server_command_iterator_begin, server_command_iterator_has_value,
                         server_command_iterator_value, server_command_iterator_next, server_command_iterator_destroy,
                         [](pending_command *c) {
                             // The cast holds because these tests queue nothing but user maps on
                             // the server record.
                             return std::to_string(c->kind) + ":" + usermap_name_get(static_cast<usermap *>(c->item));
                         });
}

struct UsermapTest : support::EntriesCleared {};

} // namespace

TEST_F(UsermapTest, LoadListsTheMapsAndReadsEachOnce) {
    Conversation c;
    // kLoadMaps ends inside mapB's context, since nothing leaves it after the last SHOW. Whatever
    // comes next must therefore start with BACK.
    c.then(kLoadServer).then(kLoadMaps)
        // A lookup lists again: known maps are read again, not added twice.
        .then({{"BACK\r\n", fake::ok(kServerPrompt)},
               {"LIST Usermaps\r\n", list_reply({"mapA", "mapB"})},
               {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", map_show("mapA", "changed")},
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"UPDATE Usermap NAME mapB\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", map_show("mapB", "db")}});
    c.start();
    // A list that was not loaded differs from an empty one: the iterator is NULL and an entry
    // names the missing load.
    EXPECT_EQ(usermap_iterator_begin(c.record), nullptr);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: must use usermap load function"});

    ASSERT_EQ(usermaps_load(c.record, c.s.get()), 0);
    EXPECT_EQ(names(c.record), (std::vector<std::string>{"mapA", "mapB"}));
    usermap_iterator *it = usermap_iterator_begin(c.record);
    usermap *a = usermap_iterator_value(it);
    EXPECT_STREQ(usermap_type_get(a), "file");
    EXPECT_STREQ(usermap_localFile_get(a), "/etc/mapA.map");
    EXPECT_STREQ(usermap_userdb_connector_type_get(a), "ldap");
    EXPECT_STREQ(usermap_userdb_connector_name_get(a), "dir");
    // Reading a map leaves it in step with the server, so a save would have nothing to send for
    // it.
    EXPECT_EQ(a->state, USERMAP_AS_SERVER);
    // With two maps the first step reaches mapB and answers 0; the second runs off the end,
    // answers -1 and leaves the iterator without a value.
    EXPECT_EQ(usermap_iterator_next(it), 0);
    EXPECT_EQ(usermap_iterator_next(it), -1);
    EXPECT_EQ(usermap_iterator_has_value(it), 0);
    usermap_iterator_destroy(it);

    // The name is matched in any case, and the answer is the very record held before: the second
    // reading refreshes it in place, so pointers a script already has stay good.
    EXPECT_EQ(usermap_get_by_name(c.record, c.s.get(), "MAPA"), a);
    EXPECT_STREQ(usermap_type_get(a), "changed");
    EXPECT_EQ(names(c.record), (std::vector<std::string>{"mapA", "mapB"}));
    EXPECT_EQ(c.sent_after_login(), c.want);
    EXPECT_EQ(c.peer.failure(), "");
}

TEST_F(UsermapTest, LoadFailuresLeaveTheListUnloaded) {
    // The steps of each case stop at the reply that must end the load. As the bytes sent are
    // compared too, a load that went on after it would fail the test.
    struct Case {
        const char *name;
        Steps steps;
        const char *entry;
    } cases[] = {
        {"list refused", {{"LIST Usermaps\r\n", fake::err("Not allowed", kServerPrompt)}}, "Not allowed"},
        {"a row out of place",
         {{"LIST Usermaps\r\n", "The list of User Maps for this service:\r\nmapA | file\r\n" + fake::ok(kServerPrompt)}},
         "Invalid response: |"},
        {"a key no map has",
         {{"LIST Usermaps\r\n", list_reply({"mapA"})},
          {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
          {"SHOW\r\n", "general parameters for the usermap: mapA:\r\n  colour = \"red\"\r\n" + fake::ok(kMapPrompt)}},
         "Invalid response: colour"},
        {"a map refused",
         {{"LIST Usermaps\r\n", list_reply({"mapA"})},
          {"UPDATE Usermap NAME mapA\r\n", fake::err("No such usermap", kServerPrompt)}},
         "No such usermap"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared before the conversation starts, so the entry looked for below belongs to this
        // case.
        errors_clear();
        Conversation c;
        c.then(kLoadServer).then(k.steps).start();
        EXPECT_EQ(usermaps_load(c.record, c.s.get()), -1);
        EXPECT_TRUE(support::errors_mention(k.entry)) << ::testing::PrintToString(support::error_messages());
        // The list still counts as not loaded, even in the cases where mapA had been listed before
        // the failure.
        EXPECT_EQ(usermap_iterator_begin(c.record), nullptr);
        EXPECT_EQ(c.sent_after_login(), c.want);
    }
}

// The save sends the server's own settings, then each changed map in its
// UPDATE context, then the queue in order: an added map in its ADD context
// and a removed one in the server context.
TEST_F(UsermapTest, ServerSaveSendsItsSettingsThenChangedMapsThenTheQueue) {
    Conversation c;
    // Adding mapC enters its ADD context only to read the defaults, and the save leaves it with
    // BACK. The real addition is the second ADD, which ends in DONE and COMMIT. A changed map
    // sends its five settings, not just the one that changed, and each COMMIT leaves the server
    // context, hence the repeated CONFIG SERVER.
    c.then(kLoadServer).then(kLoadMaps)
        .then({{"BACK\r\n", fake::ok(kServerPrompt)},
               {"ADD Usermap name mapC\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", "general parameters for the usermap: mapC:\r\n  type = \"\"\r\n" + fake::ok(kMapPrompt)},
               // server_save
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"SET serverName \"mx.example.com\"\r\n", fake::ok(kServerPrompt)},
               {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
               {"SET Name \"mapA\"\r\n", fake::ok(kMapPrompt)},
               {"SET type \"file\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorType \"ldap\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorName \"dir\"\r\n", fake::ok(kMapPrompt)},
               {"SET localFile \"/etc/new.map\"\r\n", fake::ok(kMapPrompt)},
               {"DONE\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"ADD Usermap name mapC\r\n", fake::ok(kMapPrompt)},
               {"SET Name \"mapC\"\r\n", fake::ok(kMapPrompt)},
               {"SET type \"db\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorType \"\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorName \"\"\r\n", fake::ok(kMapPrompt)},
               {"SET localFile \"\"\r\n", fake::ok(kMapPrompt)},
               {"DONE\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapB\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               // A later change of the added map goes through its UPDATE context.
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"UPDATE Usermap NAME mapC\r\n", fake::ok(kMapPrompt)},
               {"SET Name \"mapC\"\r\n", fake::ok(kMapPrompt)},
               {"SET type \"file\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorType \"\"\r\n", fake::ok(kMapPrompt)},
               {"SET userdbConnectorName \"\"\r\n", fake::ok(kMapPrompt)},
               {"SET localFile \"\"\r\n", fake::ok(kMapPrompt)},
               {"DONE\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()}});
    c.start();
    ASSERT_EQ(usermaps_load(c.record, c.s.get()), 0);
    // The maps are held by the list, not by the iterator, so a and b outlive its destruction.
    usermap_iterator *it = usermap_iterator_begin(c.record);
    usermap *a = usermap_iterator_value(it);
    usermap_iterator_next(it);
    usermap *b = usermap_iterator_value(it);
    usermap_iterator_destroy(it);

    usermap *added = usermap_add(c.record, c.s.get(), "mapC");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->state, USERMAP_ADDED);
    EXPECT_STREQ(usermap_type_get(added), ""); // the defaults the ADD context shows
    // Setting a value keeps the fact that the map is new: the save must still send ADD, but now
    // with the SETs as well.
    EXPECT_EQ(usermap_type_set(added, "db"), 0);
    EXPECT_EQ(added->state, USERMAP_ADDED_CHANGED);
    // No command goes out for a setter. The later value replaces the earlier one, so the server
    // sees "/etc/new.map" alone.
    EXPECT_EQ(usermap_localFile_set(a, "/etc/old.map"), 0);
    EXPECT_EQ(usermap_localFile_set(a, "/etc/new.map"), 0); // two changes, one save
    EXPECT_EQ(a->state, USERMAP_CHANGED);
    // The map leaves the list at once, but its record moves to the queue, which needs its name for
    // the REMOVE command.
    EXPECT_EQ(usermap_remove(b, c.record), 0);
    EXPECT_EQ(names(c.record), (std::vector<std::string>{"mapA", "mapC"}));
    // The queue keeps the order of the calls: the addition was made before the removal.
    EXPECT_EQ(queued(c.record), (std::vector<std::string>{"1:mapC", "2:mapB"}));
    // Set last but sent first, since the server's own settings come before the maps and the queue.
    EXPECT_EQ(server_server_name_set(c.record, "mx.example.com"), 0);

    EXPECT_EQ(server_save(c.record, c.s.get()), 0);
    // Only the address of b is looked up here; after the save the record itself must not be read.
    EXPECT_EQ(tvx_record_alive(b), 0); // the removed map went with the queue
    EXPECT_EQ(queued(c.record), std::vector<std::string>{});
    // Both states return to "as server" after the save, or the next one would send the same
    // settings again.
    EXPECT_EQ(a->state, USERMAP_AS_SERVER);
    EXPECT_EQ(added->state, USERMAP_AS_SERVER);

    // mapC now counts as a known map, so this change marks it CHANGED instead of ADDED_CHANGED,
    // which leads to UPDATE and not to a second ADD.
    EXPECT_EQ(usermap_type_set(added, "file"), 0);
    EXPECT_EQ(server_save(c.record, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), c.want);
    EXPECT_EQ(c.peer.failure(), "");
}

TEST_F(UsermapTest, MapAddedAndRemovedBeforeTheSaveIsCreatedThenRemoved) {
    Conversation c;
    // The removal does not cancel the addition: both are sent, in order. No value of the map was
    // set, so nothing stands between the ADD and its DONE.
    c.then(kLoadServer)
        .then({{"ADD Usermap name temp\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", "general parameters for the usermap: temp:\r\n" + fake::ok(kMapPrompt)},
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"ADD Usermap name temp\r\n", fake::ok(kMapPrompt)},
               {"DONE\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name temp\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()}});
    c.start();
    usermap *m = usermap_add(c.record, c.s.get(), "temp");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(usermap_remove(m, c.record), 0);
    // The refused second call queues nothing, as the two entries below show.
    EXPECT_EQ(usermap_remove(m, c.record), -1); // no longer in the list
    // Both entries lead to the same record, so carrying out the addition must not free it; it goes
    // with the removal.
    EXPECT_EQ(queued(c.record), (std::vector<std::string>{"1:temp", "2:temp"}));
    EXPECT_EQ(server_save(c.record, c.s.get()), 0);
    EXPECT_EQ(tvx_record_alive(m), 0);
    EXPECT_EQ(c.sent_after_login(), c.want);
}

TEST_F(UsermapTest, RefusedRemovalStaysQueuedForTheNextSave) {
    Conversation c;
    // After the refusal the server context is left with BACK instead of COMMIT, so the second save
    // has to open it again before it repeats the REMOVE.
    c.then(kLoadServer)
        .then({{"LIST Usermaps\r\n", list_reply({"mapA"})},
               {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", map_show("mapA")},
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapA\r\n", fake::err("Usermap in use", kServerPrompt)},
               {"BACK\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapA\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()}});
    c.start();
    // The lookup lists and reads the maps itself, so no usermaps_load is needed before it.
    usermap *m = usermap_get_by_name(c.record, c.s.get(), "mapa");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(usermap_remove(m, c.record), 0);
    EXPECT_EQ(server_save(c.record, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Usermap in use");
    // The map does not come back into the list after the refusal; it waits in the queue, and its
    // record stays alive until a save gets the removal through.
    EXPECT_EQ(names(c.record), std::vector<std::string>{});
    EXPECT_EQ(queued(c.record), std::vector<std::string>{"2:mapA"});
    EXPECT_EQ(tvx_record_alive(m), 1);
    EXPECT_EQ(server_save(c.record, c.s.get()), 0);
    EXPECT_EQ(tvx_record_alive(m), 0);
    EXPECT_EQ(c.sent_after_login(), c.want);
}

// After a refusal part-way through the queue, the commands the server
// already accepted leave the queue: the next save sends only the rest, so it
// neither adds a map twice nor removes one again (which the server refuses).
TEST_F(UsermapTest, RefusalPartWayKeepsOnlyTheCommandsNotYetAccepted) {
    Conversation c;
    // mapC is added with no value set, so its ADD is followed by DONE at once. The addition is
    // committed by itself, while the two removals follow each other in one server context with no
    // COMMIT between them.
    c.then(kLoadServer).then(kLoadMaps)
        .then({{"BACK\r\n", fake::ok(kServerPrompt)},
               {"ADD Usermap name mapC\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", "general parameters for the usermap: mapC:\r\n" + fake::ok(kMapPrompt)},
               // first save: the addition and the first removal are accepted
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"ADD Usermap name mapC\r\n", fake::ok(kMapPrompt)},
               {"DONE\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()},
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapA\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapB\r\n", fake::err("Usermap in use", kServerPrompt)},
               {"BACK\r\n", fake::ok()},
               // second save: only the refused removal
               {"CONFIG SERVER\r\n", fake::ok(kServerPrompt)},
               {"REMOVE Usermap name mapB\r\n", fake::ok(kServerPrompt)},
               {"COMMIT\r\n", fake::ok()}});
    c.start();
    // Loaded first so that the list holds mapA and mapB, whose records are needed for the
    // removals.
    ASSERT_EQ(usermaps_load(c.record, c.s.get()), 0);
    usermap_iterator *it = usermap_iterator_begin(c.record);
    usermap *a = usermap_iterator_value(it);
    usermap_iterator_next(it);
    usermap *b = usermap_iterator_value(it);
    usermap_iterator_destroy(it);
    ASSERT_TRUE(a && b);
    usermap *added = usermap_add(c.record, c.s.get(), "mapC");
    ASSERT_NE(added, nullptr);
    // Queued after the addition and in this order, which gives "1:mapC", "2:mapA", "2:mapB". The
    // refusal then strikes the last of the three.
    ASSERT_EQ(usermap_remove(a, c.record), 0);
    ASSERT_EQ(usermap_remove(b, c.record), 0);

    EXPECT_EQ(server_save(c.record, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Usermap in use");
    // The two accepted commands are gone and the refused one is kept, although the save as a whole
    // failed.
    EXPECT_EQ(queued(c.record), std::vector<std::string>{"2:mapB"});
    EXPECT_EQ(tvx_record_alive(a), 0); // removed on the server: freed
    EXPECT_EQ(tvx_record_alive(b), 1);
    // The addition was committed before the refusal, so mapC is an ordinary known map and stays in
    // the list.
    EXPECT_EQ(added->state, USERMAP_AS_SERVER);
    EXPECT_EQ(names(c.record), std::vector<std::string>{"mapC"});

    // A repeated ADD of mapC or REMOVE of mapA would break the script here: only mapB's removal is
    // expected.
    EXPECT_EQ(server_save(c.record, c.s.get()), 0);
    EXPECT_EQ(queued(c.record), std::vector<std::string>{});
    EXPECT_EQ(tvx_record_alive(b), 0);
    EXPECT_EQ(c.sent_after_login(), c.want);
    EXPECT_EQ(c.peer.failure(), "");
}

TEST_F(UsermapTest, AddThatTheServerRefusesMakesNoMap) {
    Conversation c;
    // The refused ADD opens no context, so nothing has to be left. The session is still in the
    // server context when the save sends its COMMIT.
    c.then(kLoadServer)
        .then({{"ADD Usermap name mapA\r\n", fake::err("Usermap mapA already exists", kServerPrompt)},
               {"COMMIT\r\n", fake::ok()}});
    c.start();
    // Compared after six refused additions, one by the server and five by the name check, to show
    // that none left a record behind.
    int alive = tvx_record_count();
    EXPECT_EQ(usermap_add(c.record, c.s.get(), "mapA"), nullptr);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Usermap mapA already exists");
    // Names that cannot travel as one word are refused before anything is sent.
    for (const char *name : {"two words", "tab\there", "quote'd", "dq\"x", "line\r\nREMOVE Usermap name x"}) {
        SCOPED_TRACE(name);
        errors_clear();
        // The last name holds a line end: sent as it is, it would reach the server as two
        // commands. The exact list of entries shows that the name was what got refused, and want
        // has no step for it.
        EXPECT_EQ(usermap_add(c.record, c.s.get(), name), nullptr);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: usermap_name"});
    }
    EXPECT_EQ(tvx_record_count(), alive);
    EXPECT_EQ(queued(c.record), std::vector<std::string>{});
    EXPECT_EQ(server_save(c.record, c.s.get()), 0); // nothing queued: only the commit
    EXPECT_EQ(c.sent_after_login(), c.want);
}

TEST_F(UsermapTest, FailedServerSetKeepsTheMapChangesForLater) {
    Conversation c;
    // The refused server setting comes first in the save, so the script ends with BACK: no command
    // for the map is expected after it.
    c.then(kLoadServer)
        .then({{"LIST Usermaps\r\n", list_reply({"mapA"})},
               {"UPDATE Usermap NAME mapA\r\n", fake::ok(kMapPrompt)},
               {"SHOW\r\n", map_show("mapA")},
               {"BACK\r\n", fake::ok(kServerPrompt)},
               {"SET serverName \"bad name\"\r\n", fake::err("Invalid name", kServerPrompt)},
               {"BACK\r\n", fake::ok()}});
    c.start();
    usermap *m = usermap_get_by_name(c.record, c.s.get(), "mapA");
    ASSERT_NE(m, nullptr);
    // The change marks the map CHANGED; the removal right after it replaces that state with
    // REMOVED, so the save no longer treats it as a changed map.
    usermap_type_set(m, "db");
    usermap_remove(m, c.record);
    server_server_name_set(c.record, "bad name");
    EXPECT_EQ(server_save(c.record, c.s.get()), -1);
    EXPECT_EQ(m->state, USERMAP_REMOVED); // its removal waits: its change never travels
    // The queue was not reached, so the removal is still there for a later save.
    EXPECT_EQ(queued(c.record), std::vector<std::string>{"2:mapA"});
    EXPECT_EQ(c.sent_after_login(), c.want);
}

TEST_F(UsermapTest, SettersCopyAndMarkAndRefuseMissingValues) {
    // Pairs each setter with its getter, so the rules below are checked alike for the five
    // settings.
    struct Accessor {
        const char *name;
        int (*set)(usermap *, const char *);
        const char *(*get)(usermap *);
    } accessors[] = {
        {"name", usermap_name_set, usermap_name_get},
        {"type", usermap_type_set, usermap_type_get},
        {"localFile", usermap_localFile_set, usermap_localFile_get},
        {"userdbConnectorType", usermap_userdb_connector_type_set, usermap_userdb_connector_type_get},
        {"userdbConnectorName", usermap_userdb_connector_name_set, usermap_userdb_connector_name_get},
    };
    // A change leads to the "changed" form of the state and keeps whether the map is new. Lost,
    // that would make the save choose UPDATE for a map the server does not have, or ADD for one it
    // has.
    struct Transition {
        int before, after;
    } transitions[] = {{USERMAP_AS_SERVER, USERMAP_CHANGED}, {USERMAP_CHANGED, USERMAP_CHANGED},
                       {USERMAP_ADDED, USERMAP_ADDED_CHANGED}, {USERMAP_ADDED_CHANGED, USERMAP_ADDED_CHANGED}};
    for (const Accessor &a : accessors) {
        SCOPED_TRACE(a.name);
        for (const Transition &t : transitions) {
            // A new map for each of the four states, so no value or state carries over from the
            // pass before.
            usermap *m = usermap_create("m");
            ASSERT_NE(m, nullptr);
            m->state = t.before;
            // The text differs per setting, and the first byte is altered after the call: a setter
            // that kept the pointer would give back "Value_of_...".
            std::string value = std::string("value_of_") + a.name;
            EXPECT_EQ(a.set(m, value.c_str()), 0);
            value[0] = 'V'; // a copy was kept
            EXPECT_STREQ(a.get(m), (std::string("value_of_") + a.name).c_str());
            EXPECT_EQ(m->state, t.after);
            usermap_destroy(m);
        }
        usermap *m = usermap_create("m");
        const char *before = a.get(m);
        // Copied before the refused call, because comparing pointers afterwards would not show a
        // changed text. A setting without a value counts as "".
        std::string kept = before ? before : "";
        errors_clear();
        // A missing value is reported under the setting's name, a missing map as "usermap". The
        // three calls must stay in this order, as the entries are compared in sequence.
        EXPECT_EQ(a.set(m, nullptr), -1);
        EXPECT_EQ(a.set(nullptr, "x"), -1);
        EXPECT_EQ(a.get(nullptr), nullptr);
        EXPECT_EQ(support::error_messages(), (std::vector<std::string>{std::string("Invalid argument: ") + a.name,
                                                                       "Invalid argument: usermap",
                                                                       "Invalid argument: usermap"}));
        EXPECT_EQ(std::string(a.get(m) ? a.get(m) : ""), kept);
        // A refused change must not mark the map, or the next save would send it for nothing.
        EXPECT_EQ(m->state, USERMAP_AS_SERVER);
        usermap_destroy(m);
    }
}

TEST_F(UsermapTest, MissingArgumentsAreNamedAndNothingIsSent) {
    Conversation c;
    c.then(kLoadServer).start();
    // Belongs to no server, so no list or queue frees it: the test destroys it itself below.
    usermap *m = usermap_create("loose");
    // Each pair is a call and the exact entries it must leave. Every missing argument is named,
    // not just the first: two for usermaps_load, three for usermap_get_by_name. usermap_add gets a
    // real session, so "session" is absent from its entries.
    const std::vector<std::pair<std::function<bool()>, std::vector<std::string>>> cases = {
        {[&] { return usermaps_load(nullptr, nullptr) == -1; },
         {"Invalid argument: server", "Invalid argument: session"}},
        {[&] { return usermap_get_by_name(nullptr, nullptr, nullptr) == nullptr; },
         {"Invalid argument: server", "Invalid argument: name", "Invalid argument: session"}},
        {[&] { return usermap_add(nullptr, c.s.get(), nullptr) == nullptr; },
         {"Invalid argument: server", "Invalid argument: usermap_name"}},
        {[&] { return usermap_remove(nullptr, nullptr) == -1; }, {"Invalid argument: server", "Invalid argument: um"}},
        {[&] { return usermap_remove(m, c.record) == -1; }, {}}, // not one of the server's maps
        {[&] { return usermap_remove_by_name(nullptr, c.record, nullptr) == -1; },
         {"Invalid argument: name", "Invalid argument: session"}},
        {[&] { return usermap_iterator_begin(nullptr) == nullptr; }, {"Invalid argument: server"}},
        {[&] { return usermap_iterator_value(nullptr) == nullptr; }, {"Invalid argument: iterator"}},
        {[&] { return usermap_iterator_next(nullptr) == -1; }, {"Invalid argument: iterator"}},
        {[&] { return usermap_destroy(nullptr) == -1; }, {}},
    };
    // The functions are called here and not when the table is built, so each one starts from a
    // cleared error list.
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        errors_clear();
        EXPECT_TRUE(cases[i].first());
        EXPECT_EQ(support::error_messages(), cases[i].second);
    }
    usermap_destroy(m);
    server_destroy(c.record);
    // Keeps the destructor of c from destroying the same record a second time.
    c.record = nullptr;
    // Closes the session before the comparison, so that bytes sent by any of the calls, or by
    // destroying the record, would be seen.
    c.s.reset();
    EXPECT_EQ(c.sent_after_login(), c.want);
}

// Against the model: what one session adds, changes and removes, the next
// load sees.
namespace {

// The model's server, logged in to.
struct ModelServer {
    // The order matters: the peer holds a pointer to the model and the session talks to the peer,
    // so the members must be destroyed from the last to the first.
    fake::Model model;
    fake::Server fs;
    Session s;
    ModelServer() {
        // The server's contexts are put into the model before the session opens and can ask for
        // them.
        fake::install_server(model);
        fs.set_model(&model);
        s = support::open(fs, 1000);
    }
};

} // namespace

TEST_F(UsermapTest, MapsLiveOnInTheModel) {
    ModelServer ms;
    fake::Model &model = ms.model;
    Session &s = ms.s;
    ASSERT_TRUE(s);
    // Reads the server record anew in the same session. The new record has no maps in memory, so
    // whatever a test finds afterwards came from the model. EXPECT is used because ASSERT cannot
    // return from a lambda with a result.
    auto reload = [&] {
        server *sv = session_config_server(s.get());
        EXPECT_NE(sv, nullptr);
        return sv;
    };
    server *sv = reload();
    usermap *m = usermap_add(sv, s.get(), "people");
    ASSERT_NE(m, nullptr);
    usermap_type_set(m, "file");
    usermap_localFile_set(m, "/etc/people.map");
    // Added without any change, beside one with two changes, so the save covers both forms of an
    // addition.
    ASSERT_NE(usermap_add(sv, s.get(), "robots"), nullptr);
    EXPECT_EQ(server_save(sv, s.get()), 0);
    // The model now has "people", so the ADD is refused and the call gives NULL.
    EXPECT_EQ(usermap_add(sv, s.get(), "people"), nullptr); // the server has it now
    server_destroy(sv);

    sv = reload();
    m = usermap_get_by_name(sv, s.get(), "PEOPLE");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(usermap_localFile_get(m), "/etc/people.map");
    // The single lookup has read the whole list, so "robots" is there as well, in the order in
    // which the maps were added.
    EXPECT_EQ(names(sv), (std::vector<std::string>{"people", "robots"}));
    usermap_userdb_connector_name_set(m, "corp");
    EXPECT_EQ(usermap_remove_by_name("robots", sv, s.get()), 0);
    // An unknown name fails by itself and queues nothing; the save below still carries out the
    // change and the other removal.
    EXPECT_EQ(usermap_remove_by_name("nobody", sv, s.get()), -1);
    EXPECT_EQ(server_save(sv, s.get()), 0);
    server_destroy(sv);

    sv = reload();
    EXPECT_EQ(usermaps_load(sv, s.get()), 0);
    EXPECT_EQ(names(sv), std::vector<std::string>{"people"});
    // Looks at the model directly, which shows that the change was stored there and not just kept
    // in the client's record.
    EXPECT_EQ(model.context("server/usermap:people").get("userdbConnectorName"), "corp");
    server_destroy(sv);
}

// A map renamed in memory and then removed is removed by the name the server
// knows it by: the rename was never saved.
TEST_F(UsermapTest, MapRenamedAndRemovedGoesByTheNameTheServerKnows) {
    ModelServer ms;
    fake::Model &model = ms.model;
    Session &s = ms.s;
    ASSERT_TRUE(s);
    server *sv = session_config_server(s.get());
    ASSERT_NE(usermap_add(sv, s.get(), "people"), nullptr);
    ASSERT_EQ(server_save(sv, s.get()), 0);
    // Dropping the record and reading it again makes "people" a map that came from the server
    // instead of one this record added.
    server_destroy(sv);

    sv = session_config_server(s.get());
    usermap *m = usermap_get_by_name(sv, s.get(), "people");
    ASSERT_NE(m, nullptr);
    // The new name lives in memory alone, so the record must still remember the old one for the
    // REMOVE command.
    EXPECT_EQ(usermap_name_set(m, "staff"), 0);
    EXPECT_EQ(usermap_remove(m, sv), 0);
    // Drops what the setup sent, so the comparison below covers the save by itself.
    model.clear_log();
    EXPECT_EQ(server_save(sv, s.get()), 0) << ::testing::PrintToString(support::error_messages());
    // BACK comes first because the lookup ended inside the map's context. There is no SET Name,
    // since a removed map's changes are not sent, and the REMOVE carries "people", not "staff".
    EXPECT_EQ(model.received(), "BACK\r\nREMOVE Usermap name people\r\nCOMMIT\r\n");
    EXPECT_FALSE(model.has_context("server/usermap:people"));
    server_destroy(sv);
}
