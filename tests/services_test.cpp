// The service switch set: reading the server's list, the fifteen switches
// and the SET command that saves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "protocol/services_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/field.h"
#include "tavrix/services.h"
#include "tavrix/socket.h"

namespace {

// Drives the service switch set from list text to the bytes of the SET command. A set starts all
// off or from a list, is changed through its accessor pairs, and is saved to a scripted fake
// server that checks every expected line. The kSwitches table feeds the loops, while small helpers
// turn error entries, values and change marks into comparable results. Error entries are shared
// between calls, so the fixture clears them around each test. A script must be complete before
// Wire connects, and finish() must come after the last save to give the server's verdict.
std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(std::string(e->file ? e->file : "?") + ": " + (e->message ? e->message : "?"));
    return out;
}

// Lets one loop drive each switch through its own getter and setter. The getter gives -1 for a
// switch that does not apply, so "on" has to be tested as > 0. The setter gives 0 for an accepted
// value, otherwise -1.
struct Accessors {
    const char *wire;
    int (*is_enable)(services *);
    int (*set_enable)(services *, int);
};

// The table order is the wire order.
const Accessors kSwitches[] = {
    {"processing", services_processing_is_enable, services_processing_set_enable},
    {"smtpIncoming", services_smtp_incoming_is_enable, services_smtp_incoming_set_enable},
    {"smtpOutgoing", services_smtp_outgoing_is_enable, services_smtp_outgoing_set_enable},
    {"pop3", services_pop3_is_enable, services_pop3_set_enable},
    {"pop3Proxy", services_pop3_proxy_is_enable, services_pop3_proxy_set_enable},
    {"rpop", services_rpop_is_enable, services_rpop_set_enable},
    {"imap", services_imap_is_enable, services_imap_set_enable},
    {"imapProxy", services_imap_proxy_is_enable, services_imap_proxy_set_enable},
    {"webmail", services_webmail_is_enable, services_webmail_set_enable},
    {"webmailProxy", services_webmail_proxy_is_enable, services_webmail_proxy_set_enable},
    {"webadmin", services_webadmin_is_enable, services_webadmin_set_enable},
    {"cli", services_cli_is_enable, services_cli_set_enable},
    {"log", services_log_is_enable, services_log_set_enable},
    {"reporting", services_reporting_is_enable, services_reporting_set_enable},
    {"ftpBackup", services_ftp_backup_is_enable, services_ftp_backup_set_enable},
};
// Tests use one index for both kSwitches and set->sw, up to SERVICE_COUNT. A switch without a row
// here stops the build instead of letting a loop read past the table.
static_assert(std::size(kSwitches) == SERVICE_COUNT);

// The switches that are on, as their wire names joined by blanks.
std::string on_names(services *set) {
    // The result follows the table, not the input: (ftpBackup processing ftpbackup) gives
    // "processing ftpBackup". Both 0 and -1 count as not on.
    std::string out;
    for (const auto &s : kSwitches)
        if (s.is_enable(set) > 0)
            out += (out.empty() ? "" : " ") + std::string(s.wire);
    return out;
}

bool any_marked(services *set) {
    for (auto &s : set->sw)
        if (field_is_dirty(&s.f))
            return true;
    return false;
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

TEST_F(ServicesTest, NewSetIsAllOffApplicableAndUnmarked) {
    services *set = init_services();
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < SERVICE_COUNT; i++) {
        EXPECT_STREQ(set->sw[i].f.key, kSwitches[i].wire);
        EXPECT_STREQ(service_name(i), kSwitches[i].wire);
        EXPECT_TRUE(field_is_integer(&set->sw[i].f));
        EXPECT_EQ(kSwitches[i].is_enable(set), 0);
    }
    EXPECT_FALSE(any_marked(set));
    EXPECT_EQ(tvx_record_alive_as(set, "services"), 1);
    services_destroy(set);
    EXPECT_EQ(tvx_record_alive(set), 0);
    services_destroy(nullptr);
}

TEST_F(ServicesTest, ParsesTheServersList) {
    // Exactly 100 characters, the longest name that is merely ignored. One more makes the whole
    // parse fail, even after a valid name such as cli, so a partly read set is not handed out.
    const std::string long_name(100, 'x');
    struct Case {
        std::string text;
        const char *on; // nullptr: no set
    };
    const Case cases[] = {
        {"()", ""},
        {"", ""},
        {"(pop3 IMAP webmail)", "pop3 imap webmail"},
        {"pop3 imap", "pop3 imap"},                          // no parentheses
        {"(pop3) imap", "pop3"},                             // reading stops at ")"
        {"(pop3)imap)", "pop3"},
        {"(\tpop3\r\n  SMTPINCOMING\v\f)", "smtpIncoming pop3"},
        {"(ftpBackup processing ftpbackup)", "processing ftpBackup"},
        {"(unknown pop3 pop)", "pop3"},                      // unknown names ignored
        {"(pop3(x imap)", "imap"},                           // "pop3(x" is one name
        {"((pop3", "pop3"},
        {"(" + long_name + " cli)", "cli"},                  // 100 characters: ignored
        {"(" + long_name + "y cli)", nullptr},               // 101: the set is refused
        {"(cli " + long_name + "yy)", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        services *set = init_services_value(c.text.c_str());
        if (!c.on) {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(on_names(set), c.on);
        // Switches turned on by the server's own list are not changes. If parsing marked them,
        // saving an unedited set would send a SET.
        EXPECT_FALSE(any_marked(set));
        services_destroy(set);
    }
    EXPECT_EQ(init_services_value(nullptr), nullptr);
    EXPECT_TRUE(entries().empty());
}

TEST_F(ServicesTest, SwitchAccessors) {
    services *set = init_services_value("(pop3)");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(services_pop3_set_enable(set, 1), 0); // the value it has: no mark
    EXPECT_FALSE(any_marked(set));
    // 5 differs from the current 0, so it is stored as given and marked. The getter returns 5
    // again, so callers must not compare it with 1.
    EXPECT_EQ(services_imap_set_enable(set, 5), 0);
    EXPECT_EQ(services_imap_is_enable(set), 5);
    EXPECT_TRUE(field_is_dirty(&set->sw[SERVICE_IMAP].f));

    // Once not applicable, rpop reads -1, refuses the new value and keeps its stored 0, all
    // without an error entry. The null set further down also gives -1, but there each call records
    // one.
    rpop_make_disable(set);
    EXPECT_EQ(services_rpop_is_enable(set), -1);
    EXPECT_EQ(services_rpop_set_enable(set, 1), -1);
    EXPECT_EQ(set->sw[SERVICE_RPOP].f.value.integer, 0);
    EXPECT_TRUE(entries().empty());

    EXPECT_EQ(services_pop3_is_enable(nullptr), -1);
    EXPECT_EQ(services_pop3_set_enable(nullptr, 1), -1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"services: Invalid argument: services",
                                                   "services: Invalid argument: services"}));
    domain_make_disable(nullptr);
    rpop_make_disable(nullptr);
    services_destroy(set);
}

TEST_F(ServicesTest, DomainLevelSwitches) {
    services *set = init_services_value("(processing webadmin pop3 cli)");
    ASSERT_NE(set, nullptr);
    domain_make_disable(set);
    // In table order, true stands for smtpIncoming, smtpOutgoing, pop3, rpop, imap and webmail.
    // The others must read -1 afterwards and refuse even a 0.
    const bool domain_level[] = {false, true, true, true, false, true, true, false,
                                 true,  false, false, false, false, false, false};
    for (int i = 0; i < SERVICE_COUNT; i++) {
        SCOPED_TRACE(kSwitches[i].wire);
        if (domain_level[i]) {
            EXPECT_GE(kSwitches[i].is_enable(set), 0);
        } else {
            EXPECT_EQ(kSwitches[i].is_enable(set), -1);
            EXPECT_EQ(kSwitches[i].set_enable(set, 0), -1);
        }
    }
    EXPECT_EQ(set->sw[SERVICE_WEBADMIN].f.value.integer, 1); // unchanged
    services_destroy(set);
}

// A connection to the fake server playing `script`.
class Wire {
public:
    explicit Wire(const fake::Script &script) {
        server.play(script);
        conn = qor_tcp_open("127.0.0.1", server.port());
        if (conn)
            qor_tcp_timeout_set(conn, 300);
    }
    ~Wire() {
        if (conn)
            qor_tcp_close(conn);
    }
    // The client side closes first, so the server is not left waiting for more input, and the
    // failure text is read only after that wait. Nulling conn keeps the destructor from closing it
    // a second time.
    std::string finish() {
        qor_tcp_close(conn);
        conn = nullptr;
        server.wait_done(2000);
        return server.failure();
    }
    fake::Server server;
    tcp_connection *conn = nullptr;
};

struct SaveCase {
    const char *name;
    const char *shown;                 // the server's list
    void (*change)(services *);
    const char *key;
    const char *sent;                  // the whole list sent, or nullptr for nothing
};

TEST_F(ServicesTest, SaveSendsTheWholeListOnlyAfterAChange) {
    const SaveCase cases[] = {
        {"one off", "(pop3 imap)", [](services *s) { services_pop3_set_enable(s, 0); }, "services", "(imap)"},
        {"all off", "(pop3)", [](services *s) { services_pop3_set_enable(s, 0); }, "services", "()"},
        {"all on", "()",
         [](services *s) {
             for (const auto &a : kSwitches)
                 a.set_enable(s, 1);
         },
         "services",
         "(processing smtpIncoming smtpOutgoing pop3 pop3Proxy rpop imap imapProxy webmail webmailProxy "
         "webadmin cli log reporting ftpBackup)"},
        {"same value", "(pop3)", [](services *s) { services_pop3_set_enable(s, 1); }, "services", nullptr},
        {"no change", "(pop3 imap)", [](services *) {}, "services", nullptr},
        {"changed and back", "(pop3)",
         [](services *s) {
             // A mark means that a setter changed the value at some point, not that it differs
             // from the server's list. 1 to 0 marks pop3 and 0 to 1 leaves the mark, so (pop3) is
             // sent although the list is the same.
             services_pop3_set_enable(s, 0);
             services_pop3_set_enable(s, 1);
         },
         "services", "(pop3)"},
        {"value 5 is on", "()", [](services *s) { services_log_set_enable(s, 5); }, "services", "(log)"},
        {"other key", "(imap)", [](services *s) { services_webmail_set_enable(s, 1); }, "availableServices",
         "(imap webmail)"},
        {"domain level leaves out what it lacks", "(webadmin pop3 cli)",
         [](services *s) {
             // webadmin and cli keep their stored 1 but no longer apply, so they drop out of the
             // list: webadmin, pop3, cli plus imap gives (pop3 imap).
             domain_make_disable(s);
             services_imap_set_enable(s, 1);
         },
         "services", "(pop3 imap)"},
        {"a switch not applicable is never a change", "(pop3)",
         [](services *s) {
             // Value and mark are written straight into the field before cli stops applying. Save
             // has to skip such a mark; otherwise it would send (pop3), the list the server
             // already has.
             s->sw[SERVICE_CLI].f.value.integer = 1;
             field_set_is_dirty(&s->sw[SERVICE_CLI].f);
             domain_make_disable(s);
         },
         "services", nullptr},
    };
    fake::Script script;
    // The expected lines come from the same table and in the same order as the saves below, over
    // one connection. A case with a null sent adds no line, so a SET from it would collide with
    // the next expected one.
    for (const auto &c : cases)
        if (c.sent)
            script.expect("SET " + std::string(c.key) + " " + c.sent + "\r\n").send(fake::ok());
    // The last case must send nothing and has no later case to expose a stray SET. This extra line
    // takes that part.
    script.expect("SET services (cli)\r\n").send(fake::ok()); // end marker
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        services *set = init_services_value(c.shown);
        ASSERT_NE(set, nullptr);
        c.change(set);
        std::vector<bool> marked;
        for (auto &s : set->sw)
            marked.push_back(field_is_dirty(&s.f) != 0);
        EXPECT_EQ(services_save(set, wire.conn, c.key), 0);
        // The marks stay until the owner's leave command was accepted; the
        // owner then clears them through its setting.
        for (size_t i = 0; i < marked.size(); i++)
            EXPECT_EQ(field_is_dirty(&set->sw[i].f) != 0, marked[i]) << i;
        // A setting on the stack plays the owner: resetting it has to reach the marks inside the
        // set it holds. It is not destroyed as a field, so services_destroy below remains the
        // single release of the set.
        field owner{};
        field_init_services(&owner, "services");
        owner.value.services = set;
        field_reset_is_dirty(&owner);
        EXPECT_FALSE(any_marked(set));
        // Saved: the next save has nothing to send.
        EXPECT_EQ(services_save(set, wire.conn, c.key), 0);
        services_destroy(set);
    }
    services *end = init_services();
    services_cli_set_enable(end, 1);
    EXPECT_EQ(services_save(end, wire.conn, "services"), 0);
    services_destroy(end);
    EXPECT_EQ(wire.finish(), "");
    EXPECT_TRUE(entries().empty());
}

// Every switch function pair reaches the switch of its own name.
TEST_F(ServicesTest, EachSwitchSavesUnderItsName) {
    fake::Script script;
    for (const auto &a : kSwitches)
        script.expect("SET services (" + std::string(a.wire) + ")\r\n").send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    for (const auto &a : kSwitches) {
        SCOPED_TRACE(a.wire);
        // A fresh set is all off, so the list holds just one name. A setter tied to a neighbouring
        // switch would send another name and fail the script.
        services *set = init_services();
        EXPECT_EQ(a.set_enable(set, 1), 0);
        EXPECT_EQ(a.is_enable(set), 1);
        EXPECT_EQ(services_save(set, wire.conn, "services"), 0);
        services_destroy(set);
    }
    EXPECT_EQ(wire.finish(), "");
}

// A refused SET leaves the change to be sent by the next save.
TEST_F(ServicesTest, RefusedSaveKeepsTheMarks) {
    fake::Script script;
    script.expect("SET services (imap)\r\n")
        .send(fake::err("Service not licensed"))
        .expect("SET services (imap)\r\n")
        .send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    services *set = init_services_value("(pop3 imap)");
    services_pop3_set_enable(set, 0);
    EXPECT_EQ(services_save(set, wire.conn, "services"), -1);
    EXPECT_STREQ(qor_tcp_lastErr_get(wire.conn), "Service not licensed");
    EXPECT_TRUE(field_is_dirty(&set->sw[SERVICE_POP3].f));
    // imap is in the sent list but carries no mark. The values decide what the list contains; the
    // marks only decide whether it is sent.
    EXPECT_FALSE(field_is_dirty(&set->sw[SERVICE_IMAP].f));
    EXPECT_EQ(services_save(set, wire.conn, "services"), 0);
    EXPECT_TRUE(field_is_dirty(&set->sw[SERVICE_POP3].f)); // until the owner's commit
    services_destroy(set);
    EXPECT_EQ(wire.finish(), "");
}

TEST_F(ServicesTest, SaveArguments) {
    fake::Script script;
    // There is room for one SET, the valid save at the end. The refused calls before it must not
    // write anything.
    script.expect("SET services (pop3)\r\n").send(fake::ok());
    Wire wire(script);
    ASSERT_NE(wire.conn, nullptr);
    services *set = init_services();
    services_pop3_set_enable(set, 1);
    EXPECT_EQ(services_save(nullptr, wire.conn, "services"), -1);
    EXPECT_EQ(services_save(set, nullptr, "services"), -1);
    EXPECT_TRUE(entries().empty());
    // The key stands unquoted on the command line: one word or nothing.
    const char *bad_keys[] = {nullptr, "", "services (cli)\r\nSET x", "a b", "a\tb", "a\n"};
    // The third key shows the danger: put into the command as it stands, its line break would end
    // the SET and start a second command. Each refusal must also leave the mark, so the change can
    // still be saved under a good key.
    for (const char *key : bad_keys) {
        errors_clear();
        EXPECT_EQ(services_save(set, wire.conn, key), -1);
        EXPECT_EQ(entries(), std::vector<std::string>{"services: Invalid argument: key"});
        EXPECT_TRUE(field_is_dirty(&set->sw[SERVICE_POP3].f));
    }
    // Too long for the 256-byte command buffer.
    errors_clear();
    // The 263 adds up from "SET " with 4, the key with 250, a blank, "(pop3)" with 6 and the line
    // end with 2. More switches turned on would raise it.
    const std::string long_key(250, 'k');
    EXPECT_EQ(services_save(set, wire.conn, long_key.c_str()), -1);
    EXPECT_EQ(entries(), std::vector<std::string>{"services: Buffer too small 256 and needing 263"});
    EXPECT_TRUE(field_is_dirty(&set->sw[SERVICE_POP3].f));
    EXPECT_EQ(services_save(set, wire.conn, "services"), 0);
    services_destroy(set);
    EXPECT_EQ(wire.finish(), "");
}

} // namespace

TEST_F(ServicesTest, SetLentByARecordCannotBeDestroyedByTheCaller) {
    // A record's getter lends its set; destroying it from a script would
    // leave the record's setting pointing at freed memory.
    field f{};
    ASSERT_EQ(field_init_services(&f, "services"), 0);
    f.value.services = init_services_value("(pop3 imap)");
    services *lent = services_lend(f.value.services);
    errors_clear();
    services_destroy(lent);
    ASSERT_EQ(errors_count(), 1);
    EXPECT_STREQ(errors_first()->message, "Invalid argument: services");
    EXPECT_EQ(services_pop3_is_enable(lent), 1); // still the record's, still usable
    // Lending blocks services_destroy but not the owner's own release, which also nulls the
    // field's pointer. lent must not be used after this line.
    field_destroy_services(&f);                  // the owner frees it
    EXPECT_EQ(f.value.services, nullptr);
}
