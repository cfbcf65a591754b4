// The library calls whose replies the reply fuzzers serve, one table per
// fuzzer, the selector byte of an input choosing the call.  Each starts
// from a session at the top level and frees what it made.  The seed
// generator (reply_seeds.cpp) runs the same calls against the fake
// server's model.
#pragma once

#include "protocol/reply_readers.h"
#include "reply_harness.h"
#include "tavrix/aacl.h"
#include "tavrix/account.h"
#include "tavrix/activation_requests.h"
#include "tavrix/admin_group.h"
#include "tavrix/admin_limits.h"
#include "tavrix/admin_user.h"
#include "tavrix/domain.h"
#include "tavrix/domain_list.h"
#include "tavrix/domain_permissions.h"
#include "tavrix/filters.h"
#include "tavrix/helper.h"
#include "tavrix/listener.h"
#include "tavrix/log.h"
#include "tavrix/maillist.h"
#include "tavrix/maintenance.h"
#include "tavrix/migration.h"
#include "tavrix/permissions.h"
#include "tavrix/queue.h"
#include "tavrix/quotas.h"
#include "tavrix/registration.h"
#include "tavrix/server.h"
#include "tavrix/storages.h"

namespace replyfuzz {

// ---- the session

inline void after_login(session *s) {
    // Reached only when the login gave a session. The results are dropped, as the point is that
    // the calls return.
    version_major(s);
    version2(s);
    version3(s);
}

// The last error is asked for whether the command succeeded or not, since the input decides which
// it was.
inline void top_level_command(session *s) {
    session_disable_domain(s, "example.com");
    session_lastErr(s);
}

// The middle line of the value is a lone dot and the last one has no line end, so the call has to
// send a value of that shape.
inline void multi_line_value(session *s) {
    context_list *chain = context_list_create(CONTEXT_ROOT, "", "");
    context_list_append(chain, CONTEXT_DOMAIN, "UPDATE DOMAIN NAME 'example.com'\r\n", "COMMIT\r\n");
    // The value is sent only once the domain's context is reached; the chain is destroyed on both
    // paths.
    if (session_context_ensure(s, chain) == 0)
        with_response_scanner([&](response_scanner *scanner) {
            return do_command_eset(scanner, session_connection_get(s), "description", "first\r\n.\r\nlast");
        });
    context_list_destroy(chain);
}

// Goes three contexts below the root and back, so one input has to carry the replies for the whole
// way. The innermost context is left with DONE, the two above it with COMMIT.
inline void context_moves(session *s) {
    context_list *chain = context_list_create(CONTEXT_ROOT, "", "");
    context_list_append(chain, CONTEXT_DOMAIN, "UPDATE DOMAIN NAME 'example.com'\r\n", "COMMIT\r\n");
    context_list_append(chain, CONTEXT_ACCOUNT, "UPDATE ACCOUNT NAME joe\r\n", "COMMIT\r\n");
    context_list_append(chain, CONTEXT_LIMITS, "CONFIG LIMITS\r\n", "DONE\r\n");
    // Finalizing is tried only after every context of the chain was entered; when the replies
    // refuse one, just the chain is left to free.
    if (session_context_ensure(s, chain) == 0)
        session_context_finalize(s, chain, 0);
    context_list_destroy(chain);
}

// The selector byte is taken modulo the table's size: with four entries, byte 5 picks index 1, the
// top-level command. Adding or moving entries therefore changes which call an existing input
// reaches. The login alone is marked true, because it opens its own session instead of being
// handed one.
inline const Call kProtocolCalls[] = {
    {"login", after_login, true},
    {"top-level command", top_level_command, false},
    {"multi-line value", multi_line_value, false},
    {"context moves", context_moves, false},
};

// ---- the server

inline void server_settings(session *s) {
    server *sv = session_config_server(s);
    // The services and user maps are not destroyed separately here; only the server record is.
    server_services_get(sv);
    usermaps_load(sv, s);
    server_destroy(sv);
}

inline void config_text(session *s) {
    server *sv = session_config_server(s);
    config_file_destroy(server_config_file_get(sv, s));
    server_destroy(sv);
}

inline void log_rules(session *s) {
    server *sv = session_config_server(s);
    log_destroy(server_config_log(sv, s));
    server_destroy(sv);
}

// Each record is got through the one before it, and they are destroyed in the reverse order.
inline void listeners_of_service(session *s) {
    server *sv = session_config_server(s);
    pop3 *p = server_config_pop3(sv, s);
    listeners_destroy(pop3_listeners_get(p, s));
    pop3_destroy(p);
    server_destroy(sv);
}

// The chain is written out down to one fixed listener, so the rules are loaded without first
// loading a server, service or listener record.
inline void listener_rules(session *s) {
    context_list *chain = context_list_create(CONTEXT_ROOT, "", "");
    context_list_append(chain, CONTEXT_SERVER, "CONFIG SERVER\r\n", "COMMIT\r\n");
    context_list_append(chain, CONTEXT_POP3, "CONFIG POP3\r\n", "COMMIT\r\n");
    context_list_append(chain, CONTEXT_LISTENER, "UPDATE LISTENER address 0.0.0.0:110\r\n", "COMMIT\r\n");
    rules_destroy(rules_load(s, chain));
}

// Both listings are read in one call, the queue's first, so an input must answer them in that
// order. The quarantine is got from the queue and destroyed before it.
inline void queue_items(session *s) {
    queue *q = server_config_queue(s);
    queue_load_items(q, s);
    quarantine *qr = queue_quarantine_get(q, s);
    quarantine_load_items(qr, s);
    quarantine_destroy(qr);
    queue_destroy(q);
}

// With six entries, selector byte 8 picks index 2, the log rules.
inline const Call kServerCalls[] = {
    {"server settings", server_settings, false},  {"configuration text", config_text, false},
    {"log rules", log_rules, false},              {"listeners", listeners_of_service, false},
    {"listener rules", listener_rules, false},    {"queue", queue_items, false},
};

// ---- a domain

// Runs step on the domain example.com, opened first.
template <typename Step> void on_domain(session *s, Step step) {
    // Whatever this reads comes off the input first, and the step gets the bytes behind it.
    domain *d = session_update_domain(s, "example.com");
    if (d)
        step(d);
    // Also reached with a null domain when the opening failed. The step must not destroy the
    // domain itself.
    domain_destroy(d);
}

// Needs only the session, so it does not go through on_domain.
inline void activation_requests(session *s) { domain_activation_requests_destroy(domain_activation_requests_get(s)); }

inline void storages(session *s) {
    on_domain(s, [&](domain *d) { domain_storages_destroy(domain_storages_get(d, s)); });
}

// The account is destroyed within the step, while its domain still exists.
inline void account_quotas(session *s) {
    on_domain(s, [&](domain *d) {
        account *a = domain_update_account(d, s, "joe");
        quotas_destroy(account_quotas_get(a, s));
        account_destroy(a);
    });
}

// The list of domains is read at the top level, before a domain is opened; the accounts and
// mailing lists follow inside it.
inline void name_lists(session *s) {
    domain_list_destroy(session_domains_get(s, ""));
    on_domain(s, [&](domain *d) {
        account_list_destroy(domain_accounts_get(d, s, "j"));
        maillist_list_destroy(domain_maillists_get(d, s, ""));
    });
}

inline void registration(session *s) {
    on_domain(s, [&](domain *d) { domain_registration_destroy(domain_registration_get(d, s)); });
}

inline void default_filters(session *s) {
    on_domain(s, [&](domain *d) { filters_destroy(account_default_filters_get(d, s)); });
}

inline void domain_migration(session *s) {
    on_domain(s, [&](domain *d) {
        migration *m = domain_migration_get(s, d);
        // The settings need a record to go into, so they are skipped when none was made, while the
        // destroy below runs either way.
        if (m) {
            // The settings are fixed and all made before the migration runs, so that only the
            // server's bytes differ between inputs.
            migration_account_set(m, "joe");
            migration_host_set(m, "imap.example.org");
            migration_port_set(m, 143);
            migration_user_set(m, "joe");
            migration_password_set(m, "secret");
            migration_override_quota_set(m, 0);
            migration_delete_original_set(m, 0);
            migration_structure_only_set(m, 1);
            migration_migrate(m, s);
        }
        migration_destroy(m);
    });
}

inline void mailing_list(session *s) {
    on_domain(s, [&](domain *d) { maillist_destroy(domain_update_maillist(d, s, "news")); });
}

inline void repair_report(session *s) {
    on_domain(s, [&](domain *d) { repaired_account_destroy(domain_repair_account("joe", d, s)); });
}

// With nine entries, selector byte 10 picks index 1, the storages.
inline const Call kDomainCalls[] = {
    {"activation requests", activation_requests, false},
    {"storages", storages, false},
    {"account quotas", account_quotas, false},
    {"name lists", name_lists, false},
    {"registration", registration, false},
    {"default filters", default_filters, false},
    {"migration", domain_migration, false},
    {"mailing list", mailing_list, false},
    {"repair report", repair_report, false},
};

// ---- the administrators

inline void access_control_list(session *s) {
    aacl *a = session_aacl_get(s);
    // Both loads fill the list's own record, so destroying it is the only clean-up.
    if (a) {
        load_domain_principals(a, s, "example.com");
        load_resources(a, s);
    }
    aacl_destroy(a);
}

// Asks for the effective permissions twice, on the server and then on a domain, and destroys each
// result at once. Each level runs only if the one above gave a record.
inline void administrator(session *s) {
    aacl *a = session_aacl_get(s);
    if (a) {
        admin_user *u = aacl_admin_user_get(a, s, "joe");
        if (u) {
            permissions_destroy(admin_user_get_effective_permissions_on_server(u, s));
            permissions_destroy(admin_user_get_effective_permissions_on_domain(u, s, "example.com"));
        }
        admin_user_destroy(u);
    }
    aacl_destroy(a);
}

inline void administrator_group(session *s) {
    aacl *a = session_aacl_get(s);
    if (a)
        admin_group_destroy(aacl_admin_group_get(a, s, "helpdesk"));
    aacl_destroy(a);
}

// Two separate records of one domain, read one after the other from the same input.
inline void domain_permissions_and_limits(session *s) {
    on_domain(s, [&](domain *d) {
        domain_permissions_destroy(domain_permissions_get(d, s));
        admin_limits_destroy(admin_limits_get(d, s));
    });
}

// With four entries, selector byte 6 picks index 2, the administrator group.
inline const Call kAdminCalls[] = {
    {"access-control list", access_control_list, false},
    {"administrator", administrator, false},
    {"administrator group", administrator_group, false},
    {"domain permissions and limits", domain_permissions_and_limits, false},
};

} // namespace replyfuzz
