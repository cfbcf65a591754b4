/* Context chains: where a record lives in the CLI's tree of contexts.
 *
 * A chain is a list of nodes from the top level (the session's root node)
 * down to a record's own context; each node holds the command that enters
 * its context and the command that leaves it after a save.  None of these
 * functions is a PHP function. */
#ifndef TAVRIX_CONTEXT_H
#define TAVRIX_CONTEXT_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

/* The kinds of context.  CONTEXT_NONE adds no node (a constructor given it
 * only copies the chain).  The values marked "unused" belong to the
 * enumeration but nothing makes a node of them. */
typedef enum context {
    CONTEXT_NONE = 0,
    CONTEXT_ROOT = 1,
    CONTEXT_CREATE_DOMAIN = 2,
    CONTEXT_EDIT_DOMAIN = 3,
    CONTEXT_CREATE_SUBDOMAIN = 4,
    CONTEXT_SERVER = 5,
    CONTEXT_DOMAIN = 6,
    CONTEXT_ACCOUNT = 7,
    CONTEXT_SPE = 8,                   /* parent commit */
    CONTEXT_MIGRATION_DATA = 9,        /* parent commit */
    CONTEXT_LIMITS = 10,               /* parent commit */
    CONTEXT_UNUSED_11 = 11,
    CONTEXT_UNUSED_12 = 12,
    CONTEXT_QUOTAS = 13,               /* parent commit */
    CONTEXT_CONTACT_INFO = 14,         /* parent commit */
    CONTEXT_WEBMAIL_DATA = 15,         /* parent commit */
    CONTEXT_PUBLIC_FOLDERS = 16,
    CONTEXT_DOMAIN_OBJECT = 17,        /* forwarders, groups, mailing lists */
    CONTEXT_FILTERS = 18,              /* parent commit */
    CONTEXT_UNUSED_19 = 19,            /* parent commit */
    CONTEXT_ADD_FILTER = 20,           /* script and integrated filters */
    CONTEXT_ADD_SOCKET_FILTER = 21,
    CONTEXT_ADD_ACTIVE_FILTER = 22,
    CONTEXT_UNUSED_23 = 23,
    CONTEXT_SCRIPT_FILTER = 24,
    CONTEXT_SOCKET_FILTER = 25,
    CONTEXT_ACTIVE_FILTER = 26,
    CONTEXT_INTEGRATED_FILTER = 27,
    CONTEXT_FOLDER_RECIPIENT = 28,
    CONTEXT_USERMAP = 29,              /* parent commit */
    CONTEXT_LISTENER = 30,
    CONTEXT_POP3 = 31,
    CONTEXT_UNUSED_32 = 32,
    CONTEXT_IMAP = 33,
    CONTEXT_CLI = 34,
    CONTEXT_SERVICE = 35,              /* the other services, mapping data */
    CONTEXT_UNUSED_36 = 36,
    CONTEXT_UNUSED_37 = 37,
    CONTEXT_CONNECTION_DATA = 38,      /* parent commit */
    CONTEXT_MAPPING_DATA = 39,         /* parent commit */
    CONTEXT_LDAP_CONNECTOR = 40,       /* parent commit */
    CONTEXT_NAME_SERVER = 41,
    CONTEXT_ACCOUNT_CLASS = 42,
    CONTEXT_LOG_RULE = 43,
    CONTEXT_QUEUE = 44,
    CONTEXT_QUEUE_COMMAND = 45,
    CONTEXT_UNUSED_46 = 46,
    CONTEXT_MIGRATION = 47,
    CONTEXT_PERMISSIONS = 48,
    CONTEXT_ALLOW_RULE = 49,
    CONTEXT_ACCESS_CONTROL = 50,       /* parent commit */
    CONTEXT_AACL = 51,
    CONTEXT_ADMIN_LIMITS = 52,
    CONTEXT_SSL_CONTROL = 53,          /* parent commit */
    CONTEXT_SEND_RECV_RESTRICTIONS = 54,
    CONTEXT_WEBMAIL_ADVERTISING = 55,  /* parent commit */
    CONTEXT_MOBILITY = 56,
    CONTEXT_QUARANTINE = 57
} context;

typedef struct context_list context_list;

/* A new single node with copies of both commands (NULL stays NULL). */
TVX_API context_list *context_list_create(context kind, const char *in_cmd, const char *out_cmd);
/* A new node linked behind the chain's innermost node; NULL for a NULL chain. */
TVX_API context_list *context_list_append(context_list *chain, context kind, const char *in_cmd, const char *out_cmd);
/* A deep copy of the chain followed by a new node unless kind is CONTEXT_NONE. */
TVX_API context_list *context_list_create_chain(context_list *chain, context kind, const char *in_cmd, const char *out_cmd);
/* The same with the enter command formatted (only %s, and %d first for the
 * format2 form) into 256 bytes; a longer command records err_buffer. */
TVX_API context_list *context_list_create_format(context kind, const char *format, const char *a, const char *b,
                                                 const char *c, const char *out_cmd);
TVX_API context_list *context_list_create_chain_format(context_list *chain, context kind, const char *format,
                                                       const char *a, const char *b, const char *c,
                                                       const char *out_cmd);
TVX_API context_list *context_list_create_chain_format2(context_list *chain, context kind, const char *format, int n,
                                                        const char *a, const char *b, const char *out_cmd);
/* Frees the node and every node behind it; 0. */
TVX_API int context_list_destroy(context_list *node);
TVX_API context_list *context_list_last(context_list *chain);
TVX_API context_list *context_list_last_but_one(context_list *chain);
/* Replaces the innermost node of a chain of two or more nodes by a node with
 * the kind and commands of other's innermost node; 0 or -1. */
TVX_API int context_list_replace_last(context_list *chain, context_list *other);
/* Replaces the node's enter command by a copy of the text; 0 or -1. */
TVX_API int context_list_in_cmd_set(context_list *node, const char *in_cmd);
/* Replaces the word at `position` (0 for the first) of the innermost enter
 * command; 0, or -1 when it has no such word.  A value that is not one plain
 * word (blank, quote, CR or LF) is refused with err_arg "value", a command
 * that would no longer fit 256 bytes with err_buffer. */
TVX_API int context_list_rekey(context_list *chain, int position, const char *value);
/* The same for the word after the first word equal to key (case-insensitive). */
TVX_API int context_list_update_key(context_list *chain, const char *key, const char *value);
/* Turns an "ADD a b c ..." innermost enter command into "UPDATE a b c\r\n". */
TVX_API int context_list_trans_update(context_list *chain);
TVX_API int context_requires_parent_commit(int kind);
/* 1 when the innermost enter command begins with "ADD " (exact case). */
TVX_API int is_add_context(context_list *chain);
TVX_API int loader_no_child_load(void *record, void *session);
TVX_API int saver_no_child_save(void *record, void *session, void *scanner);

TVX_END_DECLS

#endif
