// The chains of the session's entry points: each checks the entry point's
// arguments and builds the record's chain from the session's root chain;
// the entry point hands it to the record's loader, which takes it over.
// NULL (with the entries) when an argument is missing or refused, when the
// enter command would not fit in 256 bytes, or when memory runs out.
#pragma once

#include "session_impl.h"

// session_config_server: "CONFIG SERVER" (server_load).
context_list *root_chain_config_server(session *s);
// session_update_domain: "UPDATE DOMAIN NAME '<name>'" (domain_load).
context_list *root_chain_update_domain(session *s, const char *name);
// session_edit_domain_by_name / _by_location: "EDIT DOMAIN ..."
// (domain_registration_load).
context_list *root_chain_edit_domain_by_name(session *s, const char *name);
context_list *root_chain_edit_domain_by_location(session *s, const char *path);
// session_create_domain / session_create_subdomain (domain_registration_load).
context_list *root_chain_create_domain(session *s, const char *name, const char *path,
                                       const char *postmaster_password);
context_list *root_chain_create_subdomain(session *s, const char *prefix, const char *parent,
                                          const char *postmaster_password);
// session_imap_migration_get: "ENTER MIGRATION" (migration_load).
context_list *root_chain_imap_migration(session *s);
// session_aacl_get: "ENTER AACL" (aacl_load); NULL without an entry on a
// server older than major version 5.
context_list *root_chain_aacl(session *s);
// session_domains_get / session_all_domains_get: a copy of the root chain
// (domain_list_load / all_domain_list_load, which check the filter).
context_list *root_chain_domains(session *s);
