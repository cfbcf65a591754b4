/* The error chain: every failure the library detects appends one entry. */
#ifndef TAVRIX_ERROR_H
#define TAVRIX_ERROR_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

typedef struct error_entry {
    int code;
    int line;
    char *file;
    char *message;
    struct error_entry *next;
} error_entry;

TVX_API void err_internal_commit_parent(const char *file, int line, int a, int b);
TVX_API void err_arg(const char *file, int line, const char *name);
TVX_API void err_field(const char *file, int line, const char *a, const char *b, const char *c);
TVX_API void err_field_read_only(const char *file, int line, const char *a, const char *b, const char *c);
TVX_API void err_memory(const char *file, int line, int size);
TVX_API void err_buffer(const char *file, int line, int needed, int size);
TVX_API void err_connect(const char *file, int line, int err);
TVX_API void err_read(const char *file, int line, int err);
TVX_API void err_write(const char *file, int line, int err);
TVX_API void err_cli_response(const char *file, int line, const char *text);
TVX_API void err_cli_error(const char *file, int line, const char *text);
TVX_API void err_cli_incomplete(const char *file, int line, const char *text);
TVX_API void err_cli_file(const char *file, int line, const char *a, const char *b);
TVX_API void err_field_no_init(const char *file, int line, const char *name);
TVX_API void err_custom(const char *file, int line, const char *text);

/* Empties the chain.  Nothing in the library calls it. */
TVX_API void errors_clear(void);

/* Read access for tests and tools: the oldest entry, or NULL.  The chain may
 * only be walked while no other thread appends. */
TVX_INTERNAL const error_entry *errors_first(void);
TVX_INTERNAL int errors_count(void);

TVX_END_DECLS

/* Inside the library every source file defines TVX_MODULE (its module name,
 * such as "socket" or "field") before including this header and records
 * failures with these shorthands. */
#ifdef TVX_MODULE
#define ERR_ARG(name) err_arg(TVX_MODULE, __LINE__, (name))
#define ERR_MEMORY(size) err_memory(TVX_MODULE, __LINE__, (int)(size))
#define ERR_BUFFER(needed, size) err_buffer(TVX_MODULE, __LINE__, (int)(needed), (int)(size))
#define ERR_CONNECT(e) err_connect(TVX_MODULE, __LINE__, (e))
#define ERR_READ(e) err_read(TVX_MODULE, __LINE__, (e))
#define ERR_WRITE(e) err_write(TVX_MODULE, __LINE__, (e))
#define ERR_CLI_RESPONSE(t) err_cli_response(TVX_MODULE, __LINE__, (t))
#define ERR_CLI_ERROR(t) err_cli_error(TVX_MODULE, __LINE__, (t))
#define ERR_CLI_INCOMPLETE() err_cli_incomplete(TVX_MODULE, __LINE__, "")
#define ERR_FIELD_NO_INIT(n) err_field_no_init(TVX_MODULE, __LINE__, (n))
#define ERR_CUSTOM(t) err_custom(TVX_MODULE, __LINE__, (t))
#endif

#endif
