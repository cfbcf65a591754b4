// Saves are transactions: the server stages SETs until the context's leave
// command and discards them on BACK.  For every kind of record: a save whose
// SET is refused, a save whose leave command is refused, then the retry;
// the bytes sent, what the server stored, and that the session's mirror of
// the CLI's position equals the server's context stack after each step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/model.h"
#include "fake/model_account.h"
#include "fake/model_directory.h"
#include "fake/model_domain.h"
#include "fake/model_limits.h"
#include "fake/model_listeners.h"
#include "fake/model_maillist.h"
#include "fake/model_server.h"
#include "model_session_support.h"
#include "record_case.h"
#include "session_support.h"
#include "tavrix/account.h"
#include "tavrix/dnr.h"
#include "tavrix/domain.h"
#include "tavrix/folder_rcpt.h"
#include "tavrix/forwarder.h"
#include "tavrix/limits.h"
#include "tavrix/listener.h"
#include "tavrix/maillist.h"
#include "tavrix/server.h"
#include "tavrix/services.h"
#include "tavrix/userdb.h"

namespace {

// The enter commands of the contexts the session believes the CLI stands
// in, outermost first, without their line ends (the model's form).
std::vector<std::string> mirror(session *s) {
    // The result has one entry per open context, so comparing it with the model's stack catches a
    // missing or extra level as well as a wrong command.
    std::vector<std::string> out;
    // The walk starts behind the node current_context points at, which adds no entry of its own.
    // That node is dereferenced unchecked, so the session must have one.
    for (const context_list *n = s->current_context->next; n; n = n->next) {
        // A node without an enter command still gives an empty entry: the level stays visible in
        // the comparison instead of being skipped.
        std::string command = n->in_cmd ? n->in_cmd : "";
        // Strips CR and LF in whatever order they end the command: "CONFIG POP3\r\n" becomes
        // "CONFIG POP3" in two passes. The test for empty comes first because back() on an empty
        // string is undefined.
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        out.push_back(command);
    }
    return out;
}

using support::Opened;
using support::Stored;

// One row of the first test: a record with two pending changes and what its four saves must do.
// The refused SET is the second of the two, so the first one is already staged when the refusal
// comes and has to be dropped and sent again. The rows differ mainly in where a save leaves the
// CLI, which decides the enter commands the next save begins with.
struct Kind {
    const char *name;
    std::function<void(fake::Model &)> install;
    // Loads the record in the model's world and makes two changes.
    std::function<Opened(session *)> open;
    // Armed for a single match, so the same SET passes in the second save.
    std::string refused_set;  // prefix of the SET the first save sees refused
    // Also refused once. Where the parent context ends in COMMIT too, the refusal hits the
    // record's own leave command, which is sent first.
    std::string leave;        // the leave command the second save sees refused
    // An entry starts without an enter command where the CLI already stands in the record's
    // context, as it does after loading most records or after a refused COMMIT.
    std::vector<std::string> sent; // bytes of the four saves (the last one after the retry, with nothing changed)
    // These values must differ from what the model starts with, or the checks after the two
    // refused saves would find them already there.
    std::vector<Stored> stored;    // what the server holds after the retry
    // Checked in the opposite sense to stored: the old path must still exist after both refused
    // saves. Empty for records that keep their name.
    std::vector<std::string> gone; // paths the retry moved away (renames)
};

void add_example_domain(fake::Model &m) {
    m.add_domain("example.com");
    fake::install_domain(m);
    fake::install_account(m);
}

// Begins the expected bytes of a save that must enter the domain again because an earlier BACK or
// COMMIT left it. Rows such as the renamed account stay inside the domain and do without it.
const std::string kDomain = "UPDATE DOMAIN NAME 'example.com'\r\n";

void add_listeners(fake::Model &m) {
    fake::install_server(m);
    fake::install_listeners(m);
}

// The server, its POP3 service and the service's listeners.
struct Pop3Listeners {
    // The order of these three fields matters: members are initialised in the order of
    // declaration, and p is made from sv, then set from p. A null handle makes the ones after it
    // null as well.
    server *sv;
    pop3 *p;
    listeners *set;
    explicit Pop3Listeners(session *s)
        : sv(session_config_server(s)), p(sv ? server_config_pop3(sv, s) : nullptr),
          set(p ? pop3_listeners_get(p, s) : nullptr) {}
    // This cannot be a destructor: the rows copy the struct into their closures, and the local one
    // would free the handles as soon as open returns, while the copies still need them. It is
    // const because a lambda's by-value captures are. The handles go from the innermost to the
    // outermost.
    void free() const {
        listeners_destroy(set);
        pop3_destroy(p);
        server_destroy(sv);
    }
};

// The closures in each row capture the record pointers by value, since the locals of open are gone
// by the time save and free run. Whatever open itself sends does not appear in sent, as the log is
// cleared after it.
std::vector<Kind> kinds() {
    std::vector<Kind> k;

    // The plain pattern. Loading leaves the CLI in CONFIG POP3, so the first save starts with its
    // SETs; maxErrors is refused and BACK drops logLevel along with it. The second save therefore
    // enters again and resends both. Its refused COMMIT leaves the CLI inside with both changes
    // still pending, so the retry sends them without CONFIG POP3. Once they are committed nothing
    // is pending, and the fourth save just enters and leaves.
    k.push_back({"generated service record",
                 [](fake::Model &m) { fake::install_server(m); },
                 [](session *s) {
                     server *sv = session_config_server(s);
                     pop3 *p = sv ? server_config_pop3(sv, s) : nullptr;
                     pop3_log_level_set(p, 5);
                     pop3_max_errors_set(p, 20);
                     return Opened{[=] { return pop3_save(p, s); }, [=] {
                                       pop3_destroy(p);
                                       server_destroy(sv);
                                   }};
                 },
                 "SET maxErrors",
                 "COMMIT",
                 {"SET logLevel 5\r\nSET maxErrors 20\r\nBACK\r\n",
                  "CONFIG POP3\r\nSET logLevel 5\r\nSET maxErrors 20\r\nCOMMIT\r\n",
                  "SET logLevel 5\r\nSET maxErrors 20\r\nCOMMIT\r\n", "CONFIG POP3\r\nCOMMIT\r\n"},
                 {{"server/pop3", "logLevel", "5"}, {"server/pop3", "maxErrors", "20"}},
                 {}});

    // DONE closes the inner context and the domain's COMMIT follows. After the refused SET the
    // save sends BACK and still commits the domain, which takes the CLI out of both, so the second
    // save begins with UPDATE DOMAIN and CONFIG SPE. A refused DONE is not followed by COMMIT: the
    // retry continues from inside the SPE context.
    k.push_back({"record committed with its parent",
                 add_example_domain,
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     spe *p = d ? domain_spe_get(d, s) : nullptr;
                     spe_minimum_length_set(p, 10);
                     spe_maximum_length_set(p, 32);
                     return Opened{[=] { return spe_save(p, s); }, [=] {
                                       spe_destroy(p);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET maximumLength",
                 "DONE",
                 {"SET minimumLength 10\r\nSET maximumLength 32\r\nBACK\r\nCOMMIT\r\n",
                  kDomain + "CONFIG SPE\r\nSET minimumLength 10\r\nSET maximumLength 32\r\nDONE\r\n",
                  "SET minimumLength 10\r\nSET maximumLength 32\r\nDONE\r\nCOMMIT\r\n",
                  kDomain + "CONFIG SPE\r\nDONE\r\nCOMMIT\r\n"},
                 {{"domain:example.com/spe", "minimumLength", "10"}, {"domain:example.com/spe", "maximumLength", "32"}},
                 {}});

    // Three levels deep, but the COMMIT after BACK or DONE ends the account's context and leaves
    // the domain open, so the second save starts at UPDATE ACCOUNT. The SET says
    // enablePersonalOrganizer while the model keeps the value as enableWebPersonalOrganizer, hence
    // the two names in sent and stored. The 0 given to the setter is sent as "no".
    k.push_back({"account's limits, one sent under its own SET key",
                 [](fake::Model &m) {
                     add_example_domain(m);
                     fake::install_limits(m);
                     // Asking for a context makes it if it is missing, so this line is what puts
                     // the account into the model for UPDATE ACCOUNT to find.
                     m.context("domain:example.com/account:jdoe").set("name", "jdoe");
                 },
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     limits *l = a ? account_limits_get(a, s) : nullptr;
                     limits_sent_messages_count_set(l, 9);
                     limits_enable_personal_organizer_set(l, 0);
                     return Opened{[=] { return limits_save(l, s); }, [=] {
                                       limits_destroy(l);
                                       account_destroy(a);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET enablePersonalOrganizer",
                 "DONE",
                 {"SET sentMessagesCount 9\r\nSET enablePersonalOrganizer no\r\nBACK\r\nCOMMIT\r\n",
                  "UPDATE ACCOUNT NAME jdoe\r\nCONFIG LIMITS\r\nSET sentMessagesCount 9\r\n"
                  "SET enablePersonalOrganizer no\r\nDONE\r\n",
                  "SET sentMessagesCount 9\r\nSET enablePersonalOrganizer no\r\nDONE\r\nCOMMIT\r\n",
                  "UPDATE ACCOUNT NAME jdoe\r\nCONFIG LIMITS\r\nDONE\r\nCOMMIT\r\n"},
                 {{"domain:example.com/account:jdoe/limits", "sentMessagesCount", "9"},
                  {"domain:example.com/account:jdoe/limits", "enableWebPersonalOrganizer", "no"}},
                 {}});

    // The switches travel as one list of the services that are on: turning webmail off sends the
    // remaining names, (smtpIncoming smtpOutgoing pop3 imap), and not a command about webmail. The
    // domain is the record itself here, so BACK and COMMIT both leave it and the save after either
    // begins with UPDATE DOMAIN.
    k.push_back({"domain with its service switches",
                 add_example_domain,
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     services_webmail_set_enable(domain_services_get(d), 0);
                     domain_default_language_set(d, "de");
                     return Opened{[=] { return domain_save(d, s); }, [=] { domain_destroy(d); }};
                 },
                 "SET defaultLanguage",
                 "COMMIT",
                 {"SET services (smtpIncoming smtpOutgoing pop3 imap)\r\nSET defaultLanguage \"de\"\r\nBACK\r\n",
                  kDomain + "SET services (smtpIncoming smtpOutgoing pop3 imap)\r\nSET defaultLanguage \"de\"\r\n"
                            "COMMIT\r\n",
                  "SET services (smtpIncoming smtpOutgoing pop3 imap)\r\nSET defaultLanguage \"de\"\r\nCOMMIT\r\n",
                  kDomain + "COMMIT\r\n"},
                 {{"domain:example.com", "services", "(smtpIncoming smtpOutgoing pop3 imap)"},
                  {"domain:example.com", "defaultLanguage", "de"}},
                 {}});

    // A rename changes the key by which the record is entered. The second save must still say
    // UPDATE ACCOUNT NAME jdoe, because BACK dropped the staged name and the server knows no john
    // yet. The switch to john may happen only after the COMMIT is accepted, as the fourth save
    // shows.
    k.push_back({"account renamed",
                 [](fake::Model &m) {
                     add_example_domain(m);
                     m.context("domain:example.com/account:jdoe").set("name", "jdoe");
                 },
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_update_account(d, s, "jdoe") : nullptr;
                     account_name_set(a, "john");
                     account_customer_reference_set(a, "C-7");
                     return Opened{[=] { return account_save(a, s); }, [=] {
                                       account_destroy(a);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET customerReference",
                 "COMMIT",
                 {"SET name \"john\"\r\nSET customerReference \"C-7\"\r\nBACK\r\n",
                  "UPDATE ACCOUNT NAME jdoe\r\nSET name \"john\"\r\nSET customerReference \"C-7\"\r\nCOMMIT\r\n",
                  "SET name \"john\"\r\nSET customerReference \"C-7\"\r\nCOMMIT\r\n",
                  "UPDATE ACCOUNT NAME john\r\nCOMMIT\r\n"},
                 {{"domain:example.com/account:john", "name", "john"},
                  {"domain:example.com/account:john", "customerReference", "C-7"}},
                 {"domain:example.com/account:jdoe"}});

    // The forwarder sends its name and enable with each save, changed or not: the fourth save
    // still carries both SETs where the other renamed records send none. It enters as sales by
    // then, while the second save had to enter as fwd1.
    k.push_back({"forwarder renamed",
                 [](fake::Model &m) {
                     // Holds for this row alone, as each row gets a model of its own.
                     m.version = "4.5.0 build 1";
                     add_example_domain(m);
                     m.context("domain:example.com/forwarder:fwd1").set("name", "fwd1");
                 },
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     forwarder *f = d ? domain_update_forwarder(d, s, "fwd1") : nullptr;
                     forwarder_name_set(f, "sales");
                     forwarder_enabled_set(f, 0);
                     return Opened{[=] { return forwarder_save(f, s); }, [=] {
                                       forwarder_destroy(f);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET enable",
                 "COMMIT",
                 {"SET name sales\r\nSET enable no\r\nBACK\r\n",
                  "UPDATE FORWARDER NAME fwd1\r\nSET name sales\r\nSET enable no\r\nCOMMIT\r\n",
                  "SET name sales\r\nSET enable no\r\nCOMMIT\r\n",
                  "UPDATE FORWARDER NAME sales\r\nSET name sales\r\nSET enable no\r\nCOMMIT\r\n"},
                 {{"domain:example.com/forwarder:sales", "name", "sales"},
                  {"domain:example.com/forwarder:sales", "enable", "no"}},
                 {"domain:example.com/forwarder:fwd1"}});

    // The pair of checks matters here: digest must hold both values and news must be gone, which
    // tells a moved list from a copied one. BACK and COMMIT return the CLI to the domain, so the
    // second and fourth saves need UPDATE LIST and no more to get back in.
    k.push_back({"mailing list renamed",
                 [](fake::Model &m) {
                     add_example_domain(m);
                     fake::install_maillist(m);
                     m.context("domain:example.com/list:news").set("name", "news");
                 },
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     maillist *l = d ? domain_update_maillist(d, s, "news") : nullptr;
                     maillist_name_set(l, "digest");
                     maillist_description_set(l, "Weekly");
                     return Opened{[=] { return maillist_save(l, s); }, [=] {
                                       maillist_destroy(l);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET description",
                 "COMMIT",
                 {"SET name \"digest\"\r\nSET description \"Weekly\"\r\nBACK\r\n",
                  "UPDATE LIST NAME news\r\nSET name \"digest\"\r\nSET description \"Weekly\"\r\nCOMMIT\r\n",
                  "SET name \"digest\"\r\nSET description \"Weekly\"\r\nCOMMIT\r\n",
                  "UPDATE LIST NAME digest\r\nCOMMIT\r\n"},
                 {{"domain:example.com/list:digest", "name", "digest"},
                  {"domain:example.com/list:digest", "description", "Weekly"}},
                 {"domain:example.com/list:news"}});

    // The record has to remember the name the server knows apart from the one just set. If UPDATE
    // FOLDERRCPT took the new name too early, the second save would ask for orders, which does not
    // exist before the retry.
    k.push_back({"folder recipient renamed",
                 [](fake::Model &m) {
                     add_example_domain(m);
                     fake::install_maillist(m);
                     m.context("domain:example.com/folderrcpt:sales").set("name", "sales");
                 },
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     folder_rcpt *f = d ? domain_update_folder_rcpt(d, s, "sales") : nullptr;
                     folder_rcpt_name_set(f, "orders");
                     folder_rcpt_mbox_name_set(f, "Shared/Orders");
                     return Opened{[=] { return folder_rcpt_save(f, s); }, [=] {
                                       folder_rcpt_destroy(f);
                                       domain_destroy(d);
                                   }};
                 },
                 "SET mboxName",
                 "COMMIT",
                 {"SET name \"orders\"\r\nSET mboxName \"Shared/Orders\"\r\nBACK\r\n",
                  "UPDATE FOLDERRCPT NAME sales\r\nSET name \"orders\"\r\nSET mboxName \"Shared/Orders\"\r\nCOMMIT\r\n",
                  "SET name \"orders\"\r\nSET mboxName \"Shared/Orders\"\r\nCOMMIT\r\n",
                  "UPDATE FOLDERRCPT NAME orders\r\nCOMMIT\r\n"},
                 {{"domain:example.com/folderrcpt:orders", "name", "orders"},
                  {"domain:example.com/folderrcpt:orders", "mboxName", "Shared/Orders"}},
                 {"domain:example.com/folderrcpt:sales"}});

    k.push_back({"listener moved to another address",
                 add_listeners,
                 [](session *s) {
                     Pop3Listeners w(s);
                     listener *l = listeners_get_by_address(w.set, "0.0.0.0:110");
                     listener_address_set(l, "0.0.0.0:1110");
                     listener_maxConnections_set(l, 50);
                     return Opened{[=] { return listener_save(l, s); }, [=] { w.free(); }};
                 },
                 "SET maxConnections",
                 "COMMIT",
                 // The load read every listener: the CLI stands in the last one.
                 {"BACK\r\nUPDATE listener address 0.0.0.0:110\r\nSET address \"0.0.0.0:1110\"\r\n"
                  "SET maxConnections 50\r\nBACK\r\n",
                  "UPDATE listener address 0.0.0.0:110\r\nSET address \"0.0.0.0:1110\"\r\nSET maxConnections 50\r\n"
                  "COMMIT\r\n",
                  "SET address \"0.0.0.0:1110\"\r\nSET maxConnections 50\r\nCOMMIT\r\n",
                  "UPDATE listener address 0.0.0.0:1110\r\nCOMMIT\r\n"},
                 {{"server/pop3/listener:0.0.0.0:1110", "address", "0.0.0.0:1110"},
                  {"server/pop3/listener:0.0.0.0:1110", "maxConnections", "50"}},
                 {"server/pop3/listener:0.0.0.0:110"}});

    // Here the save answers a refused DONE with a BACK of its own, which drops both SETs, so the
    // retry has to enter the rule again instead of continuing inside it. That BACK leaves the rule
    // but not the listener. The second save and the retry thus start at UPDATE AllowRule, and the
    // listener is entered again only after its COMMIT.
    k.push_back({"allow rule of a listener",
                 add_listeners,
                 [](session *s) {
                     Pop3Listeners w(s);
                     rules *r = listener_get_rules(listeners_get_by_address(w.set, "0.0.0.0:110"), s);
                     allow_rule_add(r, s, "10.0.0.1", "10.0.0.9", 0);
                     // Stores the new rule before the test's own saves, so that they update an
                     // existing rule instead of adding one.
                     rules_save(r, s);
                     // The key is the two ends of the range joined by a hyphen, the same text that
                     // UPDATE AllowRule sends and that ends the model's path.
                     allow_rule *a = rules_allow_rule_get_by_ip_range(r, "10.0.0.1-10.0.0.9");
                     allow_rule_priority_set(a, 7);
                     allow_rule_maxConnections_set(a, 50);
                     return Opened{[=] { return rules_save(r, s); }, [=] {
                                       rules_destroy(r);
                                       w.free();
                                   }};
                 },
                 "SET maxConnections",
                 "DONE",
                 {"UPDATE listener address 0.0.0.0:110\r\nUPDATE AllowRule ipSet 10.0.0.1-10.0.0.9\r\n"
                  "SET priority 7\r\nSET maxConnections 50\r\nBACK\r\n",
                  "UPDATE AllowRule ipSet 10.0.0.1-10.0.0.9\r\nSET priority 7\r\nSET maxConnections 50\r\n"
                  "DONE\r\nBACK\r\n",
                  "UPDATE AllowRule ipSet 10.0.0.1-10.0.0.9\r\nSET priority 7\r\nSET maxConnections 50\r\n"
                  "DONE\r\nCOMMIT\r\n",
                  "UPDATE listener address 0.0.0.0:110\r\nUPDATE AllowRule ipSet 10.0.0.1-10.0.0.9\r\nDONE\r\n"
                  "COMMIT\r\n"},
                 {{"server/pop3/listener:0.0.0.0:110/allowrule:10.0.0.1-10.0.0.9", "priority", "7"},
                  {"server/pop3/listener:0.0.0.0:110/allowrule:10.0.0.1-10.0.0.9", "maxConnections", "50"}},
                 {}});
    // Both contexts end in COMMIT, first the connector's and then the userdb's. The single refusal
    // hits the connector's and the save stops there, so the second entry of sent has one COMMIT
    // and the retry has two. After the refused SET, BACK leaves the connector and the COMMIT
    // behind it leaves the userdb, which is why the second save starts at CONFIG userdb.
    k.push_back({"LDAP connector renamed, committed with its service",
                 [](fake::Model &m) {
                     fake::install_server(m);
                     fake::install_directory(m);
                 },
                 [](session *s) {
                     server *sv = session_config_server(s);
                     userdb *u = sv ? server_config_userdb(sv, s) : nullptr;
                     ldap_connectors *set = u ? userdb_ldap_connectors_get(u, s) : nullptr;
                     ldap_connector *c = set ? ldap_connectors_get_by_name(set, "corp") : nullptr;
                     ldap_connector_name_set(c, "people");
                     ldap_connector_timeout_set(c, 45);
                     return Opened{[=] { return ldap_connector_save(c, s); }, [=] {
                                       ldap_connectors_destroy(set);
                                       userdb_destroy(u);
                                       server_destroy(sv);
                                   }};
                 },
                 "SET timeout",
                 "COMMIT",
                 {"SET name \"people\"\r\nSET timeout 45\r\nBACK\r\nCOMMIT\r\n",
                  "CONFIG userdb\r\nUPDATE ldapConnector name corp\r\nSET name \"people\"\r\nSET timeout 45\r\nCOMMIT\r\n",
                  "SET name \"people\"\r\nSET timeout 45\r\nCOMMIT\r\nCOMMIT\r\n",
                  "CONFIG userdb\r\nUPDATE ldapConnector name people\r\nCOMMIT\r\nCOMMIT\r\n"},
                 {{"server/userdb/ldapconnector:people", "name", "people"},
                  {"server/userdb/ldapconnector:people", "timeout", "45"}},
                 {"server/userdb/ldapconnector:corp"}});

    // The resolver's save goes through its name servers, 10 and then 20, before its own COMMIT. A
    // failure ends it at once: 20 is not reached, and two BACKs leave the name server and the
    // resolver, even when the refused command was DONE. The second save and the retry therefore
    // both begin with CONFIG DNR. The retry is the first to get to 20, which has no SETs to send.
    k.push_back({"name server moved to another priority by its resolver's save",
                 [](fake::Model &m) {
                     fake::install_server(m);
                     fake::install_directory(m);
                 },
                 [](session *s) {
                     server *sv = session_config_server(s);
                     dnr *d = sv ? server_config_dnr(sv, s) : nullptr;
                     // The load also read the name server after this one and left the CLI in it,
                     // so the first save needs a BACK before it can enter priority 10.
                     nameserver *n = dnr_nameserver_get_by_priority(d, 10);
                     nameserver_priority_set(n, 15);
                     nameserver_address_set(n, "192.0.2.99");
                     return Opened{[=] { return dnr_save(d, s); }, [=] {
                                       dnr_destroy(d);
                                       server_destroy(sv);
                                   }};
                 },
                 "SET address",
                 "DONE",
                 {"BACK\r\nUPDATE nameserver priority 10\r\nSET priority 15\r\nSET address \"192.0.2.99\"\r\n"
                  "BACK\r\nBACK\r\n",
                  "CONFIG DNR\r\nUPDATE nameserver priority 10\r\nSET priority 15\r\nSET address \"192.0.2.99\"\r\n"
                  "DONE\r\nBACK\r\nBACK\r\n",
                  "CONFIG DNR\r\nUPDATE nameserver priority 10\r\nSET priority 15\r\nSET address \"192.0.2.99\"\r\n"
                  "DONE\r\nUPDATE nameserver priority 20\r\nDONE\r\nCOMMIT\r\n",
                  "CONFIG DNR\r\nUPDATE Nameserver priority 15\r\nDONE\r\nUPDATE nameserver priority 20\r\nDONE\r\n"
                  "COMMIT\r\n"},
                 {{"server/dnr/nameserver:15", "priority", "15"}, {"server/dnr/nameserver:15", "address", "192.0.2.99"}},
                 {"server/dnr/nameserver:10"}});

    return k;
}

// The has_context test must come first, because context() makes a missing path: asking for
// account:john before the rename is committed would create it, and the test would then disturb the
// very state it checks. A missing path counts as not held.
bool holds(fake::Model &m, const Stored &s) { return m.has_context(s.path) && m.context(s.path).get(s.key) == s.value; }

TEST(SaveTransaction, RefusalsKeepEveryChangeAndTheMirrorInStep) {
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // A fresh model, server and session for each row, so no refusal or context carries over.
        // The order of declaration matters: locals are destroyed in reverse, so the session goes
        // before the server, and the server before the model it points to.
        fake::Model model;
        kind.install(model);
        fake::Server server;
        server.set_model(&model);
        support::Session s = support::open(server);
        // A failure here ends the whole test, not just this row.
        ASSERT_TRUE(s);
        Opened opened = kind.open(s.get());
        // Loading the record sent commands too; without this they would count as bytes of the
        // first save.
        model.clear_log();

        // The steps build on each other: each save starts from the CLI position the one before it
        // left. A refusal is armed just before its own save. Armed up front, the COMMIT refusal
        // would be used up by the first save of the LDAP row, which commits the userdb after its
        // BACK.
        struct Step {
            const char *what;
            std::function<void()> arrange;
            int result;
            bool stored;
        } steps[] = {
            {"refused SET", [&] { model.refuse(kind.refused_set, "Value out of range", 1); }, -1, false},
            {"refused leave", [&] { model.refuse(kind.leave, "Commit failed", 1); }, -1, false},
            {"retry", [] {}, 0, true},
            {"nothing left to send", [] {}, 0, true},
        };
        // The loop counts by sent but also indexes steps, so a row with a fifth entry would read
        // past the array, and one with three would silently skip the last step.
        ASSERT_EQ(kind.sent.size(), sizeof steps / sizeof steps[0]);
        for (size_t i = 0; i < kind.sent.size(); i++) {
            SCOPED_TRACE(steps[i].what);
            steps[i].arrange();
            EXPECT_EQ(opened.save(), steps[i].result) << ::testing::PrintToString(support::error_messages());
            EXPECT_EQ(fake::escape(model.received()), fake::escape(kind.sent[i]));
            model.clear_log();
            // Checked after the failed saves as well: a mirror one level off would make the next
            // save leave out an enter command or send a BACK too many.
            EXPECT_EQ(mirror(s.get()), model.stack());
            // A refusal is an answer over a working connection, so it must not mark the connection
            // as broken.
            EXPECT_EQ(qor_tcp_broken_get(session_connection_get(s.get())), 0);
            // For a renamed record the path already carries the new name, so after the refused
            // saves the context itself is missing and holds gives false. The last step checks that
            // a save without changes leaves the values in place.
            for (const Stored &st : kind.stored)
                EXPECT_EQ(holds(model, st), steps[i].stored) << st.path << " " << st.key;
            for (const std::string &path : kind.gone)
                EXPECT_EQ(model.has_context(path), !steps[i].stored) << path;
        }
        // All four saves work on the same handles, so they are freed after the last one, while the
        // session is still alive.
        opened.free();
    }
}

// An object in its ADD context exists only once that context is
// committed: BACK drops it on the server with what its list commands did.
// The list commands the server accepted count as done only while the CLI
// stands in that same entry into the context; once it was left (by the
// save's own BACK or by another command), the next save adds the object
// again with every list command.  A retry still inside sends only what the
// server did not take.
struct Creation {
    // One row of the second test, whose steps put these pieces together into the bytes and errors
    // they expect.
    const char *name;
    const char *version;
    std::function<Opened(session *)> open; // adds the object and two list entries
    // Absent from the first step's bytes, because opening the row has already entered the
    // creation.
    std::string enter;          // the ADD command of its context
    // Ends the expected error text: for the account row a refusal reads "CLI command error:
    // Refused", a line end and then <account#>.
    std::string prompt;         // the prompt of that context
    // Unlike the list commands, these are repeated even by a save that is still inside the
    // creation. Empty for objects that send none.
    std::string sets;           // what every save sends before the list commands
    std::string lists;          // the list commands of a save, in order
    // Must not match the list command before it, or the save would stop one command early: "ADD
    // alias jd" does not match "ADD alias j.doe".
    std::string refused;        // prefix of the list command refused once
    // Includes the refused command itself, which is sent before its answer arrives.
    std::string refused_bytes;  // the list commands of that save, up to the refusal
    std::vector<Stored> stored; // the model's list entries (path, name)
};

std::vector<Creation> creations() {
    std::vector<Creation> c;
    // domain_add_account sends the ADD while the row is being opened, so the CLI already stands in
    // the new account. The two aliases wait for the save. In stored, just the path and the key
    // count, as listed does not look at the value.
    c.push_back({"account aliases", "7.4.1 build 1234",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     account *a = d ? domain_add_account(d, s, "jdoe", "pw") : nullptr;
                     account_alias_add(a, "j.doe");
                     account_alias_add(a, "jd");
                     return Opened{[=] { return account_save(a, s); }, [=] {
                                       account_destroy(a);
                                       domain_destroy(d);
                                   }};
                 },
                 "ADD ACCOUNT Name jdoe passwd pw\r\n", "<account#>", "", "ADD alias j.doe\r\nADD alias jd\r\n", "ADD alias jd",
                 "ADD alias j.doe\r\nADD alias jd\r\n",
                 {{"domain:example.com/account:jdoe/aliases", "j.doe", ""},
                  {"domain:example.com/account:jdoe/aliases", "jd", ""}}});
    // The prefix has to reach as far as "y@", since both commands begin with "ADD ADDRESS ". This
    // is the row with a SET in front: SET enable yes goes out with each save, the last one
    // included.
    c.push_back({"forwarder addresses", "4.2.1 build 1",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     forwarder *w = d ? domain_add_forwarder(d, s, "fwd") : nullptr;
                     forwarder_address_add(w, "x@example.com");
                     forwarder_address_add(w, "y@example.com");
                     return Opened{[=] { return forwarder_save(w, s); }, [=] {
                                       forwarder_destroy(w);
                                       domain_destroy(d);
                                   }};
                 },
                 "ADD FORWARDER NAME fwd\r\n", "<forwarder#>", "SET enable yes\r\n", "ADD ADDRESS x@example.com\r\nADD ADDRESS y@example.com\r\n",
                 "ADD ADDRESS y@", "ADD ADDRESS x@example.com\r\nADD ADDRESS y@example.com\r\n",
                 {{"domain:example.com/forwarder:fwd/addresses", "x@example.com", ""},
                  {"domain:example.com/forwarder:fwd/addresses", "y@example.com", ""}}});
    // Two different lists in one object, so what was accepted has to be forgotten for both when
    // the creation is left. ADD USER is followed by a DONE of its own in lists. Refused, it leaves
    // nothing to close, so refused_bytes ends without DONE and one BACK suffices.
    c.push_back({"mailing list headers and subscribers", "7.4.1 build 1234",
                 [](session *s) {
                     domain *d = session_update_domain(s, "example.com");
                     maillist *l = d ? domain_add_maillist(d, s, "news", "pw", "boss@example.com") : nullptr;
                     remove_header_add(l, "X-Spam");
                     list_user_add(l, "ann@example.com", "Ann");
                     return Opened{[=] { return maillist_save(l, s); }, [=] {
                                       maillist_destroy(l);
                                       domain_destroy(d);
                                   }};
                 },
                 "ADD LIST NAME news passwd pw adminEmail boss@example.com\r\n", "<list#>", "",
                 "ADD REMOVEHEADER X-Spam\r\nADD USER EMAIL \"ann@example.com\" NAME \"Ann\"\r\nDONE\r\n",
                 "ADD USER", "ADD REMOVEHEADER X-Spam\r\nADD USER EMAIL \"ann@example.com\" NAME \"Ann\"\r\n",
                 {{"domain:example.com/list:news/removeheaders", "X-Spam", ""},
                  {"domain:example.com/list:news/users", "ann@example.com", ""}}});
    return c;
}

// Whether the model lists the entry (asked without making its context).
bool listed(fake::Model &m, const Stored &st) { return m.has_context(st.path) && m.context(st.path).find(st.key); }

TEST(SaveTransaction, ACreationLeftWithoutItsCommitTakesItsListCommandsAlong) {
    for (const Creation &row : creations()) {
        SCOPED_TRACE(row.name);
        // The version comes from the row, the installers are the same for all. The references
        // model and s below point into f, which must therefore live until the row ends.
        support::ModelSession f(row.version, {fake::install_domain, fake::install_account, fake::install_maillist});
        fake::Model &model = f.model;
        support::Session &s = f.s;
        ASSERT_TRUE(s);
        Opened opened = row.open(s.get());
        model.clear_log();

        // Traced for the account: j.doe is accepted and jd refused, and BACK drops both with the
        // account. The second save sends ADD ACCOUNT and both aliases again, then stays inside
        // when COMMIT is refused. Disabling the domain needs two BACKs, so the creation is lost
        // once more and the fourth save starts from UPDATE DOMAIN. The fifth finds the CLI where
        // the fourth left it and sends COMMIT alone. A mere "already sent" mark on each alias
        // would lose them in the second and fourth saves.
        struct Step {
            const char *what;
            std::function<void()> arrange;
            // Usually the row's save, but the third step leaves the creation through a command
            // that has nothing to do with the object.
            std::function<int()> call;
            int result;
            std::string sent;
            // The complete list of messages: an empty one means that the step must not report an
            // error.
            std::vector<std::string> errors;
            // True after a refused COMMIT as well, since the entries exist inside the creation
            // still open on the server until a BACK takes them away.
            bool listed; // the server holds the list entries
        } steps[] = {
            {"a refused list command: the save leaves with BACK",
             [&] { model.refuse(row.refused, "Refused", 1); }, opened.save, -1, row.sets + row.refused_bytes + "BACK\r\n",
             {"CLI command error: Refused\r\n" + row.prompt}, false},
            {"a new entry: every list command again, the COMMIT refused",
             [&] { model.refuse("COMMIT", "Commit failed", 1); }, opened.save, -1,
             row.enter + row.sets + row.lists + "COMMIT\r\n", {"CLI command error: Commit failed\r\n" + row.prompt}, true},
            {"another command leaves the creation with BACK", [] {},
             [&] { return session_disable_domain(s.get(), "example.com"); }, 0,
             "BACK\r\nBACK\r\nDISABLE DOMAIN NAME 'example.com'\r\n", {}, false},
            {"entered again: every list command again, the COMMIT refused",
             [&] { model.refuse("COMMIT", "Commit failed", 1); }, opened.save, -1,
             kDomain + row.enter + row.sets + row.lists + "COMMIT\r\n", {"CLI command error: Commit failed\r\n" + row.prompt}, true},
            {"still inside: only what the server did not take", [] {}, opened.save, 0, row.sets + "COMMIT\r\n", {},
             true},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            step.arrange();
            // Leaves only this step's messages for the exact comparison below; those of the
            // refused step before it would otherwise still be listed.
            errors_clear();
            EXPECT_EQ(step.call(), step.result);
            EXPECT_EQ(support::error_messages(), step.errors);
            EXPECT_EQ(fake::escape(model.received()), fake::escape(step.sent));
            model.clear_log();
            // Matters most after the third step, where a command outside the object moved the CLI:
            // the next save can tell that the creation was left only if the mirror followed both
            // BACKs.
            EXPECT_EQ(mirror(s.get()), model.stack());
            for (const Stored &st : row.stored)
                EXPECT_EQ(listed(model, st), step.listed) << st.path << " " << st.key;
        }
        opened.free();
        // The error list is not tied to a session, so it is emptied here to keep messages of this
        // row out of whatever runs next.
        errors_clear();
    }
}

} // namespace
