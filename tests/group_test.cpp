// Groups against scripted conversations and the fake server's model: the
// version gate, the load, the two-phase save (settings and commit, then the
// member changes under the current name) with a failure in each phase, a
// rename in the ADD context, and the LDAP reset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain_object_support.h"
#include "protocol/list_impl.h"
#include "tavrix/group.h"

using support::Session;

namespace {

// Replies in the scripts end in one of these two prompts: the group one while the CLI stays inside
// the group, the domain one once COMMIT or BACK has left it. A script step with the wrong prompt
// would describe a different context from the one the next command needs.
const std::string kPrompt = "<group#> ";
const std::string kDomainPrompt = "<domain#> ";
const std::string kEnter = "UPDATE GROUP NAME staff\r\n";
const std::string kAdd = "ADD GROUP NAME team\r\n";

std::string show(const std::string &lines) { return support::show("group", lines, kPrompt); }

// The reply mixes letter case and quoting on purpose: ENABLE = YES and Yes must both load as 1. It
// has no receiveEmailFrom line, so that string loads as null and a save of this group sends five
// settings, not six.
const std::string kShow = show("name = \"staff\"\r\nENABLE = YES\r\npublishContactInfo = no\r\n"
                               "distributeEmailTo = \"members\"\r\nmembersSendMailAsGroup = Yes\r\n");
const std::string kAddresses = "The list of addresses for this group:\r\na@example.com\r\nb@example.com\r\n" +
                               fake::ok(kPrompt);

// The defaults describe an existing group entered with UPDATE. The ADD test passes its own enter
// command and show reply, and false for the addresses, which hands on an empty list reply.
fake::Script load_script(const std::string &enter = kEnter, const std::string &show_reply = kShow,
                         bool addresses = true) {
    return objects::load_script(kPrompt, enter, show_reply, {{"LIST addresses\r\n", addresses ? kAddresses : ""}});
}

// The five settings of every save of the loaded group, each accepted.
fake::Script &settings(fake::Script &s, const std::string &name = "staff") {
    // The order is part of the expectation, and so is the spelling: YES and Yes from the load go
    // back out as yes. The steps are appended to the caller's script, and the same script is
    // returned so that more steps can be chained on.
    return s.expect("SET name " + name + "\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("SET publishContactInfo no\r\n").send(fake::ok(kPrompt))
        .expect("SET distributeEmailTo members\r\n").send(fake::ok(kPrompt))
        .expect("SET membersSendMailAsGroup yes\r\n").send(fake::ok(kPrompt));
}

using objects::Conversation;
using Group = objects::Owned<group, int, group_destroy>;

group *load(session *s, const std::string &enter = kEnter) { return objects::load(group_load, s, enter); }

std::vector<std::string> queued(group *g) {
    return objects::walk<group, group_command_iterator, pending_command>(
        g, group_command_iterator_begin, group_command_iterator_has_value, group_command_iterator_value,
        group_command_iterator_next, group_command_iterator_destroy, [](pending_command *c) {
            return (c->kind == 1 ? "+" : "-") + std::string(group_address_name_get(static_cast<group_address *>(c->item)));
        });
}

} // namespace

TEST(Group, LoadReadsSwitchesStringsAndMembers) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    Group r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr) << ::testing::PrintToString(support::error_messages());
    EXPECT_STREQ(group_name_get(r.p), "staff");
    EXPECT_EQ(group_enabled_get(r.p), 1);
    EXPECT_EQ(group_publish_contact_info_get(r.p), 0);
    EXPECT_EQ(group_members_send_email_as_group_get(r.p), 1);
    EXPECT_STREQ(group_distribute_email_to_get(r.p), "members");
    // A string the server did not list stays null rather than becoming an empty string.
    EXPECT_EQ(group_receive_email_from_get(r.p), nullptr);
    EXPECT_NE(group_group_address_get_by_name(r.p, "B@EXAMPLE.COM"), nullptr);
    EXPECT_EQ(c.server.failure(), "");
}

// The first save starts in the context that the load left open, so no UPDATE precedes its
// settings. Its first COMMIT makes the rename take effect and returns to the domain, hence the
// members are sent after entering crew, not staff.
TEST(Group, TwoPhaseSaveSendsEverySettingThenTheMembersUnderTheNewName) {
    fake::Script script = load_script();
    settings(script, "crew")
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE GROUP NAME crew\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS c@example.com\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE ADDRESS a@example.com\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    // Nothing changed: still every setting, and the second visit.
    settings(script.expect("UPDATE GROUP NAME crew\r\n").send(fake::ok(kPrompt)), "crew")
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE GROUP NAME crew\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Group r{load(c.s.get())};
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(group_name_set(r.p, "crew"), 0);
    EXPECT_EQ(group_address_add(r.p, "c@example.com"), 0);
    EXPECT_EQ(group_address_remove_by_name(r.p, "a@example.com"), 0);
    EXPECT_EQ(group_save(r.p, c.s.get()), 0);
    // Both accepted changes have left the queue, which is why the next save's second visit holds
    // only UPDATE and COMMIT.
    EXPECT_EQ(queued(r.p), std::vector<std::string>{});
    EXPECT_EQ(group_save(r.p, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// Each case fails one save, checks what is still queued, then saves again and expects exactly the
// kept changes to be sent. An accepted change must not be sent twice, nor a refused or unsent one
// lost.
TEST(Group, FailureInEitherPhaseKeepsWhatTheServerDidNotAccept) {
    using Step = std::function<void(fake::Script &)>;
    struct Case {
        const char *name;
        Step first;                    // the failing save, after the load
        std::vector<std::string> kept; // the queue after it
    } cases[] = {
        {"a refused setting: BACK, no member change sent",
         [](fake::Script &s) {
             // The name is accepted before enable is refused, yet the retry sends the name again:
             // settings are not tracked one by one as member changes are.
             s.expect("SET name staff\r\n").send(fake::ok(kPrompt))
                 .expect("SET enable yes\r\n").send(fake::err("Locked", kPrompt))
                 .expect("BACK\r\n").send(fake::ok(kDomainPrompt));
         },
         {"+c@example.com", "+d@example.com"}},
        {"a refused commit: BACK, no member change sent",
         [](fake::Script &s) {
             settings(s).expect("COMMIT\r\n").send(fake::err("Not now", kPrompt))
                 .expect("BACK\r\n").send(fake::ok(kDomainPrompt));
         },
         {"+c@example.com", "+d@example.com"}},
        {"a refused member: the accepted one leaves the queue, the CLI stays",
         [](fake::Script &s) {
             settings(s).expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
                 .expect(kEnter).send(fake::ok(kPrompt))
                 .expect("ADD ADDRESS c@example.com\r\n").send(fake::ok(kPrompt))
                 .expect("ADD ADDRESS d@example.com\r\n").send(fake::err("Unknown user", kPrompt))
                 .expect("BACK\r\n").send(fake::ok(kDomainPrompt));
         },
         {"+d@example.com"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fake::Script script = load_script();
        k.first(script);
        // Every case has one BACK before this point, so the retry starts from the domain and has
        // to enter the group again, then repeats all the settings whichever phase failed.
        settings(script.expect(kEnter).send(fake::ok(kPrompt)))
            .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
            .expect(kEnter).send(fake::ok(kPrompt));
        for (const std::string &left : k.kept)
            script.expect("ADD ADDRESS " + left.substr(1) + "\r\n").send(fake::ok(kPrompt));
        script.expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));

        Conversation c(script);
        ASSERT_TRUE(c.s);
        Group r{load(c.s.get())};
        ASSERT_NE(r.p, nullptr);
        EXPECT_EQ(group_address_add(r.p, "c@example.com"), 0);
        EXPECT_EQ(group_address_add(r.p, "d@example.com"), 0);
        EXPECT_EQ(group_save(r.p, c.s.get()), -1);
        EXPECT_EQ(queued(r.p), k.kept);
        // Whatever context the save stayed in, the domain's chain leaves it.
        support::Chain domain_chain = support::chain({support::ctx::domain});
        EXPECT_EQ(session_context_ensure(c.s.get(), domain_chain.get()), 0);
        EXPECT_EQ(group_save(r.p, c.s.get()), 0);
        EXPECT_EQ(queued(r.p), std::vector<std::string>{});
        EXPECT_EQ(c.server.failure(), "");
    }
}

// The group is still in its ADD context after the load, so the new name goes out as SET name squad
// with no UPDATE first. Only after the COMMIT can the group be entered, and then as squad.
TEST(Group, RenameInTheAddContextIsSentThere) {
    // The show reply gives just the name and enable. The two switches it lacks are saved as no,
    // while the strings it lacks are not sent at all, which leaves four SET commands.
    fake::Script script = load_script(kAdd, show("name = \"team\"\r\nenable = no\r\n"), false);
    script.expect("SET name squad\r\n").send(fake::ok(kPrompt))
        .expect("SET enable no\r\n").send(fake::ok(kPrompt))
        .expect("SET publishContactInfo no\r\n").send(fake::ok(kPrompt))
        .expect("SET membersSendMailAsGroup no\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE GROUP NAME squad\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS a@example.com\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Group r{load(c.s.get(), kAdd)};
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(group_name_set(r.p, "squad"), 0);
    EXPECT_EQ(group_address_add(r.p, "a@example.com"), 0);
    EXPECT_EQ(group_save(r.p, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Group, VersionGateValuesAndTheModel) {
    for (const char *version : {"4.5.2 build 99", "7.4.1 build 1234"}) {
        SCOPED_TRACE(version);
        // The first character is enough to tell the two versions in the list apart; a version
        // added there must fit this test.
        bool old = version[0] == '4';
        objects::ModelDomain m(version);
        ASSERT_NE(m.d, nullptr);
        session *s = m.s.get();
        domain *d = m.d;
        // Clearing here makes the count below cover domain_add_group alone.
        errors_clear();
        Group created{domain_add_group(d, s, "team")};
        EXPECT_EQ(created.p != nullptr, !old);
        if (old) {
            // The gate gives a null group without recording an error, so a caller can't tell the
            // cause from the error list. The reset that follows is given that null group and
            // answers -1.
            EXPECT_EQ(errors_count(), 0);
            EXPECT_EQ(group_reset_ldapassociation(created.p, s), -1);
            continue;
        }
        ASSERT_NE(created.p, nullptr);
        // The strings go out unquoted: one word each, checked when set.
        EXPECT_EQ(group_receive_email_from_set(created.p, "members only"), -1);
        // Sent as it is, the line end would finish the SET command and make QUIT a command of its
        // own.
        EXPECT_EQ(group_distribute_email_to_set(created.p, "x\r\nQUIT"), -1);
        EXPECT_EQ(group_name_set(created.p, ""), -1);
        EXPECT_EQ(group_receive_email_from_set(created.p, "domain"), 0);
        EXPECT_EQ(group_address_add(created.p, "ann@example.com"), 0);
        EXPECT_EQ(group_save(created.p, s), 0) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(group_reset_ldapassociation(created.p, s), 0);
        // The save above put team on the server, so adding the same name again gives null.
        EXPECT_EQ(domain_add_group(d, s, "team"), nullptr);
        // Reading the group back through a second object shows that the values reached the model
        // and aren't just held in the first one.
        Group opened{domain_update_group(d, s, "team")};
        ASSERT_NE(opened.p, nullptr);
        EXPECT_STREQ(group_receive_email_from_get(opened.p), "domain");
        EXPECT_NE(group_group_address_get_by_name(opened.p, "ann@example.com"), nullptr);
        registry_information *info = group_registry_information_get(opened.p, s);
        ASSERT_NE(info, nullptr);
        // The caller owns the registry information and has to destroy it, separately from the
        // group.
        registry_information_destroy(info);
    }
}
