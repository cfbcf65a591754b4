/* Message filters at every level of the configuration: the server, a
 * domain, a domain's defaults for new accounts, an account, an account
 * class, a mailing list, a group, a forwarder and a folder recipient.
 *
 * A filters record holds four lists of filters, one per kind (script,
 * socket, active and integrated filters; integrated filters only at the
 * server level), each filter a small settings record in its own context
 * below the filters context.  The record owns every filter it ever held:
 * the getters, lookups and iterator values lend them, and a filter that
 * leaves the lists (a removal, a reset) stays readable until
 * filters_destroy.  The accessors of the records are generated into the
 * headers included here. */
#ifndef TAVRIX_FILTERS_H
#define TAVRIX_FILTERS_H

#include "tavrix/account_class_rec.h"
#include "tavrix/account_rec.h"
#include "tavrix/active_filter_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/domain_rec.h"
#include "tavrix/filters_rec.h"
#include "tavrix/folder_rcpt_rec.h"
#include "tavrix/forwarder_rec.h"
#include "tavrix/group_rec.h"
#include "tavrix/integrated_filter_rec.h"
#include "tavrix/maillist_rec.h"
#include "tavrix/script_filter_rec.h"
#include "tavrix/server_rec.h"
#include "tavrix/session.h"
#include "tavrix/socket_filter_rec.h"
#include "tavrix/update_status_rec.h"

TVX_BEGIN_DECLS

typedef struct filters_iterator filters_iterator;
typedef struct if_config_params if_config_params;

/* The filters of each level.  The level of a record is that of the context
 * its filters context stands in. */
TVX_PHP TVX_API filters *server_filters_get(server *record, session *s);
TVX_PHP TVX_API filters *domain_filters_get(domain *d, session *s);
/* NULL without an entry on servers before major version 5. */
TVX_PHP TVX_API filters *account_default_filters_get(domain *d, session *s);
TVX_PHP TVX_API filters *account_filters_get(account *a, session *s);
TVX_PHP TVX_API filters *account_class_filters_get(account_class *c, session *s);
TVX_PHP TVX_API filters *maillist_filters_get(maillist *l, session *s);
TVX_PHP TVX_API filters *group_filters_get(group *g, session *s);
TVX_PHP TVX_API filters *forwarder_filters_get(forwarder *f, session *s);
TVX_PHP TVX_API filters *folder_rcpt_filters_get(folder_rcpt *r, session *s);

/* Reads the level the chain reaches ("LIST FILTERS", then each filter in
 * its context); takes the chain over. */
TVX_API filters *filters_load(session *s, context_list *chain);
/* Frees the record with every filter it ever held. */
TVX_PHP TVX_API int filters_destroy(filters *record);
/* 1 or 0 for an account's filters on servers of major version 5 and
 * later; -1 at every other level. */
TVX_PHP TVX_API int filters_are_inherited(filters *record);

/* The current filters of a kind: -1 while there is none. */
TVX_API int script_filters_count(filters *record);
TVX_API int socket_filter_count(filters *record);
TVX_API int active_filter_count(filters *record);

/* The first current filter with this name (without regard to case) or
 * priority, lent; NULL when there is none. */
TVX_PHP TVX_API script_filter *filters_script_filter_get_by_name(filters *record, const char *name);
TVX_PHP TVX_API socket_filter *filters_socket_filter_get_by_name(filters *record, const char *name);
TVX_PHP TVX_API integrated_filter *filters_integrated_filter_get_by_name(filters *record, const char *name);
TVX_PHP TVX_API active_filter *filters_active_filter_get_by_priority(filters *record, int priority);

/* One iterator type over the current filters of each kind; the value
 * function of another kind refuses it. */
TVX_PHP TVX_API filters_iterator *script_filter_iterator_begin(filters *record);
TVX_PHP TVX_API filters_iterator *socket_filter_iterator_begin(filters *record);
TVX_PHP TVX_API filters_iterator *active_filter_iterator_begin(filters *record);
TVX_PHP TVX_API filters_iterator *integrated_filter_iterator_begin(filters *record);
TVX_PHP TVX_API int filters_iterator_has_value(filters_iterator *it);
TVX_PHP TVX_API int filters_iterator_next(filters_iterator *it);
TVX_PHP TVX_API script_filter *script_filter_iterator_value(filters_iterator *it);
TVX_PHP TVX_API socket_filter *socket_filter_iterator_value(filters_iterator *it);
TVX_PHP TVX_API active_filter *active_filter_iterator_value(filters_iterator *it);
TVX_PHP TVX_API integrated_filter *integrated_filter_iterator_value(filters_iterator *it);
TVX_PHP TVX_API int filters_iterator_destroy(filters_iterator *it);

/* "filteringOn" and "applyOn" change only once the server showed a value
 * for them: otherwise the setter gives -1 and changes nothing. */
TVX_PHP TVX_API const char *active_filter_filtering_on_get(active_filter *filter);
TVX_PHP TVX_API int active_filter_filtering_on_set(active_filter *filter, const char *value);
TVX_PHP TVX_API const char *active_filter_apply_on_get(active_filter *filter);
TVX_PHP TVX_API int active_filter_apply_on_set(active_filter *filter, const char *value);

/* Additions: the filter's ADD context is entered at once (its settings are
 * those the server proposes) and the record's save completes it; the
 * filter is lent.  Every text is required; those of the ADD command travel
 * as one word (the integrated filter's command as the rest of the line).
 * The ADD command of a script filter carries no type: the save sends it. */
TVX_PHP TVX_API script_filter *filters_add_script_filter(filters *record, session *s, const char *name, const char *type, const char *file);
TVX_PHP TVX_API socket_filter *filters_add_socket_filter(filters *record, session *s, const char *name, const char *address, const char *protocol_file);
TVX_PHP TVX_API active_filter *filters_add_active_filter(filters *record, session *s, int priority, const char *filter_name, const char *filter_type);
/* At the server level only. */
TVX_PHP TVX_API integrated_filter *filters_add_integrated_filter(filters *record, session *s, const char *name, const char *type, const char *command);

/* Removals: a filter of the record's current list leaves it at once and
 * stays readable; the save sends its REMOVE (an addition never saved sends
 * nothing).  -1 for a filter the list does not hold. */
TVX_PHP TVX_API int filters_remove_script_filter(filters *record, script_filter *filter);
TVX_PHP TVX_API int filters_remove_socket_filter(filters *record, socket_filter *filter);
TVX_PHP TVX_API int filters_remove_active_filter(filters *record, active_filter *filter);
TVX_PHP TVX_API int filters_remove_integrated_filter(filters *record, integrated_filter *filter);
TVX_PHP TVX_API int filters_remove_script_filter_by_name(filters *record, const char *name);
TVX_PHP TVX_API int filters_remove_socket_filter_by_name(filters *record, const char *name);
TVX_PHP TVX_API int filters_remove_integrated_filter_by_name(filters *record, const char *name);
TVX_PHP TVX_API int filters_remove_active_filter_by_priority(filters *record, int priority);

/* Sends, kind by kind (script, socket, active, integrated), the pending
 * removals under the keys the server knows and each added or changed
 * filter in its own context (the key first, then DONE); then the changed
 * log settings and the level's leave command.  The first failure ends the
 * save: what was done stays done, the rest stays pending. */
TVX_PHP TVX_API int filters_save(filters *record, session *s);
/* "RESET" in the filters context, then the level is read again: the
 * record's former filters are detached (never sent). */
TVX_PHP TVX_API int filters_reset(filters *record, session *s);
/* "UPLOAD FILTER" in the script filter's context, the text as a body. */
TVX_PHP TVX_API int filters_upload_script_filter(script_filter *filter, session *s, const char *data);

/* The parameters of an integrated filter ("LIST ConfigParams" in its
 * context), in the server's order: a list of nodes that belongs to the
 * caller.  NULL when the filter has none, and on failure.  Walking it with
 * integrated_filter_params_next frees each node it leaves; the last node
 * (and at any time the rest of the list from a node on) goes with
 * integrated_filter_params_destroy.  A freed node is refused: its name and
 * value are NULL, next and destroy do nothing. */
TVX_PHP TVX_API if_config_params *load_integrated_filter_params(integrated_filter *filter, session *s);
TVX_PHP TVX_API const char *integrated_filter_params_name(if_config_params *node);
TVX_PHP TVX_API const char *integrated_filter_params_value(if_config_params *node);
TVX_PHP TVX_API if_config_params *integrated_filter_params_next(if_config_params *node);
TVX_PHP TVX_API void integrated_filter_params_destroy(if_config_params *node);
/* Appends a node (copies of name and value) to the list; the head, or the
 * new node for an empty list. */
TVX_API if_config_params *new_integrated_filter_params(if_config_params *head, const char *name, const char *value);

/* One parameter changed at once in the filter's context (the name one
 * word, the value in double quotes), then DONE.  Refused for a filter not
 * saved yet. */
TVX_PHP TVX_API int filters_integrated_filter_add_param(integrated_filter *filter, session *s, const char *name, const char *value);
TVX_PHP TVX_API int filters_integrated_filter_update_param(integrated_filter *filter, session *s, const char *name, const char *value);
TVX_PHP TVX_API int filters_integrated_filter_remove_param(integrated_filter *filter, session *s, const char *name);
/* "UPDATE database" in the filter's context (refused for a filter not
 * saved yet), and the status of the update ("show databaseupdatestatus"),
 * which belongs to the caller. */
TVX_PHP TVX_API int filters_update_database_integrated_filter(integrated_filter *filter, session *s);
TVX_PHP TVX_API update_status *filters_database_update_status_integrated_filter(integrated_filter *filter, session *s);
TVX_API update_status *filters_database_status_load(session *s, context_list *chain);
TVX_PHP TVX_API int filters_database_status_destroy(update_status *status);

/* Filters made and freed by the record (the major version is not used). */
TVX_API script_filter *script_filter_create(int major);
TVX_API socket_filter *socket_filter_create(int major);
TVX_API active_filter *active_filter_create(int major);
TVX_API integrated_filter *integrated_filter_create(int major);
TVX_API int script_filter_free(void *filter);
TVX_API int socket_filter_free(void *filter);
TVX_API int active_filter_free(void *filter);
TVX_API int integrated_filter_free(void *filter);

TVX_END_DECLS

#endif
