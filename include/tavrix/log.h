/* The logging service, its rules and its UDP listeners.
 *
 * The settings accessors of the log and log_rule records are generated
 * from their descriptions (server/log.rec, log_rule.rec) into the headers
 * included here.  The log's record type is `struct log` (the bare name is
 * the C library's logarithm).  Rules are added in their ADD context at
 * once and removed in memory; the log's save completes both on the server.
 * The default rule (priority 1000) is read in the service's context and
 * never saved: its setters change the values in memory only. */
#ifndef TAVRIX_LOG_H
#define TAVRIX_LOG_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/log_rec.h"
#include "tavrix/log_rule_rec.h"
#include "tavrix/server.h"
#include "tavrix/session.h"
#include "tavrix/udplistener.h"

TVX_BEGIN_DECLS

typedef struct log_rule_iterator log_rule_iterator;
typedef struct log_rule_command_iterator log_rule_command_iterator;
typedef struct pending_command pending_command;

/* "CONFIG LOG" below the server: a new record owned by the caller, or NULL. */
TVX_PHP TVX_API struct log *server_config_log(server *record, session *s);
/* Start or stop the service through its record; the server's services set
 * follows once the server accepted the command. */
TVX_PHP TVX_API int server_start_log_service(server *record, session *s);
TVX_PHP TVX_API int server_stop_log_service(server *record, session *s);

/* Enters the new rule's ADD context at once and reads the server's
 * defaults; the log's save creates it.  The rule is lent by the log; NULL
 * (nothing queued) when the server refused the ADD context. */
TVX_PHP TVX_API log_rule *log_rule_add(struct log *record, session *s, int priority);
/* Queues the removal for the log's save; the rule belongs to the queue
 * from then on.  -1 for a rule that is not one of the log's. */
TVX_PHP TVX_API int log_rule_remove(log_rule *rule, struct log *record);
TVX_PHP TVX_API int log_rule_remove_by_priority(struct log *record, int priority);
TVX_PHP TVX_API log_rule *log_rule_get_by_priority(struct log *record, int priority);
TVX_PHP TVX_API log_rule_iterator *log_rule_iterator_begin(struct log *record);
TVX_PHP TVX_API int log_rule_iterator_has_value(log_rule_iterator *it);
TVX_PHP TVX_API log_rule *log_rule_iterator_value(log_rule_iterator *it);
TVX_PHP TVX_API int log_rule_iterator_next(log_rule_iterator *it);
TVX_PHP TVX_API int log_rule_iterator_destroy(log_rule_iterator *it);
/* The queue of additions and removals not yet accepted by the server. */
TVX_API log_rule_command_iterator *log_rule_command_iterator_begin(struct log *record);
TVX_API int log_rule_command_iterator_has_value(log_rule_command_iterator *it);
TVX_API pending_command *log_rule_command_iterator_value(log_rule_command_iterator *it);
TVX_API int log_rule_command_iterator_next(log_rule_command_iterator *it);
TVX_API int log_rule_command_iterator_destroy(log_rule_command_iterator *it);

/* The service's UDP listeners; the caller frees them with
 * udplisteners_destroy. */
TVX_PHP TVX_API udplisteners *log_udplisteners_get(struct log *record, session *s);

TVX_API log_rule *log_rule_create(void);
TVX_API int log_rule_load(log_rule *rule, session *s);
/* Sends the changed settings (the priority first) in the rule's context
 * and leaves it with DONE; a committed new priority (or a committed
 * addition) becomes the rule's key.  The default rule is never saved (0). */
TVX_API int log_rule_save(log_rule *rule, session *s);
/* Frees only a rule that no log holds; 0, or -1. */
TVX_API int log_rule_destroy(void *rule);

TVX_END_DECLS

#endif
