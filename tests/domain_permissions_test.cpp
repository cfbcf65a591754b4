// A domain's permissions against the stateful model: the listing read into
// one set per administrator user and group, saves of those sets in the
// domain's permissions context, and the sets it refuses, with the exact
// bytes each operation sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_aacl.h"
#include "fake/model_domain.h"
#include "fake/model_domain_permissions.h"
#include "session_support.h"
#include "tavrix/aacl.h"
#include "tavrix/admin_user.h"
#include "tavrix/domain.h"
#include "tavrix/domain_permissions.h"
#include "tavrix/error.h"
#include "tavrix/permissions.h"

namespace {

using Names = std::vector<std::string>;

// Text looked for when a set and a record are both given but the set is not one of the record's.
// The trailing blank is part of the text.
const std::string kForeign =
    "Error: The permissions object must be obtained with the call domain_permissions_get() ";

// "name: granted... / denied..." of every set an iterator family walks.
template <typename It>
Names sets(It *it, int (*has)(It *), permissions *(*value)(It *), int (*next)(It *), int (*destroy)(It *),
           const char *(*name)(permissions *)) {
    // The marks in a line follow this order, whatever order the server listed them in. A
    // permission whose name is missing here would not show in the result, so a test that uses
    // another one must add it.
    const Names known = {"createAccounts", "removeAccounts", "manageSharing", "changeAccountsPassword",
                         "manageGroups"};
    Names out;
    for (; has(it); next(it)) {
        permissions *set = value(it);
        std::string line = std::string(name(set)) + ":";
        // Grants and denials are gathered in two passes, so the pluses come before the minuses:
        // joe gives "joe: +createAccounts -manageSharing".
        for (const std::string &k : known)
            if (permission_is_granted(set, k.c_str()) == 1)
                line += " +" + k;
        for (const std::string &k : known)
            if (permission_is_denied(set, k.c_str()) == 1)
                line += " -" + k;
        // A set with none of the known marks still gives its line, "name:", so an unexpected empty
        // set makes the comparison fail.
        out.push_back(line);
    }
    destroy(it);
    return out;
}
// Pastes the family's prefix onto the five iterator calls, so one walker serves both the user and
// the group iterators.
#define SETS(prefix, record, name)                                                                               \
    sets(prefix##_iterator_begin(record), prefix##_iterator_has_value, prefix##_iterator_value,                 \
         prefix##_iterator_next, prefix##_iterator_destroy, name)

// Needs a record that holds at least one user's set, as it takes the value without asking
// has_value. The set belongs to the record and stays usable after the iterator is destroyed.
permissions *first_user_set(domain_permissions *record) {
    auto *it = admin_users_domain_permissions_iterator_begin(record);
    permissions *set = admin_users_domain_permissions_iterator_value(it);
    admin_users_domain_permissions_iterator_destroy(it);
    return set;
}

class DomainPermissions : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the session goes before the server it talks to, and
    // the server before the model it points at.
    fake::Model model;
    fake::Server fs;
    support::Session s;
    std::string raw; // a listing the test writes itself, when not empty
    domain *d = nullptr;
    // Every record that get() returned, so that TearDown can free them even when a test stops at a
    // failed assertion.
    std::vector<domain_permissions *> records;

    void SetUp() override {
        model.add_domain("example.com");
        model.add_domain("other.org");
        // The handler reads raw when the command arrives, so a test may set it after SetUp. While
        // raw is empty it returns an empty reply, and the listing then comes from the model's
        // permissions.
        model.on(R"(LIST\s+PERMISSIONS)", [this](fake::Request &r) { return raw.empty() ? raw : raw + r.ok(); });
        fake::install_domain(model);
        fake::install_aacl(model);
        fake::install_domain_permissions(model);
        fake::aacl_add(model, "group", "ops", "Operators");
        fake::aacl_permission(model, "group", "ops", "example.com", "manageGroups", "allow");
        // Gives other.org a user's set of its own, which first_user_set needs when a test takes a
        // set from the wrong domain.
        fake::aacl_permission(model, "user", "joe", "other.org", "removeAccounts", "allow");
        fs.set_model(&model);
    }
    // Starts a new session and loads example.com through it. The earlier d is overwritten without
    // being freed, so a test that calls this again destroys d first. A failed assertion here
    // returns from this helper only.
    void open() {
        s = support::open(fs, 1000);
        ASSERT_TRUE(s);
        d = session_update_domain(s.get(), "example.com");
        ASSERT_NE(d, nullptr);
    }
    domain_permissions *get(domain *of) {
        domain_permissions *r = domain_permissions_get(of, s.get());
        // A null is not kept: domain_permissions_destroy answers -1 for it, which would fail the
        // check in TearDown.
        if (r)
            records.push_back(r);
        return r;
    }
    // Reading also clears the log, so each call gives just the commands received since the call
    // before it.
    std::string sent() {
        std::string r = model.received();
        model.clear_log();
        return r;
    }
    void TearDown() override {
        for (domain_permissions *r : records)
            EXPECT_EQ(domain_permissions_destroy(r), 0);
        domain_destroy(d);
    }
};

TEST_F(DomainPermissions, ListingReadChangedAndSaved) {
    open();
    // Drops the commands of the login and the domain's load, so that the next check sees the
    // listing alone.
    sent();
    domain_permissions *dp = get(d);
    ASSERT_NE(dp, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(sent(), "CONFIG PERMISSIONS\r\nLIST PERMISSIONS\r\n");
    // joe and helpdesk are not added by SetUp: they come with the fake's installed data. ops is
    // the group SetUp added.
    EXPECT_EQ(SETS(admin_users_domain_permissions, dp, permissions_admin_user_name_get),
              (Names{"joe: +createAccounts -manageSharing"}));
    EXPECT_EQ(SETS(admin_groups_domain_permissions, dp, permissions_group_user_name_get),
              (Names{"helpdesk: +changeAccountsPassword", "ops: +manageGroups"}));

    // A user's set: one line per change kind, in the permissions context,
    // which stays open.
    permissions *joe = first_user_set(dp);
    // Both changes stay in the set until the save. The revoke is made first, yet GRANT is sent
    // first: the kind of change decides the order of the lines, not the order of the calls.
    EXPECT_EQ(revoke_permission(joe, "createAccounts"), 0);
    EXPECT_EQ(grant_permission(joe, "removeAccounts"), 0);
    EXPECT_EQ(domain_permissions_save(joe, dp, s.get()), 0);
    EXPECT_EQ(sent(), "GRANT permission (removeAccounts ) to admin-user name joe\r\n"
                      "REVOKE permission (createAccounts ) to admin-user name joe\r\n");
    EXPECT_EQ(model.context("aacl:user:joe/domain:example.com").get("removeAccounts"), "allow");
    // A revoked permission is removed from the model, which differs from a denied one, stored as
    // "deny" further down.
    EXPECT_FALSE(model.context("aacl:user:joe/domain:example.com").has("createAccounts"));

    // A group's set; a refused line keeps its marks for the next save.
    auto *it = admin_groups_domain_permissions_iterator_begin(dp);
    // One step past helpdesk to reach ops, the second group in the listing checked above.
    admin_groups_domain_permissions_iterator_next(it);
    permissions *ops = admin_groups_domain_permissions_iterator_value(it);
    admin_groups_domain_permissions_iterator_destroy(it);
    EXPECT_EQ(deny_permission(ops, "manageSharing"), 0);
    // Only one refusal is set up: the first save meets it and the second goes through, so the same
    // DENY line is sent twice.
    model.refuse("DENY permission", "Busy", 1);
    EXPECT_EQ(domain_permissions_save(ops, dp, s.get()), -1);
    EXPECT_STREQ(session_lastErr(s.get()), "Busy");
    EXPECT_EQ(domain_permissions_save(ops, dp, s.get()), 0);
    EXPECT_EQ(sent(), "DENY permission (manageSharing ) to admin-group name ops\r\n"
                      "DENY permission (manageSharing ) to admin-group name ops\r\n");
    EXPECT_EQ(model.context("aacl:group:ops/domain:example.com").get("manageSharing"), "deny");

    // The sets are the record's.
    EXPECT_EQ(permissions_destroy(joe), -1);
    EXPECT_EQ(domain_permissions_destroy(nullptr), -1);
}

TEST_F(DomainPermissions, SetsNotHeldByTheRecordAreRefused) {
    open();
    // joe has rights on both domains, so a set for the same user name exists in each record and
    // the name alone cannot tell them apart.
    domain *other = session_update_domain(s.get(), "other.org");
    ASSERT_NE(other, nullptr);
    domain_permissions *here = get(d);
    domain_permissions *there = get(other);
    ASSERT_TRUE(here && there);
    aacl *a = session_aacl_get(s.get());
    ASSERT_NE(a, nullptr);
    admin_user *joe = aacl_admin_user_get(a, s.get(), "joe");
    ASSERT_NE(joe, nullptr);
    // The effective set and the two created ones are the test's to free. The sets taken from a
    // record or from the administrator stay with their owner.
    permissions *effective = admin_user_get_effective_permissions_on_domain(joe, s.get(), "example.com");
    permissions *fresh = permissions_create(0);
    permissions *server = permissions_create(1);
    ASSERT_TRUE(effective && fresh && server);
    sent();

    struct Case {
        const char *what;
        permissions *set;
        domain_permissions *record;
        // True where the refusal must carry the kForeign text. A missing set or record is refused
        // too, but without that text.
        bool entry;
    } cases[] = {
        {"another domain's set: rights on the wrong domain", first_user_set(there), here, true},
        {"an administrator's own set", admin_user_get_domain_permissions(joe, "example.com"), here, true},
        {"an effective set, which names nobody", effective, here, true},
        {"a new set", fresh, here, true},
        {"a server-level set", server, here, true},
        {"no set", nullptr, here, false},
        {"no record", first_user_set(here), nullptr, false},
    };
    for (const Case &c : cases) {
        // Puts a change into the set, so that a save which let it through would have a line to
        // send and the check for silence below would notice.
        if (c.set)
            grant_permission(c.set, "manageGroups");
        errors_clear();
        EXPECT_EQ(domain_permissions_save(c.set, c.record, s.get()), -1) << c.what;
        EXPECT_EQ(support::errors_mention(kForeign), c.entry) << c.what;
    }
    EXPECT_EQ(domain_permissions_save(first_user_set(here), here, nullptr), -1);
    // Covers the seven cases and the call without a session: the refusal comes before anything is
    // sent.
    EXPECT_EQ(sent(), "");

    permissions_destroy(effective);
    permissions_destroy(fresh);
    permissions_destroy(server);
    admin_user_destroy(joe);
    aacl_destroy(a);
    domain_destroy(other);
}

TEST_F(DomainPermissions, ListedNamesAndFailedLoads) {
    // Names come unescaped; one that is not one word is kept but never
    // sent, since it would change the line.
    fake::aacl_add(model, "user", "a\"b\\c");
    // The literal stands for the name a"b\c, so it holds both a quote and a backslash, which the
    // listing has to escape.
    fake::aacl_permission(model, "user", "a\"b\\c", "example.com", "createAccounts", "allow");
    fake::aacl_add(model, "user", "two words");
    fake::aacl_permission(model, "user", "two words", "example.com", "manageSharing", "deny");
    open();
    domain_permissions *dp = get(d);
    ASSERT_NE(dp, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_EQ(SETS(admin_users_domain_permissions, dp, permissions_admin_user_name_get),
              (Names{"joe: +createAccounts -manageSharing", "a\"b\\c: +createAccounts", "two words: -manageSharing"}));
    auto *it = admin_users_domain_permissions_iterator_begin(dp);
    // Two steps from joe, past the name with the quote, to the third user's set.
    admin_users_domain_permissions_iterator_next(it);
    admin_users_domain_permissions_iterator_next(it);
    permissions *two = admin_users_domain_permissions_iterator_value(it);
    admin_users_domain_permissions_iterator_destroy(it);
    sent();
    errors_clear();
    // The change itself is accepted; the name is checked when the set is saved.
    EXPECT_EQ(grant_permission(two, "createAccounts"), 0);
    EXPECT_EQ(domain_permissions_save(two, dp, s.get()), -1);
    EXPECT_TRUE(support::errors_mention("Invalid argument: name"));
    EXPECT_EQ(sent(), "");

    // A block that the reply ends before its Deny line keeps its Allow line.
    raw = "Admin-group \"ops\":\r\n  Allow (createAccounts )\r\n";
    // The handler adds the closing ok line to raw, so this reply is complete and readable, and the
    // same session can go on.
    domain_permissions *cut = get(d);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(SETS(admin_groups_domain_permissions, cut, permissions_group_user_name_get),
              (Names{"ops: +createAccounts"}));

    struct Case {
        const char *what;
        std::string listing;
        const char *refusal;
        const char *entry;
    } cases[] = {
        {"an Allow line outside a block", "  Allow (createAccounts )\r\n", nullptr, "CLI command error: A"},
        {"a colon after Allow", "Admin-user \"joe\":\r\n  Allow: (createAccounts )\r\n  Deny ()\r\n", nullptr,
         "CLI command error: A"},
        {"a refused listing", "", "Permission denied", "CLI command error: : Permission denied"},
    };
    for (const Case &c : cases) {
        // A reply that cannot be read leaves the connection out of step:
        // each case has a session of its own.
        domain_destroy(d);
        open();
        sent();
        raw = c.listing;
        // Refuses one LIST PERMISSIONS, which is the one this case sends. Its listing is empty, so
        // raw plays no part.
        if (c.refusal)
            model.refuse("LIST PERMISSIONS", c.refusal, 1);
        errors_clear();
        EXPECT_EQ(get(d), nullptr) << c.what;
        if (c.entry) {
            EXPECT_TRUE(support::errors_mention(c.entry)) << c.what << ::testing::PrintToString(support::error_messages());
        }
        // Both commands go out in every case, so the failure lies in the listing and not in
        // entering the context.
        EXPECT_EQ(sent(), "CONFIG PERMISSIONS\r\nLIST PERMISSIONS\r\n") << c.what;
    }
    raw.clear();

    // A version 4 server: nothing sent, no entry.
    model.version = "4.5.2 build 99";
    s = support::open(fs, 1000);
    ASSERT_TRUE(s);
    sent();
    errors_clear();
    EXPECT_EQ(get(d), nullptr);
    EXPECT_EQ(sent(), "");
    // Null without an entry sets the unsupported version apart from the failed loads above.
    EXPECT_EQ(errors_first(), nullptr);
}

} // namespace
