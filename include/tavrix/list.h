/* Lists of child records and the queue of pending commands.
 *
 * A list is a ring of nodes {next, previous, value} under a header {first
 * node, count, element destroy function}; the count is -1 while the list has
 * not been loaded.  None of these is a PHP function. */
#ifndef TAVRIX_LIST_H
#define TAVRIX_LIST_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

typedef struct list_header list_header;
typedef struct list list;
/* Frees one element of a list. */
typedef int (*list_element_destroy)(void *value);

TVX_API list_header list_header_init(list_element_destroy destroy);
/* Destroys every node and its value; the header stays, empty, count -1. */
TVX_API int list_header_destroy(list_header *header);
TVX_API list *list_create(void *value);
TVX_API int list_destroy(list *node, list_element_destroy destroy);
TVX_API int list_append(list_header *header, void *value);
TVX_API int list_append_not_null(list_header *header, void *value);
TVX_API int list_append_existing(list_header *header, list *node);
/* Unlinks the node (kept by the caller, its links cleared). */
TVX_API int list_remove(list_header *header, list *node);
/* Unlinks the first node holding this very value (the value is kept); -1
 * without an entry when no node holds it.  The list keeps the unlinked node
 * until list_header_destroy, so that an iterator standing on it ends. */
TVX_API int list_remove_value(list_header *header, void *value);
/* Unlinks the node and destroys its value; the node is kept as above. */
TVX_API int list_remove_destroy(list_header *header, list *node);

/* Pending commands: {item, kind} records queued by an owner's child setters
 * and replayed by its save.  Odd kinds add the item (the owner's child list
 * keeps it), even kinds remove it (the queue owns the item from then on). */
typedef struct pending_command pending_command;
/* Sends one queued command; 0 or -1. */
typedef int (*pending_command_send)(void *context, pending_command *command);

TVX_API pending_command *pending_command_create(void *item, int kind);
/* Frees the record, and its item when the kind is a removal (and the node
 * it kept for the item). */
TVX_API int pending_command_free(pending_command *command, list_element_destroy destroy_item);
/* Appends the item to the child list and {item, kind} to the queue: both or
 * neither. */
TVX_API int pending_command_add(list_header *children, list_header *queue, void *item, int kind);
/* Moves the item from the child list to the queue as {item, kind}: the item
 * ends up in exactly one of them. */
TVX_API int pending_command_remove(list_header *children, list_header *queue, void *item, int kind);
/* The same for an owner that keeps what it removed until it is destroyed
 * itself: the removal also carries the node that will hold the item in the
 * owner's list of removed entries (pending_command_drain_into,
 * pending_command_clear), so that handing it over cannot fail. */
TVX_API int pending_command_remove_kept(list_header *children, list_header *queue, void *item, int kind);
/* Sends the queue in order; the first failure stops it (-1) and leaves the
 * queue as it was; when every command succeeded the queue is emptied (count
 * -1), freeing the removed items, and the result is 0. */
TVX_API int pending_command_replay(list_header *queue, pending_command_send send, void *context);
/* Like pending_command_replay, but each command the server accepted leaves
 * the queue at once (freed through the queue's destroy function), so that
 * after a refusal the queue holds exactly what the server has not taken:
 * a later save neither repeats an accepted change nor loses a refused one.
 * 0 when the queue was emptied (count -1 again), -1 at the first failure. */
TVX_API int pending_command_drain(list_header *queue, pending_command_send send, void *context);
/* pending_command_drain for an owner that keeps removed entries: the item
 * of each accepted removal made by pending_command_remove_kept joins
 * `removed` (not freed, still alive) instead of going with its command.
 * NULL `removed` frees it as pending_command_drain does. */
TVX_API int pending_command_drain_into(list_header *queue, pending_command_send send, void *context,
                                       list_header *removed);
/* Drops every command of the queue unsent (a reset): the items of kept
 * removals join `removed` as above, the rest is freed; count -1. */
TVX_API int pending_command_clear(list_header *queue, list_header *removed);
/* Moves every node of `from` to the end of `to`, in order (values and all),
 * leaving `from` empty (count 0); 0, or -1 for a NULL header. */
TVX_API int list_splice(list_header *to, list_header *from);

TVX_END_DECLS

#endif
