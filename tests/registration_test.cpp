// The domain registration record: the five roads that load it, the exact
// commands of a save (values, queued location commands, groupware switch,
// leave command), the record after a creation was committed, and the
// message storage locations with their queued commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/model_domain.h"
#include "fake/model_registration.h"
#include "model_session_support.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"
#include "tavrix/registration.h"

using support::Session;

namespace {

struct Reg {
    domain_registration *r = nullptr;
    ~Reg() { domain_registration_destroy(r); }
};

std::vector<std::string> locations(domain_registration *r) {
    std::vector<std::string> out;
    string_list_header *h = domain_registration_message_locations_get(r);
    string_list *first = string_list_iterator_begin(h);
    for (string_list *n = first; string_list_has_value(n);) {
        out.push_back(string_list_get_value(n));
        n = string_list_get_next(n);
        if (string_list_easy_call(n, first))
            break;
    }
    return out;
}

// A model that knows example.com and its registration.
struct Served : support::ModelSession {
    explicit Served(const char *version = "7.4.1 build 1234")
        : ModelSession(version, {fake::install_domain, fake::install_registration}) {}
};

} // namespace

// A creation: the block is read, a location is added, the save sends every
// value (the locations without "file://", the password as it is) and the
// queued ADD, and commits.  The second save edits the created domain and
// sends no location command again.
TEST(Registration, CreationThenASecondSave) {
    Served f;
    ASSERT_TRUE(f.s);
    size_t at = f.mark();
    Reg reg{session_create_domain(f.s.get(), "new.example", "/var/d/new", "file://pw")};
    ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "CREATE DOMAIN NAME 'new.example' DOMAINLOCATION '/var/d/new' POSTMASTERPASSWD 'file://pw'\r\n"
                           "SHOW\r\n");
    EXPECT_EQ(domain_registration_type_get(reg.r), 2);
    EXPECT_STREQ(domain_registration_name_get(reg.r), "new.example");
    EXPECT_STREQ(domain_registration_postmaster_passwd_get(reg.r), "file://pw");
    EXPECT_EQ(domain_registration_groupware_support_get(reg.r), 0);
    EXPECT_EQ(domain_registration_location_set(reg.r, "file:///var/d/new2"), 0);
    EXPECT_EQ(domain_registration_groupware_support_set(reg.r, 7), 0);
    EXPECT_EQ(domain_registration_message_location_add(reg.r, "/m/one"), 0);

    at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "SET name 'new.example'\r\n"
                           "SET postmasterpasswd 'file://pw'\r\n"
                           "SET domainLocation '/var/d/new2'\r\n"
                           "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n"
                           "ADD MessagesLocation '/m/one'\r\n"
                           "SET groupwareSupport yes\r\n"
                           "COMMIT\r\n");
    EXPECT_TRUE(f.model.has_domain("new.example"));
    EXPECT_EQ(f.model.context("registration:new.example/locations").items.size(), 1u);

    at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "EDIT DOMAIN NAME 'new.example'\r\n"
                           "SET name 'new.example'\r\n"
                           "SET postmasterpasswd 'file://pw'\r\n"
                           "SET domainLocation '/var/d/new2'\r\n"
                           "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n"
                           "SET groupwareSupport yes\r\n"
                           "COMMIT\r\n");
    EXPECT_EQ(locations(reg.r), std::vector<std::string>{"/m/one"});
    EXPECT_TRUE(f.model.stack().empty());
}

// A creation whose COMMIT the server refused once: the location command it
// accepted acted at once and left the queue, the CLI stays in the creation
// context, and the retry sends the SETs again without the location and
// commits the domain with it.
TEST(Registration, CreationCompletedAfterARefusedCommit) {
    Served f;
    ASSERT_TRUE(f.s);
    Reg reg{session_create_domain(f.s.get(), "new.example", "/var/d/new", "pw")};
    ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
    ASSERT_EQ(domain_registration_message_location_add(reg.r, "/m/one"), 0);
    const std::string sets = "SET name 'new.example'\r\n"
                             "SET postmasterpasswd 'pw'\r\n"
                             "SET domainLocation '/var/d/new'\r\n"
                             "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n";
    f.model.refuse("COMMIT", "Storage busy", 1);
    size_t at = f.mark();
    EXPECT_EQ(domain_registration_save(reg.r, f.s.get()), -1);
    EXPECT_EQ(f.since(at), sets + "ADD MessagesLocation '/m/one'\r\nSET groupwareSupport no\r\nCOMMIT\r\n");
    EXPECT_FALSE(f.model.has_domain("new.example"));
    ASSERT_EQ(f.model.stack().size(), 1u);
    EXPECT_EQ(f.model.stack().back().rfind("CREATE DOMAIN NAME 'new.example'", 0), 0u);

    at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), sets + "SET groupwareSupport no\r\nCOMMIT\r\n");
    EXPECT_TRUE(f.model.has_domain("new.example"));
    EXPECT_EQ(f.model.context("registration:new.example/locations").items.size(), 1u);
    EXPECT_TRUE(f.model.stack().empty());
    EXPECT_EQ(locations(reg.r), std::vector<std::string>{"/m/one"});
    // Created: the next save edits the domain.
    at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0);
    EXPECT_EQ(f.since(at).rfind("EDIT DOMAIN NAME 'new.example'\r\n" + sets, 0), 0u);
}

// A creation the CLI left without its commit is gone on the server, with the
// location commands it took: the next save enters it again and sends the
// whole sequence, the locations included.  The creation is left by another
// command's BACK after a refused COMMIT, or by the save itself after a
// refused location command.
TEST(Registration, CreationLeftWithoutItsCommitIsSentWhole) {
    const std::string create = "CREATE DOMAIN NAME 'new.example' DOMAINLOCATION '/var/d/new' POSTMASTERPASSWD 'pw'\r\n";
    const std::string sets = "SET name 'new.example'\r\n"
                             "SET postmasterpasswd 'pw'\r\n"
                             "SET domainLocation '/var/d/new'\r\n"
                             "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n";
    const std::string both = "ADD MessagesLocation '/m/one'\r\nADD MessagesLocation '/m/two'\r\n";
    struct Case {
        const char *name;
        const char *refused; // the command the first save sees refused, once
        std::string first;   // the bytes of the first save
        std::string error;   // its error entry
        bool other_leaves;   // another command leaves the creation after it
        std::string left;    // the bytes of that command
    };
    const Case cases[] = {
        {"a refused COMMIT, then another command's BACK", "COMMIT", sets + both + "SET groupwareSupport no\r\nCOMMIT\r\n",
         "CLI command error: Storage busy\r\n<create-domain#>", true, "BACK\r\nDISABLE DOMAIN NAME 'example.com'\r\n"},
        {"a refused location: the save's own BACK", "ADD MessagesLocation '/m/two'", sets + both + "BACK\r\n",
         "CLI command error: Storage busy\r\n<create-domain#>", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Served f;
        ASSERT_TRUE(f.s);
        Reg reg{session_create_domain(f.s.get(), "new.example", "/var/d/new", "pw")};
        ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
        ASSERT_EQ(domain_registration_message_location_add(reg.r, "/m/one"), 0);
        ASSERT_EQ(domain_registration_message_location_add(reg.r, "/m/two"), 0);

        f.model.refuse(c.refused, "Storage busy", 1);
        errors_clear();
        size_t at = f.mark();
        EXPECT_EQ(domain_registration_save(reg.r, f.s.get()), -1);
        EXPECT_EQ(f.since(at), c.first);
        EXPECT_EQ(support::error_messages(), std::vector<std::string>{c.error});
        if (c.other_leaves) {
            errors_clear();
            at = f.mark();
            EXPECT_EQ(session_disable_domain(f.s.get(), "example.com"), 0);
            EXPECT_EQ(f.since(at), c.left);
            EXPECT_TRUE(support::error_messages().empty());
        }
        // The server dropped the creation with its locations.
        EXPECT_TRUE(f.model.stack().empty());
        EXPECT_FALSE(f.model.has_domain("new.example"));
        EXPECT_FALSE(f.model.has_context("registration:new.example/locations"));

        errors_clear();
        at = f.mark();
        ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(f.since(at), create + sets + both + "SET groupwareSupport no\r\nCOMMIT\r\n");
        EXPECT_TRUE(support::error_messages().empty());
        EXPECT_TRUE(f.model.has_domain("new.example"));
        const auto &stored = f.model.context("registration:new.example/locations").items;
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].key, "/m/one");
        EXPECT_EQ(stored[1].key, "/m/two");
        // Committed with them: nothing of the queue goes again.
        at = f.mark();
        ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0);
        EXPECT_EQ(f.since(at), "EDIT DOMAIN NAME 'new.example'\r\n" + sets + "SET groupwareSupport no\r\nCOMMIT\r\n");
    }
}

// The subdomain road sends prefix and parent domain, never a name; a
// version 5 server gets no groupware switch and refuses its setter.
TEST(Registration, SubdomainOnAVersionFiveServer) {
    Served f("5.2.0 build 1");
    ASSERT_TRUE(f.s);
    Reg reg{session_create_subdomain(f.s.get(), "sub", "example.com", "pw")};
    ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(domain_registration_prefix_get(reg.r), "sub");
    EXPECT_STREQ(domain_registration_parent_domain_get(reg.r), "example.com");
    EXPECT_EQ(domain_registration_groupware_support_get(reg.r), -1);
    EXPECT_EQ(domain_registration_groupware_support_set(reg.r, 1), -1);
    size_t at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0);
    EXPECT_EQ(f.since(at), "SET prefix 'sub'\r\n"
                           "SET parentDomain 'example.com'\r\n"
                           "SET postmasterpasswd 'pw'\r\n"
                           "SET domainLocation '/var/quorel/domains/sub.example.com'\r\n"
                           "SET domainObjectsLocation '/var/quorel/objects/sub.example.com'\r\n"
                           "COMMIT\r\n");
    EXPECT_TRUE(f.model.has_domain("sub.example.com"));
    at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0);
    EXPECT_EQ(f.since(at).rfind("EDIT DOMAIN NAME 'sub.example.com'\r\nSET prefix 'sub'\r\n", 0), 0u);
}

// The registry information of a loaded domain: dates, no name.
TEST(Registration, RegistryInformationThroughADomain) {
    Served f;
    ASSERT_TRUE(f.s);
    domain *d = session_update_domain(f.s.get(), "example.com");
    ASSERT_NE(d, nullptr);
    size_t at = f.mark();
    Reg reg{domain_registration_get(d, f.s.get())};
    ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(f.since(at), "SHOW REGISTRYINFORMATION\r\n");
    EXPECT_EQ(domain_registration_type_get(reg.r), 3);
    EXPECT_STREQ(domain_registration_creation_date_get(reg.r), "2024-01-15 09:30:00");
    EXPECT_STREQ(domain_registration_access_date_get(reg.r), "2024-03-02 08:00:00");
    errors_clear();
    EXPECT_EQ(domain_registration_name_get(reg.r), nullptr);
    EXPECT_TRUE(support::errors_mention("reg"));
    domain_destroy(d);
}

// Scripted replies: which kind the last telling key gives, what the
// locations list holds, and which replies fail the load.
TEST(Registration, LoadReadsTheBlock) {
    struct Case {
        const char *name;
        std::string reply;
        int kind; // -1: the load fails
        std::vector<std::string> locations;
        const char *error; // text an entry must mention, or ""
    };
    const std::string ok = fake::ok("<edit-domain#> ");
    const std::vector<Case> cases = {
        {"dates then name", "domain editing parameters:\r\nCreation Date = 2020\r\nname = a.example\r\n" + ok, 2, {}, ""},
        {"name then dates", "The registry information:\r\nname = a.example\r\nAccess Date = 2021\r\n" + ok, 3, {}, ""},
        {"locations kept as lines",
         "domain registration parameters:\r\nname = a\r\nmessage storage locations:\r\n /m1 x\r\n/m-2.b\r\n" + ok, 2,
         {" /m1 x", "/m-2.b"}, ""},
        {"a bare status", ok, -1, {}, "+"},
        {"a digit in the block", "domain editing parameters:\r\n9 = x\r\n" + ok, -1, {}, "9"},
        {"refused", fake::err("Not here", "<#> "), -1, {}, "Not here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake::Server server;
        server.play(fake::Script().login().expect("EDIT DOMAIN NAME 'a'\r\n").send(fake::ok("<edit-domain#> "))
                        .expect("SHOW\r\n").send(c.reply));
        Session s = support::open(server);
        ASSERT_TRUE(s);
        errors_clear();
        Reg reg{session_edit_domain_by_name(s.get(), "a")};
        if (c.kind < 0) {
            EXPECT_EQ(reg.r, nullptr);
            EXPECT_TRUE(support::errors_mention(c.error)) << ::testing::PrintToString(support::error_messages());
            continue;
        }
        ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(domain_registration_type_get(reg.r), c.kind);
        EXPECT_EQ(locations(reg.r), c.locations);
    }
}

// Location changes: the first addition replaces the server's list without
// a REMOVE; a removal needs an addition first; a path that could change its
// command, or whose command does not fit, is refused and changes nothing.
TEST(Registration, LocationChangesAreQueuedAsTheyAreMade) {
    Served f;
    ASSERT_TRUE(f.s);
    f.model.context("registration:example.com/locations").items = {{"/s1", "", false}, {"/s2", "", false}};
    Reg reg{session_edit_domain_by_name(f.s.get(), "example.com")};
    ASSERT_NE(reg.r, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(locations(reg.r), (std::vector<std::string>{"/s1", "/s2"}));
    EXPECT_EQ(domain_registration_message_location_remove(reg.r, "/s1"), -1);

    const std::string long_path(240, 'p');
    const std::string long_removal(229, 'r'); // its ADD would fit, its REMOVE not
    struct Step {
        const char *path;
        bool add;
        int result;
        const char *error;
    };
    const std::vector<Step> steps = {
        {"/n1", true, 0, ""},        {"/n2", true, 0, ""},           {"/n1", false, 0, ""},
        {"/none", false, -1, ""},    {"/q'x", true, -1, "path"},     {"/r\r\nDELETE", false, -1, "path"},
        {long_path.c_str(), true, -1, "Buffer too small"},
        {long_removal.c_str(), true, -1, "Buffer too small 256 and needing 257"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.path);
        errors_clear();
        int rc = st.add ? domain_registration_message_location_add(reg.r, st.path)
                        : domain_registration_message_location_remove(reg.r, st.path);
        EXPECT_EQ(rc, st.result);
        if (*st.error) {
            EXPECT_TRUE(support::errors_mention(st.error)) << ::testing::PrintToString(support::error_messages());
        }
    }
    EXPECT_EQ(locations(reg.r), std::vector<std::string>{"/n2"});
    size_t at = f.mark();
    ASSERT_EQ(domain_registration_save(reg.r, f.s.get()), 0) << ::testing::PrintToString(support::error_messages());
    const std::string sent = f.since(at);
    EXPECT_NE(sent.find("SET domainObjectsLocation '/var/quorel/objects/example.com'\r\n"
                        "ADD MessagesLocation '/n1'\r\nADD MessagesLocation '/n2'\r\nREMOVE MessagesLocation '/n1'\r\n"
                        "SET groupwareSupport no\r\nCOMMIT\r\n"),
              std::string::npos)
        << sent;
    std::vector<std::string> stored;
    for (const auto &i : f.model.context("registration:example.com/locations").items)
        stored.push_back(i.key);
    EXPECT_EQ(stored, (std::vector<std::string>{"/s1", "/s2", "/n2"}));
}

// A save that cannot send a value: a missing location fails after BACK
// without an entry; a value that would close its quotes is refused before
// anything is sent, naming the value and never showing it.
TEST(Registration, SaveFailures) {
    Served f;
    ASSERT_TRUE(f.s);
    Reg reg{session_edit_domain_by_name(f.s.get(), "example.com")};
    ASSERT_NE(reg.r, nullptr);
    EXPECT_EQ(domain_registration_objects_location_set(reg.r, nullptr), 0);
    errors_clear();
    size_t at = f.mark();
    EXPECT_EQ(domain_registration_save(reg.r, f.s.get()), -1);
    // An empty row holds no value: the empty password is not sent.
    EXPECT_EQ(f.since(at), "SET name 'example.com'\r\n"
                           "SET domainLocation '/var/quorel/domains/example.com'\r\nBACK\r\n");
    EXPECT_TRUE(support::error_messages().empty()) << ::testing::PrintToString(support::error_messages());

    // Refused by the setter, named by the setting, never shown.
    errors_clear();
    EXPECT_EQ(domain_registration_postmaster_passwd_set(reg.r, "se'cret"), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: postmaster_passwd"});
    EXPECT_EQ(domain_registration_objects_location_set(reg.r, "/o"), 0);
    EXPECT_EQ(domain_registration_name_set(reg.r, "x.example"), 0);
    errors_clear();
    EXPECT_EQ(domain_registration_save(nullptr, f.s.get()), -1);
    EXPECT_TRUE(support::errors_mention("reg"));
    EXPECT_EQ(domain_registration_groupware_support_get(nullptr), -1);
    EXPECT_EQ(domain_registration_message_locations_get(nullptr), nullptr);
    EXPECT_EQ(session_create_domain(f.s.get(), "n", nullptr, "pw"), nullptr);
    EXPECT_TRUE(support::errors_mention("path"));
}
