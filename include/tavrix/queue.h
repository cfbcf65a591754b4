/* The message queue and the quarantine: listing their messages, acting on
 * single messages, and filters that select messages and act on all of them.
 *
 * The queue is reached from the session (server_config_queue), the
 * quarantine from the queue (queue_quarantine_get); both belong to the
 * caller.  Their messages are items made from the server's listing, lent
 * by the queue, the quarantine or the filter that listed them; the item
 * getters are generated into queue_item_rec.h and quarantine_item_rec.h.
 * Single-message actions and filters need a server of major version 5 or
 * later; listing, forcing a delivery run and reaching the quarantine work
 * with every version. */
#ifndef TAVRIX_QUEUE_H
#define TAVRIX_QUEUE_H

#include "tavrix/api.h"
#include "tavrix/context.h"
#include "tavrix/quarantine_item_rec.h"
#include "tavrix/queue_item_rec.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

typedef struct queue queue;
typedef struct quarantine quarantine;
typedef struct queue_filter queue_filter;
typedef struct quarantine_filter quarantine_filter;
typedef struct queue_item_iterator queue_item_iterator;
typedef struct quarantine_item_iterator quarantine_item_iterator;
typedef struct queue_filter_item_iterator queue_filter_item_iterator;
typedef struct quarantine_filter_item_iterator quarantine_filter_item_iterator;

/* The status words of the filters, in the order of their codes (1 first). */
TVX_API extern const char *const codes[6];
TVX_API extern const char *const quarantine_codes[7];

/* The queue.  Its list context is "ENTER QUEUE" (major version 5 and
 * later) or "ENTER REPORTING"; its command context "ENTER QUEUE" or
 * "ENTER COMMANDS", "ENTER SERVER"; all left with BACK. */
TVX_PHP TVX_API queue *server_config_queue(session *s);
TVX_API queue *queue_create(int version);
/* Takes both chains over (frees them when the queue cannot be made). */
TVX_API queue *queue_load(session *s, context_list *list_chain, context_list *command_chain);
TVX_PHP TVX_API int queue_destroy(queue *q);
TVX_API int queue_get_ver(queue *q);
TVX_API context_list *queue_get_context(queue *q);
/* Lists the messages ("LIST", or "VIEW QUEUE" before version 5) and appends
 * them to the queue's items; 0 or -1. */
TVX_PHP TVX_API int queue_load_items(queue *q, session *s);
/* "FORCE QUEUE" in the command context. */
TVX_PHP TVX_API int queue_force_delivery(queue *q, session *s);
TVX_PHP TVX_API int queue_delete_message(queue_item *item, queue *q, session *s);
TVX_PHP TVX_API int queue_delete_message_by_id(const char *id, queue *q, session *s);
TVX_PHP TVX_API int queue_retry_message(queue_item *item, queue *q, session *s);
TVX_PHP TVX_API int queue_retry_message_by_id(const char *id, queue *q, session *s);
TVX_PHP TVX_API int queue_send_ndr_for_message(queue_item *item, queue *q, session *s);
TVX_PHP TVX_API int queue_send_ndr_for_message_by_id(const char *id, queue *q, session *s);
TVX_PHP TVX_API queue_item_iterator *queue_item_iterator_begin(queue *q);
TVX_PHP TVX_API int queue_item_iterator_has_value(queue_item_iterator *it);
TVX_PHP TVX_API queue_item *queue_item_iterator_value(queue_item_iterator *it);
TVX_PHP TVX_API int queue_item_iterator_next(queue_item_iterator *it);
TVX_PHP TVX_API int queue_item_iterator_destroy(queue_item_iterator *it);

/* Items from the rows of a listing: seven cells (before version 5) or ten;
 * NULL when memory runs out. */
TVX_API queue_item *queue_item_load(int version, const char *const *cells);
TVX_API queue_item *queue_item_load_5(int version, const char *const *cells);
/* -1 for a missing item and for one a queue or filter lists (lent: the list
 * frees it); else frees it, 0.  queue_item_destroy2 is the lists' element
 * destroy function. */
TVX_API int queue_item_destroy(queue_item *item);
TVX_API int queue_item_destroy2(void *item);

/* The quarantine, one level below the queue's list context
 * ("ENTER QUARANTINE", left with BACK). */
TVX_PHP TVX_API quarantine *queue_quarantine_get(queue *q, session *s);
TVX_API quarantine *quarantine_create(int version);
TVX_API quarantine *quarantine_load(session *s, context_list *chain);
TVX_PHP TVX_API int quarantine_destroy(quarantine *qr);
TVX_API int quarantine_get_ver(quarantine *qr);
TVX_API context_list *quarantine_get_context(quarantine *qr);
TVX_PHP TVX_API int quarantine_load_items(quarantine *qr, session *s);
TVX_PHP TVX_API int quarantine_delete_message(quarantine_item *item, quarantine *qr, session *s);
TVX_PHP TVX_API int quarantine_delete_message_by_id(const char *id, quarantine *qr, session *s);
TVX_PHP TVX_API int quarantine_deliver_message(quarantine_item *item, quarantine *qr, session *s);
TVX_PHP TVX_API int quarantine_deliver_message_by_id(const char *id, quarantine *qr, session *s);
TVX_PHP TVX_API quarantine_item_iterator *quarantine_item_iterator_begin(quarantine *qr);
TVX_PHP TVX_API int quarantine_item_iterator_has_value(quarantine_item_iterator *it);
TVX_PHP TVX_API quarantine_item *quarantine_item_iterator_value(quarantine_item_iterator *it);
TVX_PHP TVX_API int quarantine_item_iterator_next(quarantine_item_iterator *it);
TVX_PHP TVX_API int quarantine_item_iterator_destroy(quarantine_item_iterator *it);
TVX_API quarantine_item *quarantine_item_load(const char *const *cells);
/* As queue_item_destroy and queue_item_destroy2. */
TVX_API int quarantine_item_destroy(quarantine_item *item);
TVX_API int quarantine_item_destroy2(void *item);

/* Filters.  Relations are -1 (less than), 0 (equal) or 1 (greater than);
 * negate 0 selects equal texts, 1 different ones.  Sizes are megabytes,
 * kilobytes and bytes, ages days, hours, minutes and seconds, added up in
 * 64 bits; negative parts are refused.  A refused restriction returns -1
 * and leaves the filter as it was.  apply_filter sends one "LIST FILTER"
 * command, keeps the listed messages as the filter's items and then acts on
 * them: 1 RETRY, 2 NDR, 3 DELETE (4 DELIVER for the quarantine), anything
 * else nothing. */
TVX_PHP TVX_API queue_filter *queue_create_filter(queue *q);
TVX_API queue_filter *queue_filter_create(queue *q);
TVX_PHP TVX_API int queue_filter_destroy(queue_filter *filter);
TVX_PHP TVX_API int impose_size_restriction(queue_filter *filter, int megabytes, int kilobytes, int bytes, int relation);
TVX_PHP TVX_API int impose_age_restriction(queue_filter *filter, int days, int hours, int minutes, int seconds, int relation);
TVX_PHP TVX_API int impose_retries_restriction(queue_filter *filter, int count, int relation);
TVX_PHP TVX_API int impose_next_schedule_restriction(queue_filter *filter, const char *text, int relation);
TVX_PHP TVX_API int impose_status_restriction(queue_filter *filter, int status);
TVX_PHP TVX_API int impose_sender_restriction(queue_filter *filter, const char *text, int negate);
TVX_PHP TVX_API int impose_recipient_restriction(queue_filter *filter, const char *text, int negate);
TVX_PHP TVX_API int apply_filter(queue_filter *filter, queue *q, session *s, int action);
TVX_PHP TVX_API queue_filter_item_iterator *queue_filter_item_iterator_begin(queue_filter *filter);
TVX_PHP TVX_API int queue_filter_item_iterator_has_value(queue_filter_item_iterator *it);
TVX_PHP TVX_API queue_item *queue_filter_item_iterator_value(queue_filter_item_iterator *it);
TVX_PHP TVX_API int queue_filter_item_iterator_next(queue_filter_item_iterator *it);
TVX_PHP TVX_API int queue_filter_item_iterator_destroy(queue_filter_item_iterator *it);

TVX_PHP TVX_API quarantine_filter *quarantine_create_filter(quarantine *qr);
TVX_API quarantine_filter *quarantine_filter_create(quarantine *qr);
TVX_PHP TVX_API int quarantine_filter_destroy(quarantine_filter *filter);
TVX_PHP TVX_API int quarantine_impose_size_restriction(quarantine_filter *filter, int megabytes, int kilobytes, int bytes, int relation);
TVX_PHP TVX_API int quarantine_impose_age_restriction(quarantine_filter *filter, int days, int hours, int minutes, int seconds, int relation);
TVX_PHP TVX_API int quarantine_impose_retries_restriction(quarantine_filter *filter, int count, int relation);
TVX_PHP TVX_API int quarantine_impose_next_schedule_restriction(quarantine_filter *filter, const char *text, int relation);
TVX_API int quarantine_impose_status_restriction(quarantine_filter *filter, int status);
TVX_PHP TVX_API int quarantine_impose_sender_restriction(quarantine_filter *filter, const char *text, int negate);
TVX_PHP TVX_API int quarantine_impose_recipient_restriction(quarantine_filter *filter, const char *text, int negate);
TVX_PHP TVX_API int quarantine_apply_filter(quarantine_filter *filter, quarantine *qr, session *s, int action);
TVX_PHP TVX_API quarantine_filter_item_iterator *quarantine_filter_item_iterator_begin(quarantine_filter *filter);
TVX_PHP TVX_API int quarantine_filter_item_iterator_has_value(quarantine_filter_item_iterator *it);
TVX_PHP TVX_API quarantine_item *quarantine_filter_item_iterator_value(quarantine_filter_item_iterator *it);
TVX_PHP TVX_API int quarantine_filter_item_iterator_next(quarantine_filter_item_iterator *it);
TVX_PHP TVX_API int quarantine_filter_item_iterator_destroy(quarantine_filter_item_iterator *it);

TVX_END_DECLS

#endif
