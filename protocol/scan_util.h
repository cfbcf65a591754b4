/* Shared pattern of the reply scanners.
 *
 * Every reply scanner is a re-entrant flex scanner behind an opaque handle
 * type of its own (typedef struct foo_scanner foo_scanner;).  The handle is
 * flex's yyscan_t, cast at the boundary inside the .l file.  Flex runs with
 * an internal prefix "<name>_yy", so the generated entry points are
 * <name>_yylex, <name>_yylex_init_extra, <name>_yy_scan_bytes ... and never
 * collide with the public names, which this header defines as thin wrappers
 * with the names the rest of the library uses:
 *
 *   int  <name>lex_init(<name>_scanner **handle)     0, or 1 on failure (*handle NULL)
 *   int  <name>lex_destroy(<name>_scanner *handle)   frees the scanner and its last chunk
 *   void <name>_feed(<name>_scanner *handle, const char *bytes, int length)
 *   int  <name>_refill(tcp_connection *conn, <name>_scanner *handle)
 *   static int <name>_next(<name>_scanner *handle)   next token, 0 at the end of the chunk
 *
 * The scanner's own <name>_lex(handle, outputs...) is written in the .l file
 * on top of <name>_next (each scanner hands its texts out differently).
 *
 * Recipe for a new scanner "foo" (protocol/foo.l, listed under FLEX in the
 * module's fragment; the generated file is C):
 *
 *     %top{
 *     #define TVX_MODULE "foo"
 *     #include "protocol/scan_util.h"
 *     #include "tavrix/foo.h"               declares foo_scanner and the API
 *     struct foo_extra {
 *         tvx_scan_state base;               required, the name "base" too
 *         const char *text;                  whatever the rules hand out
 *     };
 *     }
 *     %option reentrant noyywrap nounput noinput never-interactive nodefault 8bit
 *     %option prefix="foo_yy" extra-type="struct foo_extra *"
 *     %x MODE
 *     %%
 *     "KEY"[^\r\n]*   { yyextra->text = yytext; return 1; }
 *     [ \t\v\r\n]+    ;                      skip
 *     .               ;                      catch-all: nodefault needs it
 *     %%
 *     TVX_SCANNER_DEFINE(foo, foo_scanner, struct foo_extra)
 *
 *     int foo_lex(foo_scanner *handle, const char **text) {
 *         int token = foo_next(handle);      0: chunk used up (or no handle)
 *         if (text)
 *             *text = token ? foo_yyget_extra((yyscan_t)handle)->text : NULL;
 *         return token;
 *     }
 *
 * Rules:
 *  - Feeding (<name>_feed / <name>_refill) deletes the previous chunk and
 *    scans a private copy of the new one (yy_scan_bytes).  The start
 *    condition lives in the scanner, not in the buffer, so it is kept from
 *    one chunk to the next; what was left unread of the old chunk is gone.
 *  - Token texts point into the scanner's copy (yytext) and stay valid until
 *    the next call of the lex function or the next feed.  A rule may point at
 *    a part of yytext (yytext + 6) or call yyless() to give back a tail.
 *  - <name>_next returns 0 before the first feed and, once the chunk is used
 *    up, keeps returning 0 until the next feed, so flex never runs past the
 *    end of its buffer and never falls back to reading stdin.
 *  - ECHO is defined empty here: flex's default action would write unmatched
 *    input to stdout (the PHP page).  Use nodefault and a catch-all rule
 *    anyway so that nothing is left to the default.
 *  - YY_FATAL_ERROR does not exit the process: it jumps back to the wrapper
 *    that called into flex (out of memory in a feed, or an internal flex
 *    failure), which then reports the failure; the chunk is dropped.
 *  - 8bit: replies carry any byte (UTF-8 names and descriptions); a 7-bit
 *    table would be indexed out of range by them.
 *  - No leaks: <name>lex_destroy frees the last chunk, the scanner and the
 *    extra record; every feed frees the chunk before it.
 *
 * The wrappers are C; this header is only included by the .l files.
 */
#ifndef TAVRIX_PROTOCOL_SCAN_UTIL_H
#define TAVRIX_PROTOCOL_SCAN_UTIL_H

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "tavrix/error.h"
#include "tavrix/socket.h"

/* State every scanner's extra record starts with (member "base"). */
typedef struct tvx_scan_state {
    int fed;         /* a chunk is loaded */
    int ended;       /* token 0 was given for the loaded chunk */
    jmp_buf *guard;  /* where YY_FATAL_ERROR returns to while flex runs */
} tvx_scan_state;

static void tvx_scan_fatal(tvx_scan_state *state) __attribute__((noreturn, unused));
static void tvx_scan_fatal(tvx_scan_state *state) {
    if (state && state->guard)
        longjmp(*state->guard, 1);
    abort(); /* unreachable: every call into flex is guarded */
}

#define ECHO do { } while (0)
#define YY_FATAL_ERROR(msg) tvx_scan_fatal(yyget_extra(yyscanner) ? &yyget_extra(yyscanner)->base : NULL)

/* Expands, after the second %% of a scanner's .l file, to the constructor,
 * destructor, feed, refill and next-token wrappers described above. */
#define TVX_SCANNER_DEFINE(name, handle_type, extra_type)                                      \
    int name##lex_init(handle_type **handle) {                                                 \
        extra_type *x;                                                                         \
        yyscan_t s = NULL;                                                                     \
        if (!handle)                                                                           \
            return 1;                                                                          \
        *handle = NULL;                                                                        \
        x = (extra_type *)calloc(1, sizeof(extra_type));                                       \
        if (!x) {                                                                              \
            ERR_MEMORY(sizeof(extra_type));                                                    \
            return 1;                                                                          \
        }                                                                                      \
        if (yylex_init_extra(x, &s) != 0) {                                                    \
            ERR_MEMORY(sizeof(struct yyguts_t));                                               \
            free(x);                                                                           \
            return 1;                                                                          \
        }                                                                                      \
        *handle = (handle_type *)s;                                                            \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    int name##lex_destroy(handle_type *handle) {                                               \
        extra_type *x;                                                                         \
        if (!handle)                                                                           \
            return 0;                                                                          \
        x = yyget_extra((yyscan_t)handle);                                                     \
        yylex_destroy((yyscan_t)handle);                                                       \
        free(x);                                                                               \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    static int name##_feed_chunk(handle_type *handle, const char *bytes, int length) {         \
        yyscan_t s = (yyscan_t)handle;                                                         \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        tvx_scan_state *st = &yyget_extra(s)->base;                                            \
        jmp_buf guard;                                                                         \
        if (!bytes || length < 0)                                                              \
            length = 0;                                                                        \
        if (!bytes)                                                                            \
            bytes = "";                                                                        \
        st->fed = 0;                                                                           \
        st->ended = 0;                                                                         \
        st->guard = &guard;                                                                    \
        if (setjmp(guard)) {                                                                   \
            st->guard = NULL;                                                                  \
            ERR_MEMORY(length + 2);                                                            \
            return -1;                                                                         \
        }                                                                                      \
        if (YY_CURRENT_BUFFER)                                                                 \
            yy_delete_buffer(YY_CURRENT_BUFFER, s);                                            \
        yy_scan_bytes(bytes, length, s);                                                       \
        st->guard = NULL;                                                                      \
        st->fed = 1;                                                                           \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    void name##_feed(handle_type *handle, const char *bytes, int length) {                     \
        if (handle)                                                                            \
            (void)name##_feed_chunk(handle, bytes, length);                                    \
    }                                                                                          \
                                                                                               \
    int name##_refill(tcp_connection *conn, handle_type *handle) {                             \
        const char *chunk;                                                                     \
        if (!conn || !handle)                                                                  \
            return -1;                                                                         \
        /* A connection out of step with the server must not be read: a late \
         * reply would be taken for the answer to this command. */           \
        chunk = qor_tcp_broken_get(conn) ? NULL : qor_tcp_read(conn);                          \
        if (!chunk) {                                                                          \
            ERR_CLI_INCOMPLETE();                                                              \
            return -1;                                                                         \
        }                                                                                      \
        return name##_feed_chunk(handle, chunk, (int)strlen(chunk));                           \
    }                                                                                          \
                                                                                               \
    static int name##_next(handle_type *handle) __attribute__((unused));                       \
    static int name##_next(handle_type *handle) {                                              \
        yyscan_t s = (yyscan_t)handle;                                                         \
        tvx_scan_state *st;                                                                    \
        jmp_buf guard;                                                                         \
        int token;                                                                             \
        if (!handle)                                                                           \
            return 0;                                                                          \
        st = &yyget_extra(s)->base;                                                            \
        if (!st->fed || st->ended)                                                             \
            return 0;                                                                          \
        st->guard = &guard;                                                                    \
        if (setjmp(guard)) {                                                                   \
            st->guard = NULL;                                                                  \
            st->ended = 1;                                                                     \
            return 0;                                                                          \
        }                                                                                      \
        token = yylex(s);                                                                      \
        st->guard = NULL;                                                                      \
        if (token == 0)                                                                        \
            st->ended = 1;                                                                     \
        return token;                                                                          \
    }

#endif
