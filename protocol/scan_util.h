/* Shared pattern of the reply scanners: bytes in, tokens out.
 *
 * Every reply scanner is a re-entrant flex scanner behind an opaque handle
 * type of its own (typedef struct foo_scanner foo_scanner;).  The handle is
 * flex's yyscan_t, cast at the boundary inside the .l file.  Flex runs with
 * an internal prefix "<name>_yy", so the generated entry points never
 * collide with the public names, which TVX_SCANNER_DEFINE below gives the
 * functions of the shared reader (protocol/scan_reader.c):
 *
 *   int  <name>lex_init(<name>_scanner **handle)     0, or 1 on failure (*handle NULL)
 *   int  <name>lex_destroy(<name>_scanner *handle)   frees the scanner and what it holds
 *   void <name>_feed(<name>_scanner *handle, const char *bytes, int length)
 *   void <name>_finish(<name>_scanner *handle)       no byte follows what was fed
 *   int  <name>_refill(tcp_connection *conn, <name>_scanner *handle)
 *   int  <name>_unread(<name>_scanner *handle)       bytes fed but not yet matched
 *   void <name>_pause(<name>_scanner *handle)        the server fell silent here
 *   static int <name>_next(<name>_scanner *handle)   next token; 0 needs bytes; -1 failed
 *
 * The scanner reads a stream: each feed (a copy of the caller's bytes) or
 * refill (one read of the connection) appends to the bytes it has not used
 * yet, and the tokens of a reply are the same however it was cut.  A match
 * that runs into the end of the bytes at hand is decided only if no further
 * byte could change it; otherwise <name>_next answers 0: feed or refill,
 * then call again.  After <name>_finish the end of the bytes is the end of
 * the input.  A scanner's closing rule (status line, prompt and its
 * trailing blank) must therefore end in a state that no byte leaves: no
 * `{WS}*` behind a prompt, `" "?` instead.  A status line with its prompt
 * on the same line never decides its match; the server's silence does
 * (<name>_pause).  docs/reading-replies.md tells the whole way of a reply:
 * the reads, the refill, the pause and settle, and the rewrite of flex's
 * matcher (tools/flex_walk.py).
 *
 * Recipe for a new scanner "foo" (protocol/foo.l, listed under FLEX in the
 * module's fragment; the generated file is C):
 *
 *     %top{
 *     #define TVX_MODULE "foo"
 *     #define TVX_SCAN_FULL_TABLES           only with %option full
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
 *     "KEY"[^\r\n]*   { yyextra->text = yytext; return 8; }
 *     "+OK: "[^\r\n]*\r\n"<"[a-z]*"#>"" "?  { return 1; }
 *     [ \t\v\r\n]+    ;                      skip
 *     .               ;                      catch-all: nodefault needs it
 *     %%
 *     #include "protocol/scan_reader.c"
 *     TVX_SCANNER_DEFINE(foo, foo_scanner, struct foo_extra)
 *
 *     int foo_lex(foo_scanner *handle, const char **text) {
 *         int token = foo_next(handle);      0: bytes needed (or no handle)
 *         if (text)
 *             *text = token > 0 ? foo_yyget_extra((yyscan_t)handle)->text : NULL;
 *         return token;
 *     }
 *
 * Rules:
 *  - Token texts point into flex's buffer (yytext) and stay valid until the
 *    next call of the lex function.  A rule may point at a part of yytext,
 *    write inside it, or call yyless() to give back a tail.
 *  - A token longer than TVX_SCAN_TOKEN_LIMIT bytes, and memory running out
 *    inside flex, put the scanner in its failed state: an error entry is
 *    recorded and <name>_next answers -1 from then on.  YY_FATAL_ERROR never
 *    exits the process; it jumps back to the wrapper that called into flex.
 *  - ECHO is defined empty here: flex's default action would write unmatched
 *    input to stdout (the PHP page).  Use nodefault and a catch-all rule
 *    anyway so that nothing is left to the default.
 *  - 8bit: replies carry any byte, NUL included (fed by length).  A NUL
 *    reaches the rules as \x01 (see tvx_scan_input): no rule may tell the
 *    two apart, and texts show \x01 where the server sent NUL.
 *  - No leaks: <name>lex_destroy frees flex's buffer, the fed copies, the
 *    scanner and the extra record.
 *
 * This header holds what flex's matcher needs before its tables: the
 * scanner's state record and the hooks flex calls, as short macros over
 * functions of protocol/scan_reader.c.  Only the .l files include it.
 */
#ifndef TAVRIX_PROTOCOL_SCAN_UTIL_H
#define TAVRIX_PROTOCOL_SCAN_UTIL_H

#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tavrix/error.h"
#include "tavrix/socket.h"

/* The longest token a reply may hold (a value, a line of output). */
#define TVX_SCAN_TOKEN_LIMIT (16 * 1024 * 1024)

/* Flex's buffer: one read of the connection fits it whole.  Flex moves the
 * unfinished token to the front of its buffer before each YY_INPUT and
 * doubles the buffer when the token fills it: YY_INPUT may fill all the room
 * there is, so that a long token costs a few moves, not one per 64 KiB. */
#define YY_BUF_SIZE 65536
#define YY_READ_BUF_SIZE (1 << 30)

/* The room a read of the connection is given behind a waiting match at
 * first, and at most: it doubles while reads fill it.  A scanner may set
 * its own before including this file. */
#ifndef TVX_SCAN_READ_SIZE
#define TVX_SCAN_READ_SIZE 131072
#endif
#ifndef TVX_SCAN_READ_MAX
#define TVX_SCAN_READ_MAX (1 << 20)
#endif
/* The room of the next such read, from the scanner's state st: by default
 * TVX_SCAN_READ_SIZE, doubled after each read that filled it.  A scanner
 * may set its own before including this file (st->arrived counts the bytes
 * that reached it). */
#ifndef TVX_SCAN_READ_ROOM
#define TVX_SCAN_READ_ROOM(st) ((st)->read_room > 0 ? (st)->read_room : TVX_SCAN_READ_SIZE)
#endif

/* State every scanner's extra record starts with (member "base"). */
typedef struct tvx_scan_state {
    const char *input; /* bytes not yet handed to flex */
    int input_length;
    char *owned;       /* the copies of _feed, which input may point into */
    int owned_size;
    int starved;       /* flex asked for bytes and none were left */
    int finished;      /* no byte follows the input */
    int failed;        /* 1 out of memory, 2 token too long: tokens are -1 */
    int bol;           /* flex's start-of-line flag before the next match */
    int match_bol;     /* in an action: the flag the match began with */
    int waiting;       /* a match ran into the end of the bytes undecided */
    int wait_state;    /* while waiting: the automaton's state at their end */
    int pause;         /* 1 the server fell silent: decide at the end; 2 tried */
    int read_room;     /* room for the next read behind a waiting match; 0 at first */
    long long arrived; /* bytes that reached the scanner, fed or read */
    int idle;          /* the last call handed out no token: no token text is held */
    int dead_state;    /* a state no byte leaves, once one was found (0: none yet) */
    char tail[2];      /* the last two bytes that arrived */
    jmp_buf *guard;    /* where YY_FATAL_ERROR returns to while flex runs */
} tvx_scan_state;

/* Closing tokens: success and error status, each with its prompt. */
#define TVX_SCAN_CLOSES(token) ((token) == 1 || (token) == 3)

/* Defined in protocol/scan_reader.c, which each scanner includes after its
 * rules; the hooks below call them from flex's matcher. */
static void tvx_scan_fatal(tvx_scan_state *state, int why) __attribute__((noreturn));
static int tvx_scan_input(tvx_scan_state *st, char *buf, int max, int buffer_size);
static int tvx_scan_put_back(void *yyscanner, char *cp, int state, int end_state);
#ifdef TVX_SCAN_FULL_TABLES
static int tvx_walk_to_end(void *yyscanner, const char *bp);
#endif

/* Flex's hooks: nothing is echoed (flex's default action would write to
 * stdout, the PHP page), a failure inside flex jumps back to the reader,
 * and bytes come from the scanner's input (tvx_scan_input). */
#define ECHO do { } while (0)
#define YY_FATAL_ERROR(msg) tvx_scan_fatal(yyget_extra(yyscanner) ? &yyget_extra(yyscanner)->base : NULL, 1)
#define YY_INPUT(buf, result, max)                                                                 \
    (result) = tvx_scan_input(&yyextra->base, (buf), (int)(max), (int)YY_CURRENT_BUFFER_LVALUE->yy_buf_size)

/* In the action of a closing rule: ends yytext at the prompt's ">", so that
 * a status text does not carry the blank behind the prompt. */
#define TVX_SCAN_END_AT_PROMPT()                                                                   \
    do {                                                                                           \
        if (yyleng > 1 && yytext[yyleng - 1] == ' ' && yytext[yyleng - 2] == '>')                  \
            yytext[yyleng - 1] = '\0';                                                             \
    } while (0)

/* Called with the rule's number when its action runs (a match put back
 * below does not count): the rule-coverage harness of the fuzzers defines
 * it to record which rules fired; elsewhere it is nothing. */
#ifndef TVX_SCAN_RULE_FIRED
#define TVX_SCAN_RULE_FIRED(rule)
#endif

/* The places of flex's matcher that tools/flex_walk.py rewrites, so that
 * with full tables the record of the last accepting state survives the
 * end of the buffer and the state at the end of the bytes is found by
 * walking only the bytes behind it (tvx_walk_to_end), not the whole match:
 *   TVX_WALK_LOCALS            the matcher's locals: the state found there
 *   TVX_MATCH_START            a match starts with no record
 *   TVX_STATE_AT_END(s, bp)    in place of flex's scan of the match, which
 *                              started at bp before flex moved it
 *   TVX_END_STATE              in an action after that: the state found,
 *                              -1 to have flex scan the match
 * Without full tables they are flex's scan. */
#ifdef TVX_SCAN_FULL_TABLES
#define TVX_WALK_LOCALS yy_state_type tvx_end_state = 0;
#define TVX_MATCH_START yyg->yy_last_accepting_cpos = NULL;
#define TVX_STATE_AT_END(s, bp) (tvx_end_state = tvx_walk_to_end((s), (bp)))
#define TVX_END_STATE tvx_end_state
#else
#define TVX_WALK_LOCALS
#define TVX_MATCH_START
#define TVX_STATE_AT_END(s, bp) yy_get_previous_state(s)
#define TVX_END_STATE (-1)
#endif

/* Before every action: a match during which flex found no more bytes waits
 * for them (tvx_scan_put_back), unless no byte could change it.  Then the
 * start-of-line flag the match began with is kept for TVX_SCAN_GIVE_BACK. */
#define YY_USER_ACTION                                                                             \
    if (yyextra->base.starved && tvx_scan_put_back(yyscanner, yy_cp, yy_current_state, TVX_END_STATE)) \
        return 0;                                                                                  \
    yyextra->base.match_bol = yyextra->base.bol;                                                   \
    yyextra->base.bol = YY_CURRENT_BUFFER_LVALUE->yy_at_bol;                                       \
    TVX_SCAN_RULE_FIRED(yy_act);

/* In an action: gives the whole match back (yyless(0)) for another mode to
 * read, at the start of line it began with. */
#define TVX_SCAN_GIVE_BACK()                                                                       \
    do {                                                                                           \
        yyless(0);                                                                                 \
        yyextra->base.bol = yyextra->base.match_bol;                                               \
        YY_CURRENT_BUFFER_LVALUE->yy_at_bol = yyextra->base.bol;                                   \
    } while (0)

/* A full table (%option full) has a row of byte classes for each state.
 * With 32, 64 or 128 classes a step from state to state finds its row with
 * a shift rather than a multiplication, and on long replies the steps are
 * most of a scanner's cost; a scanner pads its classes to such a number by
 * naming otherwise unused high bytes alone in a rule that reads any byte,
 * and states the number in its code section, where the build fails once a
 * change of its rules makes the classes another number:
 *
 *     ANY  \x80|\x81|\x82|.|\n          the catch-all rule uses {ANY}
 *     ...
 *     %%
 *     TVX_CLASSES_PADDED_TO(64);
 */
#define TVX_CLASSES_PADDED_TO(n)                                                                   \
    _Static_assert(sizeof yy_nxt[0] / sizeof yy_nxt[0][0] == (n),                                   \
                   "the byte classes are no longer " #n ": pad them to it again")

/* After `#include "protocol/scan_reader.c"` at the end of a scanner's .l
 * file: the scanner's public functions, each a call of the shared reader
 * on flex's handle. */
#define TVX_SCANNER_DEFINE(name, handle_type, extra_type)                                          \
    int name##lex_init(handle_type **handle) {                                                     \
        if (!handle)                                                                               \
            return 1;                                                                              \
        *handle = (handle_type *)tvx_scan_new(sizeof(extra_type));                                 \
        return *handle ? 0 : 1;                                                                    \
    }                                                                                              \
    int name##lex_destroy(handle_type *handle) { return tvx_scan_destroy((yyscan_t)handle); }       \
    void name##_feed(handle_type *handle, const char *bytes, int length) {                         \
        tvx_scan_feed((yyscan_t)handle, bytes, length);                                            \
    }                                                                                              \
    void name##_finish(handle_type *handle) { tvx_scan_finish((yyscan_t)handle); }                 \
    void name##_pause(handle_type *handle) { tvx_scan_pause((yyscan_t)handle); }                   \
    int name##_unread(handle_type *handle) { return tvx_scan_unread((yyscan_t)handle); }           \
    int name##_refill(tcp_connection *conn, handle_type *handle) { return tvx_scan_refill(conn, (yyscan_t)handle); } \
    static int name##_next(handle_type *handle) __attribute__((unused));                           \
    static int name##_next(handle_type *handle) { return tvx_scan_next((yyscan_t)handle); }

#endif
