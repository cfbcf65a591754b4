// The forwarder record against scripted conversations: the version gate of
// its opening functions, what a load reads, the save that always sends the
// name and the switch before the queued address changes, the ADD context of
// a new forwarder, and what a failed save keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/forwarder_impl.h"
#include "session_support.h"
#include "tavrix/alive.h"
#include "tavrix/forwarder.h"

using support::Session;

namespace {

// The prompt that ends a reply tells where the CLI stands. A reply with kPrompt leaves it in the
// forwarder's context, and one with kDomainPrompt puts it in the domain's, as after COMMIT or
// BACK.
const std::string kPrompt = "<forwarder#> ";
const std::string kDomainPrompt = "<domain#> ";
// Enters an existing forwarder. The load sends it first and a later save sends it again, because
// both COMMIT and BACK leave the forwarder's context.
const std::string kEnter = "UPDATE FORWARDER NAME fwd1\r\n";
const std::string kAdd = "ADD FORWARDER NAME fwd2\r\n";
const char *kV4 = "4.5.2 build 99";

// Builds a whole SHOW reply. An empty text gives the heading with no rows, which is how the
// scripts show a forwarder that was just added.
std::string show(const std::string &lines) {
    return "general parameters for the forwarder context:\r\n" + lines + fake::ok(kPrompt);
}

// An empty vector still gives the heading line, so an empty list is a valid reply and not a
// refused one.
std::string addresses(const std::vector<std::string> &names) {
    std::string out = "The list of addresses for this forwarder:\r\n";
    for (const std::string &n : names)
        out += n + "\r\n";
    return out + fake::ok(kPrompt);
}

// The key is in capitals here and in small letters in the switched-off case of the load test. Both
// loads succeed, so keys are matched without regard to case.
const std::string kShow = show("  name = \"fwd1\"\r\n  ENABLE = YES\r\n");
const std::string kAddresses = addresses({"a@example.org", "b@example.org"});

// Scripts the login and the three steps of a load: enter, SHOW, LIST addresses. An empty
// address_reply leaves the last step out, for loads that must stop at SHOW. Tests append to the
// returned script what their saves are expected to send.
fake::Script load_script(const std::string &enter = kEnter, const std::string &show_reply = kShow,
                         const std::string &address_reply = kAddresses) {
    fake::Script s;
    s.login("admin", "secret", kV4).expect(enter).send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show_reply);
    if (!address_reply.empty())
        s.expect("LIST addresses\r\n").send(address_reply);
    return s;
}

// The CLI stands in the domain's context, as after opening the domain.
struct Conversation : support::Conversation {
    explicit Conversation(const fake::Script &script) : support::Conversation(script, {support::ctx::domain}) {}
};

// Destroys the forwarder when the scope ends, also after a failed ASSERT. The pointer may be null,
// as when the version gate turns an opening down, so forwarder_destroy is then called with null.
struct Forwarder {
    forwarder *f = nullptr;
    ~Forwarder() { forwarder_destroy(f); }
};

// Calls forwarder_load directly with a chain of two contexts, the domain and the forwarder, the
// second carrying the commands that enter and leave it. release() gives the chain up to
// forwarder_load, so it is not freed here. With kAdd as enter, the load runs on a forwarder that
// is being created.
forwarder *load(session *s, const std::string &enter = kEnter) {
    support::Chain chain = support::chain({support::ctx::domain, {CONTEXT_DOMAIN_OBJECT, enter, "COMMIT\r\n"}});
    return forwarder_load(s, chain.release());
}

std::vector<std::string> address_names(forwarder *f) {
    return support::walk(f, forwarder_address_iterator_begin, forwarder_address_iterator_has_value,
                         forwarder_address_iterator_value, forwarder_address_iterator_next,
                         forwarder_address_iterator_destroy,
                         [](forwarder_address *x) { return std::string(forwarder_address_name_get(x)); });
}

// Gives the queue in sending order, one text per command: a plus sign for an addition or a minus
// sign for a removal, then the address. The queue hands its items out as void pointers, and here
// they are forwarder_address records.
std::vector<std::string> queued(forwarder *f) {
    return support::queued_marks(f, forwarder_command_iterator_begin, forwarder_command_iterator_has_value,
                                 forwarder_command_iterator_value, forwarder_command_iterator_next,
                                 forwarder_command_iterator_destroy,
                                 [](void *item) { return static_cast<forwarder_address *>(item)->name; });
}

} // namespace

// Runs the same calls against a version on each side of the gate. The domain opens in both, so a
// null forwarder can be put down to the gate alone.
TEST(Forwarder, OpeningNeedsAServerBeforeVersion5) {
    for (const char *version : {"5.0.1 build 7", kV4}) {
        SCOPED_TRACE(version);
        bool old = std::string(version) == kV4;
        fake::Script script;
        script.login("admin", "secret", version)
            .expect("UPDATE DOMAIN NAME 'example.com'\r\n").send(fake::ok(kDomainPrompt))
            .expect("SHOW\r\n").send("general parameters for the domain: example.com:\r\n" + fake::ok(kDomainPrompt))
            .expect("LIST aliases\r\n").send("The list of aliases for this domain:\r\n" + fake::ok(kDomainPrompt));
        // Only the older version gets forwarder commands in its script. With 5.0.1 the script ends
        // at the aliases, so a forwarder command sent all the same would have no place in it.
        if (old)
            script.expect(kAdd).send(fake::ok(kPrompt)).expect("SHOW\r\n").send(show(""))
                .expect("LIST addresses\r\n").send(addresses({}));
        fake::Server server;
        server.play(script);
        Session s = support::open(server);
        ASSERT_TRUE(s);
        domain *d = session_update_domain(s.get(), "example.com");
        ASSERT_NE(d, nullptr);
        errors_clear();
        // Both versions report the bad names, so the name is checked before the version is looked
        // at.
        EXPECT_EQ(domain_update_forwarder(d, s.get(), "two words"), nullptr);
        EXPECT_EQ(domain_add_forwarder(d, s.get(), nullptr), nullptr);
        EXPECT_EQ(support::error_messages(),
                  (std::vector<std::string>{"Invalid argument: forwarder_name", "Invalid argument: forwarder_name"}));
        // Cleared so that the count of zero below speaks for the gate alone: it returns null
        // without recording an error.
        errors_clear();
        Forwarder f{domain_add_forwarder(d, s.get(), "fwd2")};
        EXPECT_EQ(f.f != nullptr, old);
        if (!old) {
            EXPECT_EQ(domain_update_forwarder(d, s.get(), "fwd1"), nullptr);
            EXPECT_EQ(errors_count(), 0);
        }
        EXPECT_TRUE(server.wait_done(2000));
        EXPECT_EQ(server.failure(), "");
        // The forwarder is destroyed after this, at the end of the loop body, so its destruction
        // must not need the domain. The session was declared earlier and outlives both.
        domain_destroy(d);
    }
}

TEST(Forwarder, LoadReadsNameSwitchAndAddresses) {
    Conversation c(load_script());
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    EXPECT_STREQ(forwarder_name_get(r.f), "fwd1");
    EXPECT_EQ(forwarder_enabled_get(r.f), 1);
    EXPECT_EQ(address_names(r.f), (std::vector<std::string>{"a@example.org", "b@example.org"}));
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST addresses\r\n");

    // Each case breaks one step of the load, which must then return null and keep the reason as an
    // error. Where addresses is empty, the load has to give up on the SHOW reply and not ask for
    // the list.
    struct Case {
        const char *name;
        std::string show, addresses;
        const char *message;
    } cases[] = {
        {"key other than name and enable", show("  name = \"fwd1\"\r\n  note = \"x\"\r\n"), "", "Invalid response: note"},
        {"inherited mark", show("  enable = yes [inherited]\r\n"), "", "Invalid response: [inherited]"},
        {"refused SHOW", fake::err("No such forwarder", kPrompt), "", "No such forwarder"},
        {"refused address list", kShow, fake::err("Busy", kPrompt), "Busy"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh conversation for each case, since a script is played from login on and a failed
        // load has used it up.
        Conversation failing(load_script(kEnter, k.show, k.addresses));
        ASSERT_TRUE(failing.s);
        errors_clear();
        EXPECT_EQ(load(failing.s.get()), nullptr);
        EXPECT_TRUE(support::errors_mention(k.message)) << ::testing::PrintToString(support::error_messages());
        EXPECT_EQ(failing.server.failure(), "");
    }
    // A row without a value reads as switched off.
    Conversation off(load_script(kEnter, show("  enable =\r\n"), addresses({})));
    // This SHOW reply has no name row either, so the name stays null: it is taken from the reply
    // and not from the name in the entering command.
    Forwarder o{load(off.s.get())};
    ASSERT_NE(o.f, nullptr);
    EXPECT_EQ(forwarder_enabled_get(o.f), 0);
    EXPECT_EQ(forwarder_name_get(o.f), nullptr);
}

// Three saves in a row. The first needs no entering command because the load left the CLI in the
// forwarder's context; the others enter again after the COMMIT before them. The second still
// enters as fwd1, since the new name counts only once it is committed, and the third enters as
// fwd9.
TEST(Forwarder, SaveAlwaysSendsNameAndSwitchThenTheQueue) {
    fake::Script script = load_script();
    script.expect("SET name fwd1\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("SET name fwd9\r\n").send(fake::ok(kPrompt))
        .expect("SET enable no\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS c@example.org\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE ADDRESS c@example.org\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE ADDRESS a@example.org\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        // The committed rename is the name the forwarder is entered with.
        .expect("UPDATE FORWARDER NAME fwd9\r\n").send(fake::ok(kPrompt))
        .expect("SET name fwd9\r\n").send(fake::ok(kPrompt))
        .expect("SET enable no\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0); // nothing changed: name and switch all the same

    EXPECT_EQ(forwarder_name_set(r.f, "fwd9"), 0);
    EXPECT_EQ(forwarder_enabled_set(r.f, 0), 0);
    EXPECT_EQ(forwarder_address_add(r.f, "c@example.org"), 0);
    // The list now holds a, b and the new c, in that order. The first value is a, and two steps on
    // lead to c. The records belong to the forwarder, so the pointers stay usable after the
    // iterator is destroyed.
    forwarder_address_iterator *it = forwarder_address_iterator_begin(r.f);
    forwarder_address *a = forwarder_address_iterator_value(it);
    forwarder_address_iterator_next(it);
    forwarder_address_iterator_next(it);
    forwarder_address *added = forwarder_address_iterator_value(it);
    forwarder_address_iterator_destroy(it);
    // Removing an address that was added but not yet saved does not cancel the addition. Both
    // commands stay in the queue and are sent, ADD before REMOVE.
    EXPECT_EQ(forwarder_address_remove(r.f, added), 0);
    EXPECT_EQ(forwarder_address_remove(r.f, a), 0);
    EXPECT_EQ(queued(r.f), (std::vector<std::string>{"+c@example.org", "-c@example.org", "-a@example.org"}));
    // Out of the list but not yet freed: the queued removal still needs the record for the address
    // in its command.
    EXPECT_TRUE(tvx_record_alive_as(a, "forwarder_address"));
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_FALSE(tvx_record_alive(a)); // freed with the removal that owned it
    EXPECT_EQ(queued(r.f), std::vector<std::string>{});
    EXPECT_EQ(address_names(r.f), std::vector<std::string>{"b@example.org"});
    // With the queue emptied by the save before, this one sends just name and switch, under the
    // committed name.
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// The first save sends no name although one was set: it commits the forwarder as fwd2, the name in
// the ADD command. The second save enters fwd2 with UPDATE and sends SET name sales, so it takes
// two saves for the chosen name to reach the server.
TEST(Forwarder, NewForwarderIsCreatedUnderItsAddNameThenSendsItsOwn) {
    fake::Script script = load_script(kAdd, show(""), addresses({}));
    script.expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt))
        .expect("UPDATE FORWARDER NAME fwd2\r\n").send(fake::ok(kPrompt))
        .expect("SET name sales\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get(), kAdd)};
    ASSERT_NE(r.f, nullptr);
    EXPECT_EQ(forwarder_name_set(r.f, "sales"), 0);
    // The switch keeps the number it is given, so the getter returns 7, while the save sends yes
    // for it as it would for 1.
    EXPECT_EQ(forwarder_enabled_set(r.f, 7), 0);
    EXPECT_EQ(forwarder_enabled_get(r.f), 7);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

// In the first save the server takes x and refuses y, and z is not tried. The failed save leaves
// the context with BACK, so the second has to enter again; it then sends name, switch, y and z.
// Sending x again would repeat an addition the server has already made.
TEST(Forwarder, FailedSaveLeavesWithBackAndSendsTheSettingsAndUnacceptedAddressesAgain) {
    fake::Script script = load_script();
    // The address commands act at once: the retry sends the settings again
    // and only the addresses the server did not take.
    script.expect("SET name fwd1\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS x@example.org\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS y@example.org\r\n").send(fake::err("Unknown domain", kPrompt))
        .expect("BACK\r\n").send(fake::ok(kDomainPrompt))
        .expect(kEnter).send(fake::ok(kPrompt))
        .expect("SET name fwd1\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("ADD ADDRESS y@example.org\r\n").send(fake::ok(kPrompt));
    script.expect("ADD ADDRESS z@example.org\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    for (const char *a : {"x@example.org", "y@example.org", "z@example.org"})
        forwarder_address_add(r.f, a);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), -1);
    EXPECT_STREQ(session_lastErr(c.s.get()), "Unknown domain");
    // y, which was refused, and z, which was not reached. x left the queue when the server
    // accepted it, not when the whole save succeeded.
    EXPECT_EQ(queued(r.f).size(), 2u);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_EQ(c.server.failure(), "");
}

TEST(Forwarder, ListedAddressThatCannotTravelAsOneWordIsNotQueued) {
    // The save replays the whole queue until it succeeds: a removal that can
    // never be sent would make every later save fail.
    fake::Script script = load_script(kEnter, kShow, addresses({"o'k@example.org", "b@example.org"}));
    script.expect("SET name fwd1\r\n").send(fake::ok(kPrompt))
        .expect("SET enable yes\r\n").send(fake::ok(kPrompt))
        .expect("REMOVE ADDRESS b@example.org\r\n").send(fake::ok(kPrompt))
        .expect("COMMIT\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    forwarder_address_iterator *it = forwarder_address_iterator_begin(r.f);
    // The apostrophe keeps this address from being sent as one word. It can still be loaded and
    // listed, as the server's reply is not held to that rule.
    forwarder_address *odd = forwarder_address_iterator_value(it);
    forwarder_address_iterator_next(it);
    forwarder_address *b = forwarder_address_iterator_value(it);
    forwarder_address_iterator_destroy(it);
    errors_clear();
    // The refusal comes at the removal call, before list or queue change, so the address stays
    // listed and the save below goes through with the other removal.
    EXPECT_EQ(forwarder_address_remove(r.f, odd), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: address"});
    EXPECT_EQ(queued(r.f), std::vector<std::string>{});
    EXPECT_EQ(address_names(r.f), (std::vector<std::string>{"o'k@example.org", "b@example.org"}));
    EXPECT_EQ(forwarder_address_remove(r.f, b), 0);
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), 0);
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST addresses\r\nSET name fwd1\r\nSET enable yes\r\n"
                                 "REMOVE ADDRESS b@example.org\r\nCOMMIT\r\n");
    EXPECT_EQ(c.server.failure(), "");
}

// A command must stay below 256 characters, line end included, so 255 is the longest that fits. An
// address is measured when it is queued, because a command that cannot be built would otherwise
// fail in each later save.
TEST(Forwarder, AddressWhoseCommandCannotBeFormattedIsNotQueued) {
    const std::string listed_long(241, 'd'); // "REMOVE ADDRESS " + address + CR LF: 258
    Conversation c(load_script(kEnter, kShow, addresses({listed_long})));
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    forwarder_address_iterator *it = forwarder_address_iterator_begin(r.f);
    forwarder_address *listed = forwarder_address_iterator_value(it);
    forwarder_address_iterator_destroy(it);
    errors_clear();
    // 12 characters for "ADD ADDRESS ", 242 for the address and 2 for the line end make 256, one
    // too many.
    EXPECT_EQ(forwarder_address_add(r.f, std::string(242, 'b').c_str()), -1); // "ADD ADDRESS " ...: 256
    EXPECT_EQ(forwarder_address_remove(r.f, listed), -1);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Buffer too small 256 and needing 256",
                                                                   "Buffer too small 256 and needing 258"}));
    // An added address travels in its ADD and, once removed, in its REMOVE.
    errors_clear();
    // The ADD would fit with 12 + 241 + 2 = 255, but the REMOVE needs 15 + 241 + 2 = 258. Such an
    // address could be added and then not removed, so it is refused at once.
    EXPECT_EQ(forwarder_address_add(r.f, std::string(241, 'b').c_str()), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Buffer too small 256 and needing 258"});
    // The longest address that fits both commands: its REMOVE takes 15 + 238 + 2 = 255.
    EXPECT_EQ(forwarder_address_add(r.f, std::string(238, 'a').c_str()), 0);
    EXPECT_EQ(address_names(r.f), (std::vector<std::string>{listed_long, std::string(238, 'a')}));
    EXPECT_EQ(queued(r.f), std::vector<std::string>{"+" + std::string(238, 'a')});
}

TEST(Forwarder, RefusedValuesAndMissingArguments) {
    fake::Script script = load_script();
    script.expect("BACK\r\n").send(fake::ok(kDomainPrompt));
    Conversation c(script);
    ASSERT_TRUE(c.s);
    Forwarder r{load(c.s.get())};
    ASSERT_NE(r.f, nullptr);
    forwarder_address_iterator *it = forwarder_address_iterator_begin(r.f);
    forwarder_address *a = forwarder_address_iterator_value(it);
    forwarder_address_iterator_destroy(it);

    errors_clear();
    EXPECT_EQ(forwarder_address_add(r.f, "two words"), -1);
    EXPECT_EQ(forwarder_address_add(r.f, nullptr), -1);
    EXPECT_EQ(forwarder_address_remove(nullptr, a), -1);
    EXPECT_EQ(forwarder_address_name_get(nullptr), nullptr);
    EXPECT_EQ(forwarder_enabled_get(nullptr), -1);
    // One call, two messages: the save checks both arguments before it returns. The two calls
    // after it add a single message between them.
    EXPECT_EQ(forwarder_save(nullptr, nullptr), -1);
    EXPECT_EQ(forwarder_address_iterator_begin(nullptr), nullptr);
    EXPECT_EQ(forwarder_command_destroy(nullptr), -1);
    EXPECT_EQ(support::error_messages(),
              (std::vector<std::string>{"Invalid argument: address_name", "Invalid argument: address_name",
                                        "Invalid argument: forwarder", "Invalid argument: forwarder_address",
                                        "Invalid argument: forwarder", "Invalid argument: forwarder",
                                        "Invalid argument: session", "Invalid argument: forwarder"}));
    // An address of another list is no entry of this one.
    char text[] = "a@example.org";
    // The name equals that of a listed address, so this shows that an entry is found by its
    // pointer and not by its text. The call fails without a message, hence the count of 8 from the
    // calls above.
    forwarder_address stray{};
    stray.name = text;
    EXPECT_EQ(forwarder_address_remove(r.f, &stray), -1);
    EXPECT_EQ(errors_count(), 8);
    EXPECT_EQ(queued(r.f), std::vector<std::string>{});

    // A name that would change its command, or one that could never enter
    // the forwarder's context, is refused when it is set.
    errors_clear();
    // The line end would close the SET command and make the rest a command of its own.
    EXPECT_EQ(forwarder_name_set(r.f, "fwd1\r\nSAVE CONFIG"), -1);
    EXPECT_EQ(forwarder_name_set(r.f, ""), -1);
    // The name has to fit the longer entering command too: 22 characters before it, 232 for the
    // name and 2 for the line end make 256.
    EXPECT_EQ(forwarder_name_set(r.f, std::string(232, 'n').c_str()), -1); // "UPDATE FORWARDER NAME ...": 256
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: name", "Invalid argument: name",
                                                                   "Buffer too small 256 and needing 256"}));
    EXPECT_STREQ(forwarder_name_get(r.f), "fwd1");
    // A save that fails before anything was sent leaves with BACK.
    r.f->fields[FORWARDER_F_NAME].value.str[0] = ' '; // a name shown by the server that is not one word
    errors_clear();
    EXPECT_EQ(forwarder_save(r.f, c.s.get()), -1);
    EXPECT_EQ(support::error_messages(), std::vector<std::string>{"Invalid argument: name"});
    // No SET went out, because the name is checked while its command is built. BACK is still
    // needed, as the load had left the CLI in the forwarder's context.
    EXPECT_EQ(c.sent_after_login(), kEnter + "SHOW\r\nLIST addresses\r\nBACK\r\n");
}
