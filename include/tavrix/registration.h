/* A domain's registration: its name (or a subdomain's prefix and parent
 * domain), the postmaster's password, its storage locations, the groupware
 * switch and the registry dates.
 *
 * session_create_domain and session_create_subdomain open a creation on the
 * server, session_edit_domain_by_name / _by_location an edit of an existing
 * domain, domain_registration_get reads the registry information of a
 * loaded domain.  The record has no change marks: its save sends every
 * value it holds (the dates excepted) and commits; after the commit that
 * created a domain the record edits that domain.  The message storage
 * locations mirror the server until the first addition; from then on the
 * list holds the locations added through the record, whose ADD and REMOVE
 * commands the next save sends. */
#ifndef TAVRIX_REGISTRATION_H
#define TAVRIX_REGISTRATION_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/session.h"
#include "tavrix/string_list.h"

TVX_BEGIN_DECLS

typedef struct domain domain;
typedef struct domain_registration domain_registration;

/* Entry points; the record belongs to the caller. */
TVX_PHP TVX_API domain_registration *session_create_domain(session *s, const char *name, const char *path, const char *postmaster_passwd);
TVX_PHP TVX_API domain_registration *session_create_subdomain(session *s, const char *prefix, const char *parent, const char *postmaster_passwd);
TVX_PHP TVX_API domain_registration *session_edit_domain_by_name(session *s, const char *name);
TVX_PHP TVX_API domain_registration *session_edit_domain_by_location(session *s, const char *path);
TVX_PHP TVX_API domain_registration *domain_registration_get(domain *d, session *s);

TVX_API domain_registration *domain_registration_create(void);
/* Takes the chain over (freed with the record, or at once on failure). */
TVX_API domain_registration *domain_registration_load(session *s, context_list *chain);
TVX_PHP TVX_API int domain_registration_save(domain_registration *reg, session *s);
TVX_PHP TVX_API void domain_registration_destroy(domain_registration *reg);
TVX_API context_list *domain_registration_context_get(domain_registration *reg);
/* 0 unknown, 2 creation or editing parameters, 3 registry information. */
TVX_API int domain_registration_type_get(domain_registration *reg);

/* Name, password, prefix and parent domain: records of kind 2 only. */
TVX_PHP TVX_API const char *domain_registration_name_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_name_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_postmaster_passwd_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_postmaster_passwd_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_prefix_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_prefix_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_parent_domain_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_parent_domain_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_location_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_location_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_objects_location_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_objects_location_set(domain_registration *reg, const char *value);
TVX_PHP TVX_API const char *domain_registration_creation_date_get(domain_registration *reg);
TVX_PHP TVX_API const char *domain_registration_modification_date_get(domain_registration *reg);
TVX_PHP TVX_API const char *domain_registration_access_date_get(domain_registration *reg);
/* -1 while unknown, else 0 or 1; the setter needs a server above major
 * version 5. */
TVX_PHP TVX_API int domain_registration_groupware_support_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_groupware_support_set(domain_registration *reg, int value);

/* The message storage locations (lent), and their changes. */
TVX_PHP TVX_API string_list_header *domain_registration_message_locations_get(domain_registration *reg);
TVX_PHP TVX_API int domain_registration_message_location_add(domain_registration *reg, const char *path);
TVX_PHP TVX_API int domain_registration_message_location_remove(domain_registration *reg, const char *path);
/* The list's hooks: queue the entry's ADD or REMOVE command; 0 or -1. */
TVX_API int domain_registration_message_location_add_internal(void *reg, const char *type, string_list *entry);
TVX_API int domain_registration_message_location_remove_internal(void *reg, const char *type, string_list *entry);

TVX_END_DECLS

#endif
