/* TCP listeners of a service with their SSL control, the access control of
 * a service, and the IP allow and deny rules of both.
 *
 * The settings accessors of the listener, SSL control and access control
 * records are generated from their descriptions (server/listener.rec,
 * ssl_control.rec, access_control.rec) into the headers included here. */
#ifndef TAVRIX_LISTENER_H
#define TAVRIX_LISTENER_H

#include "tavrix/access_control_rec.h"
#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/listener_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/ssl_control_rec.h"

TVX_BEGIN_DECLS

typedef struct listeners listeners;
typedef struct listener_iterator listener_iterator;
typedef struct rules rules;
typedef struct allow_rule allow_rule;
typedef struct deny_rule deny_rule;
typedef struct allow_rule_iterator allow_rule_iterator;
typedef struct deny_rule_iterator deny_rule_iterator;

/* ---- Allow and deny rules --------------------------------------------- */

/* Splits "start-end" (IP-set form) or "start/end" (network form) in place;
 * *network is 1 for network form.  0, or -1 for a text without either
 * separator or with an empty part. */
TVX_API int range_split(char *text, char **start, char **end, int *network);
/* The range text of a rule, a new string the caller frees (NULL on failure). */
TVX_API char *allow_rule_range(allow_rule *rule);
TVX_API char *deny_rule_range(deny_rule *rule);

TVX_API rules *rules_create(context_list *chain);
/* Takes the chain over; lists both kinds of rule in the owner's context. */
TVX_API rules *rules_load(session *s, context_list *chain);
TVX_PHP TVX_API int allow_rules_load(rules *record, session *s);
TVX_PHP TVX_API int deny_rules_load(rules *record, session *s);
TVX_PHP TVX_API int rules_save(rules *record, session *s);
TVX_PHP TVX_API int rules_destroy(rules *record);

/* An allow rule is created on the server at once (its ADD context is
 * entered and its defaults read); a deny rule only in memory.  Both are
 * committed by rules_save.  The rules are lent by the record. */
TVX_PHP TVX_API allow_rule *allow_rule_add(rules *record, session *s, const char *start, const char *end, int network);
TVX_PHP TVX_API deny_rule *deny_rule_add(rules *record, const char *start, const char *end, int network);
TVX_PHP TVX_API int allow_rule_remove(rules *record, allow_rule *rule);
TVX_PHP TVX_API int deny_rule_remove(rules *record, deny_rule *rule);
TVX_PHP TVX_API allow_rule *rules_allow_rule_get_by_ip_range(rules *record, const char *range);
TVX_PHP TVX_API deny_rule *rules_deny_rule_get_by_ip_range(rules *record, const char *range);
TVX_PHP TVX_API int rules_allow_rule_remove_by_ip_range(rules *record, const char *range);
TVX_PHP TVX_API int rules_deny_rule_remove_by_ip_range(rules *record, const char *range);

TVX_PHP TVX_API int allow_rule_enable_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_enable_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_priority_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_priority_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_maxConnections_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_maxConnections_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_maxIntervalConnections_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_maxIntervalConnections_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_timeInterval_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_timeInterval_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_peerMaxConnections_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_peerMaxConnections_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_peerMaxIntervalConnections_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_peerMaxIntervalConnections_set(allow_rule *rule, int value);
TVX_PHP TVX_API int allow_rule_peerTimeInterval_get(allow_rule *rule);
TVX_PHP TVX_API int allow_rule_peerTimeInterval_set(allow_rule *rule, int value);
TVX_PHP TVX_API int deny_rule_enable_get(deny_rule *rule);
TVX_PHP TVX_API int deny_rule_enable_set(deny_rule *rule, int value);
TVX_PHP TVX_API int deny_rule_priority_get(deny_rule *rule);
TVX_PHP TVX_API int deny_rule_priority_set(deny_rule *rule, int value);

/* Range parts: the IP-set getters give "" for a rule in network form and
 * the network getters "" for one in IP-set form; the setters refuse a rule
 * of the other form and a value with a blank, CR or LF (-1, no entry). */
TVX_PHP TVX_API const char *allow_rule_start_ip_get(allow_rule *rule);
TVX_PHP TVX_API const char *allow_rule_end_ip_get(allow_rule *rule);
TVX_PHP TVX_API const char *allow_rule_network_get(allow_rule *rule);
TVX_PHP TVX_API const char *allow_rule_netmask_get(allow_rule *rule);
TVX_PHP TVX_API const char *deny_rule_start_ip_get(deny_rule *rule);
TVX_PHP TVX_API const char *deny_rule_end_ip_get(deny_rule *rule);
TVX_PHP TVX_API const char *deny_rule_network_get(deny_rule *rule);
TVX_PHP TVX_API const char *deny_rule_netmask_get(deny_rule *rule);
TVX_PHP TVX_API int allow_rule_start_ip_set(allow_rule *rule, const char *value);
TVX_PHP TVX_API int allow_rule_end_ip_set(allow_rule *rule, const char *value);
TVX_PHP TVX_API int allow_rule_network_set(allow_rule *rule, const char *value);
TVX_PHP TVX_API int allow_rule_netmask_set(allow_rule *rule, const char *value);
TVX_PHP TVX_API int allow_rule_is_ip_set_form(allow_rule *rule);
TVX_PHP TVX_API int deny_rule_is_ip_set_form(deny_rule *rule);

TVX_PHP TVX_API allow_rule_iterator *allow_rule_iterator_begin(rules *record);
TVX_PHP TVX_API int allow_rule_iterator_has_value(allow_rule_iterator *it);
TVX_PHP TVX_API allow_rule *allow_rule_iterator_value(allow_rule_iterator *it);
TVX_PHP TVX_API int allow_rule_iterator_next(allow_rule_iterator *it);
TVX_PHP TVX_API int allow_rule_iterator_destroy(allow_rule_iterator *it);
TVX_PHP TVX_API deny_rule_iterator *deny_rule_iterator_begin(rules *record);
TVX_PHP TVX_API int deny_rule_iterator_has_value(deny_rule_iterator *it);
TVX_PHP TVX_API deny_rule *deny_rule_iterator_value(deny_rule_iterator *it);
TVX_PHP TVX_API int deny_rule_iterator_next(deny_rule_iterator *it);
TVX_PHP TVX_API int deny_rule_iterator_destroy(deny_rule_iterator *it);

/* ---- Access control ---------------------------------------------------- */

TVX_API access_control *access_control_create(int major);
/* Frees only an access control record; 0, or -1 for anything else. */
TVX_PHP TVX_API int access_control_destroy(void *record);
/* The service-wide allow and deny rules, listed in the access control's
 * context; the caller frees them with rules_destroy. */
TVX_PHP TVX_API rules *access_control_get_rules(access_control *record, session *s);

/* ---- SSL control ------------------------------------------------------- */

TVX_API ssl_control *ssl_control_create(int major);
/* Frees only an SSL control record; 0, or -1 for anything else. */
TVX_PHP TVX_API int ssl_control_destroy(void *record);

/* ---- TCP listener ------------------------------------------------------ */

TVX_API listener *listener_create(void);
/* Frees only a listener that no listeners set holds; 0, or -1. */
TVX_PHP TVX_API int listener_destroy(void *record);
TVX_API int listener_load(listener *record, session *s);
TVX_PHP TVX_API rules *listener_get_rules(listener *record, session *s);
TVX_PHP TVX_API ssl_control *listener_get_ssl_control(listener *record, session *s);

/* ---- Listener collections ---------------------------------------------- */

TVX_API listeners *listeners_create(void);
/* Takes the chain over (freed on failure). */
TVX_API listeners *listeners_load(session *s, context_list *chain);
TVX_PHP TVX_API void listeners_destroy(listeners *set);
TVX_PHP TVX_API listener *listeners_add(listeners *set, session *s, const char *address);
TVX_PHP TVX_API int listeners_remove(listeners *set, session *s, listener *member);
TVX_PHP TVX_API int listeners_remove_by_address(listeners *set, session *s, const char *address);
TVX_PHP TVX_API listener *listeners_get_by_address(listeners *set, const char *address);
TVX_PHP TVX_API listener_iterator *listener_iterator_begin(listeners *set);
TVX_PHP TVX_API int listener_iterator_has_value(listener_iterator *it);
TVX_PHP TVX_API listener *listener_iterator_value(listener_iterator *it);
TVX_PHP TVX_API int listener_iterator_next(listener_iterator *it);
TVX_PHP TVX_API int listener_iterator_destroy(listener_iterator *it);

/* ---- The POP3, IMAP and CLI services' children ------------------------- */

/* NULL (no entry) before server version 5; the caller frees the result
 * with access_control_destroy. */
TVX_PHP TVX_API access_control *pop3_get_access_control(pop3 *record, session *s);
TVX_PHP TVX_API access_control *imap_get_access_control(imap *record, session *s);
TVX_PHP TVX_API access_control *cli_get_access_control(cli *record, session *s);
/* The caller frees the result with listeners_destroy. */
TVX_PHP TVX_API listeners *pop3_listeners_get(pop3 *record, session *s);
TVX_PHP TVX_API listeners *imap_listeners_get(imap *record, session *s);
TVX_PHP TVX_API listeners *cli_listeners_get(cli *record, session *s);

TVX_END_DECLS

#endif
