/* Shared pattern of the reply scanners: bytes in, tokens out.
 *
 * Every reply scanner is a re-entrant flex scanner behind an opaque handle
 * type of its own (typedef struct foo_scanner foo_scanner;).  The handle is
 * flex's yyscan_t, cast at the boundary inside the .l file.  Flex runs with
 * an internal prefix "<name>_yy", so the generated entry points never
 * collide with the public names, which this header defines as thin wrappers
 * with the names the rest of the library uses:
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
 * How bytes reach a scanner.  The scanner reads a stream: each feed (a copy
 * of the caller's bytes) or refill (one read of the connection) appends to
 * the bytes it has not used yet, and flex pulls them through YY_INPUT.  The
 * cut between two feeds means nothing: a token, a quoted value or a status
 * line with its prompt may span any number of feeds, and the tokens of a
 * reply are the same however it was cut.
 *
 * When a match runs into the end of the bytes at hand, it is decided only
 * if no further byte could change it (the automaton stands in a state that
 * no byte leaves).  Otherwise the match is put back and <name>_next answers
 * 0: feed or refill, then call again.  After <name>_finish the end of the
 * bytes is the end of the input and every match is decided as flex decides
 * it at the end of a file.  A scanner's closing rule (status line, prompt
 * and its trailing blank) must therefore end in such a state, so that the
 * reply is complete as soon as its last byte arrived: no `{WS}*` behind a
 * prompt, `" "?` instead.
 *
 * An undecided match costs its bytes once, not once per read: while the
 * match waits, the bytes that arrive walk the automaton on from where the
 * last ones left it, and flex scans the match again only once a byte
 * decided it (the automaton jams, or stands in a state no byte leaves).
 * A token trickled a byte per read thus costs what it costs in one read.
 *
 * A status line with its prompt on the same line ("-ERR: locked <#> ")
 * never decides its match: its text could go on.  Only the server's
 * silence ends it.  When the bytes at hand end like a prompt (">" or "> ")
 * and the server then stays silent for the connection's pause
 * (qor_tcp_silent), <name>_refill calls <name>_pause, and the next call
 * scans the waiting bytes as if they ended the input: when that gives a
 * closing token (1 or 3) that takes every byte, the reply is complete;
 * otherwise the scanner is put back exactly as it was and the refill that
 * follows waits the full time-out.  A text that merely holds "<x#> " and
 * goes on in the next read reads whole.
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
 * The wrappers are C; this header is only included by the .l files.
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

static void tvx_scan_fatal(tvx_scan_state *state, int why) __attribute__((noreturn, unused));
static void tvx_scan_fatal(tvx_scan_state *state, int why) {
    if (state && state->guard) {
        state->failed = why;
        longjmp(*state->guard, 1);
    }
    abort(); /* unreachable: every call into flex is guarded */
}

/* Appends a copy of bytes to what the scanner has not used yet: 0, or -1
 * after recording err_memory.  The copies grow in place (realloc, doubling),
 * so that bytes arriving a few at a time cost their length once. */
static int tvx_scan_append(tvx_scan_state *st, const char *bytes, int length) __attribute__((unused));
static int tvx_scan_append(tvx_scan_state *st, const char *bytes, int length) {
    long need;
    int owned_input;
    char *end;
    if (length <= 0)
        return 0;
    need = (long)st->input_length + length;
    if (need > 2L * TVX_SCAN_TOKEN_LIMIT) {
        ERR_MEMORY(need);
        return -1;
    }
    owned_input = st->input_length > 0 && st->input >= st->owned && st->input < st->owned + st->owned_size;
    if (!owned_input || st->input + need > st->owned + st->owned_size) {
        if (owned_input && st->input != st->owned)
            memmove(st->owned, st->input, (size_t)st->input_length);
        if (need > st->owned_size) {
            long size = 2L * st->owned_size;
            char *grown;
            if (size < need)
                size = need;
            if (size > 2L * TVX_SCAN_TOKEN_LIMIT)
                size = 2L * TVX_SCAN_TOKEN_LIMIT;
            if (owned_input || st->input_length == 0) {
                grown = (char *)realloc(st->owned, (size_t)size); /* the bytes are at its front */
            } else {
                grown = (char *)malloc((size_t)size); /* they are the connection's */
                if (grown) {
                    memcpy(grown, st->input, (size_t)st->input_length);
                    free(st->owned);
                }
            }
            if (!grown) {
                ERR_MEMORY(size);
                return -1;
            }
            st->owned = grown;
            st->owned_size = (int)size;
        } else if (!owned_input && st->input_length > 0) {
            memcpy(st->owned, st->input, (size_t)st->input_length);
        }
        st->input = st->owned;
    }
    end = (char *)st->input + st->input_length;
    if (length == 1)
        *end = *bytes; /* a byte per read: no call for it */
    else
        memcpy(end, bytes, (size_t)length);
    st->input_length = (int)need;
    return 0;
}

/* YY_INPUT: hands flex up to max bytes of the input.  With `nul_as_soh`
 * (NUL and \x01 are one class for every rule of the scanner) a NUL byte is
 * handed over as \x01: flex stops at every NUL to tell it from the end of
 * its buffer and scans the token again from its start, which for a token
 * full of NULs costs its length squared. */
static int tvx_scan_input(tvx_scan_state *st, char *buf, int max, int buffer_size, int nul_as_soh)
    __attribute__((unused));
static int tvx_scan_input(tvx_scan_state *st, char *buf, int max, int buffer_size, int nul_as_soh) {
    int n = st->input_length < max ? st->input_length : max;
    if (buffer_size > TVX_SCAN_TOKEN_LIMIT)
        tvx_scan_fatal(st, 2);
    if (n <= 0) {
        if (!st->finished)
            st->starved = 1;
        return 0;
    }
    memcpy(buf, st->input, (size_t)n);
    if (nul_as_soh) {
        char *nul = (char *)memchr(buf, '\0', (size_t)n);
        for (; nul; nul = (char *)memchr(nul, '\0', (size_t)(buf + n - nul)))
            *nul = '\x01';
    }
    st->input += n;
    st->input_length -= n;
    return n;
}

#define ECHO do { } while (0)
#define YY_FATAL_ERROR(msg) tvx_scan_fatal(yyget_extra(yyscanner) ? &yyget_extra(yyscanner)->base : NULL, 1)
#define YY_INPUT(buf, result, max)                                                             \
    (result) = tvx_scan_input(&yyextra->base, (buf), (int)(max), (int)YY_CURRENT_BUFFER_LVALUE->yy_buf_size, \
                              yy_ec[1] == 1)

/* In the action of a closing rule: ends yytext at the prompt's ">", so that
 * a status text does not carry the blank behind the prompt. */
#define TVX_SCAN_END_AT_PROMPT()                                                               \
    do {                                                                                       \
        if (yyleng > 1 && yytext[yyleng - 1] == ' ' && yytext[yyleng - 2] == '>')              \
            yytext[yyleng - 1] = '\0';                                                         \
    } while (0)

/* Called with the rule's number when its action runs (a match put back
 * below does not count): the rule-coverage harness of the fuzzers defines
 * it to record which rules fired; elsewhere it is nothing. */
#ifndef TVX_SCAN_RULE_FIRED
#define TVX_SCAN_RULE_FIRED(rule)
#endif

/* Whether the automaton can leave `state` on some byte, and where n bytes
 * take it from `state` (-1: it jams on one of them); defined by
 * TVX_SCANNER_DEFINE from the scanner's tables. */
static int tvx_state_alive(int state);
static int tvx_state_walk(int state, const char *bytes, int n);

/* tvx_state_alive for a match that ended at the end of the bytes: a reply
 * mostly ends in the same state as the one before it, which is then known
 * to be dead without a look at every byte class. */
static int tvx_scan_alive(tvx_scan_state *st, int state) __attribute__((unused));
static int tvx_scan_alive(tvx_scan_state *st, int state) {
    if (state > 0 && state == st->dead_state)
        return 0;
    if (tvx_state_alive(state))
        return 1;
    st->dead_state = state;
    return 0;
}

/* A match was put back at the end of the bytes, the automaton standing in
 * `state` there: it waits for bytes only while some byte can move it on. */
static void tvx_scan_wait(tvx_scan_state *st, int state) __attribute__((unused));
static void tvx_scan_wait(tvx_scan_state *st, int state) {
    st->waiting = tvx_state_alive(state);
    st->wait_state = state;
}

/* Where the automaton stands at the end of the bytes.  Flex finds it by
 * scanning the match again from its start (yy_get_previous_state), which
 * for a reply is the whole reply: the end-of-buffer mark takes its walk to
 * a state of its own and the record of the last accepting state with it.
 * With full tables the generated matcher is rewritten at build time
 * (tools/flex_walk.py) so that the record survives the end of the buffer,
 * and only the bytes behind it are walked again:
 *   TVX_WALK_LOCALS            the matcher's locals: the state found there
 *   TVX_MATCH_START            a match starts with no record
 *   TVX_STATE_AT_END(s, bp)    in place of flex's scan, the match having
 *                              started at bp before flex moved it; also
 *                              moves the record along with the match
 *   TVX_END_STATE(s)           in an action after that: the state found
 * Without full tables they are flex's scan. */
#ifdef TVX_SCAN_FULL_TABLES
static int tvx_walk_to_end(void *yyscanner, const char *bp);
#define TVX_WALK_LOCALS yy_state_type tvx_end_state = 0;
#define TVX_MATCH_START yyg->yy_last_accepting_cpos = NULL;
#define TVX_STATE_AT_END(s, bp) (tvx_end_state = tvx_walk_to_end((s), (bp)))
#define TVX_END_STATE(s) tvx_end_state
#else
#define TVX_WALK_LOCALS
#define TVX_MATCH_START
#define TVX_STATE_AT_END(s, bp) yy_get_previous_state(s)
#define TVX_END_STATE(s) yy_get_previous_state(s)
#endif

/* Before every action: a match that ran into the end of the input is put
 * back, unless it ended there in a state that no byte leaves.  Where the
 * automaton stands at the end of the bytes is kept (TVX_END_STATE, from the
 * walk of the match at its start-of-line flag), so that later bytes go on
 * from there. */
#define YY_USER_ACTION                                                                         \
    if (yyextra->base.starved &&                                                               \
        (yy_cp != YY_CURRENT_BUFFER_LVALUE->yy_ch_buf + yyg->yy_n_chars ||                     \
         tvx_scan_alive(&yyextra->base, yy_current_state))) {                                  \
        *yy_cp = yyg->yy_hold_char;                                                            \
        YY_CURRENT_BUFFER_LVALUE->yy_at_bol = yyextra->base.bol;                               \
        yyg->yy_c_buf_p = YY_CURRENT_BUFFER_LVALUE->yy_ch_buf + yyg->yy_n_chars;               \
        tvx_scan_wait(&yyextra->base, TVX_END_STATE(yyscanner));                              \
        yyless(0);                                                                             \
        YY_CURRENT_BUFFER_LVALUE->yy_at_bol = yyextra->base.bol;                               \
        YY_CURRENT_BUFFER_LVALUE->yy_buffer_status = YY_BUFFER_NORMAL;                         \
        yyextra->base.starved = 0;                                                             \
        return 0;                                                                              \
    }                                                                                          \
    yyextra->base.match_bol = yyextra->base.bol;                                               \
    yyextra->base.bol = YY_CURRENT_BUFFER_LVALUE->yy_at_bol;                                   \
    TVX_SCAN_RULE_FIRED(yy_act);

/* In an action: gives the whole match back (yyless(0)) for another mode to
 * read, at the start of line it began with. */
#define TVX_SCAN_GIVE_BACK()                                                                   \
    do {                                                                                       \
        yyless(0);                                                                             \
        yyextra->base.bol = yyextra->base.match_bol;                                           \
        YY_CURRENT_BUFFER_LVALUE->yy_at_bol = yyextra->base.bol;                               \
    } while (0)

/* The transition tables: "full" (%option full) or flex's default
 * compressed ones; class 0 is the end-of-buffer mark, 1.. the bytes. */
#ifdef TVX_SCAN_FULL_TABLES
/* A full table has a row of byte classes for each state.  With 32, 64 or
 * 128 classes a step from state to state finds its row with a shift rather
 * than a multiplication, and on long replies the steps are most of a
 * scanner's cost; a scanner pads its classes to such a number by naming
 * otherwise unused high bytes alone in a rule that reads any byte, and
 * states the number in its code section, where the build fails once a
 * change of its rules makes the classes another number:
 *
 *     ANY  \x80|\x81|\x82|.|\n          the catch-all rule uses {ANY}
 *     ...
 *     %%
 *     TVX_CLASSES_PADDED_TO(64);
 */
#define TVX_CLASSES_PADDED_TO(n)                                                               \
    _Static_assert(sizeof yy_nxt[0] / sizeof yy_nxt[0][0] == (n),                               \
                   "the byte classes are no longer " #n ": pad them to it again")
#define TVX_STATE_WALK_BODY(state, bytes, n)                                                   \
    {                                                                                          \
        int s = state;                                                                         \
        int i;                                                                                 \
        for (i = 0; i < n; i++) {                                                              \
            unsigned char b = (unsigned char)bytes[i];                                         \
            s = yy_nxt[s][b ? yy_ec[b] : 1];                                                   \
            if (s <= 0)                                                                        \
                return -1;                                                                     \
        }                                                                                      \
        return s;                                                                              \
    }
#define TVX_STATE_ALIVE_BODY(state)                                                            \
    {                                                                                          \
        const int classes = (int)(sizeof yy_nxt[0] / sizeof yy_nxt[0][0]);                    \
        int c;                                                                                 \
        for (c = 1; c < classes; c++)                                                          \
            if (yy_nxt[state][c] > 0)                                                          \
                return 1;                                                                      \
        return 0;                                                                              \
    }
#else
#define TVX_STATE_WALK_BODY(state, bytes, n)                                                   \
    {                                                                                          \
        const int jam = (int)(sizeof yy_accept / sizeof yy_accept[0]) - 1;                     \
        int s = state;                                                                         \
        int i;                                                                                 \
        for (i = 0; i < n; i++) {                                                              \
            unsigned char b = (unsigned char)bytes[i];                                         \
            int c = b ? yy_ec[b] : 1;                                                          \
            while (yy_chk[yy_base[s] + c] != s) {                                              \
                s = (int)yy_def[s];                                                            \
                if (s > jam)                                                                   \
                    c = yy_meta[c];                                                            \
            }                                                                                  \
            s = yy_nxt[yy_base[s] + c];                                                        \
            if (s == jam)                                                                      \
                return -1;                                                                     \
        }                                                                                      \
        return s;                                                                              \
    }
#define TVX_STATE_ALIVE_BODY(state)                                                            \
    {                                                                                          \
        const int jam = (int)(sizeof yy_accept / sizeof yy_accept[0]) - 1;                     \
        const int classes = (int)(sizeof yy_meta / sizeof yy_meta[0]);                         \
        int c0;                                                                                \
        for (c0 = 1; c0 < classes; c0++) {                                                     \
            int s = state;                                                                     \
            int c = c0;                                                                        \
            while (yy_chk[yy_base[s] + c] != s) {                                              \
                s = (int)yy_def[s];                                                            \
                if (s > jam)                                                                   \
                    c = yy_meta[c];                                                            \
            }                                                                                  \
            if (yy_nxt[yy_base[s] + c] != jam)                                                 \
                return 1;                                                                      \
        }                                                                                      \
        return 0;                                                                              \
    }
#endif

#ifdef TVX_SCAN_FULL_TABLES
/* TVX_STATE_AT_END: flex has moved the match from bp to yytext_ptr and
 * stands at yy_c_buf_p.  The record of the last accepting state, taken in
 * the old place, moves with it, and the walk goes on from there over the
 * bytes behind it (none accept).  Without a record in the match, flex scans
 * the match. */
#define TVX_WALK_TO_END_DEFINE                                                                 \
    static int tvx_walk_to_end(void *yyscanner, const char *bp) {                              \
        struct yyguts_t *yyg = (struct yyguts_t *)yyscanner;                                   \
        uintptr_t mark = (uintptr_t)yyg->yy_last_accepting_cpos;                               \
        uintptr_t count = (uintptr_t)(yyg->yy_c_buf_p - yyg->yytext_ptr);                      \
        uintptr_t at = mark - (uintptr_t)bp;                                                   \
        int state;                                                                             \
        if (!mark || mark < (uintptr_t)bp || at >= count)                                      \
            return yy_get_previous_state(yyscanner);                                           \
        state = tvx_state_walk(yyg->yy_last_accepting_state, yyg->yytext_ptr + at + 1, (int)(count - at - 1)); \
        if (state < 0)                                                                         \
            return yy_get_previous_state(yyscanner);                                           \
        yyg->yy_last_accepting_cpos = yyg->yytext_ptr + at;                                    \
        return state;                                                                          \
    }
#else
#define TVX_WALK_TO_END_DEFINE
#endif

/* Expands, after the second %% of a scanner's .l file, to the constructor,
 * destructor, feed, refill and next-token wrappers described above. */
#define TVX_SCANNER_DEFINE(name, handle_type, extra_type)                                      \
    static int tvx_state_alive(int state) TVX_STATE_ALIVE_BODY(state)                          \
    static int tvx_state_walk(int state, const char *bytes, int n) TVX_STATE_WALK_BODY(state, bytes, n) \
    TVX_WALK_TO_END_DEFINE                                                                     \
                                                                                               \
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
        x->base.bol = 1;                                                                       \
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
        free(x->base.owned);                                                                   \
        free(x);                                                                               \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    /* Bytes not yet matched: flex's and those it has not taken yet. */                    \
    static long name##_pending(yyscan_t s) {                                                   \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        long n = yyget_extra(s)->base.input_length;                                            \
        if (YY_CURRENT_BUFFER && yyg->yy_c_buf_p)                                              \
            n += (YY_CURRENT_BUFFER_LVALUE->yy_ch_buf + yyg->yy_n_chars) - yyg->yy_c_buf_p;   \
        return n;                                                                              \
    }                                                                                          \
                                                                                               \
    /* Room for `length` bytes straight behind a waiting match in flex's                       \
     * buffer; the caller holds no token text then, so the match may move                      \
     * to the front.  0 with *at where they go (NULL when memory ran out:                      \
     * the scanner has failed), or 1 when they cannot go there (the match                      \
     * comes back through the input, or passes the limit). */                                  \
    static int name##_room(yyscan_t s, long length, char **at) {                               \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        YY_BUFFER_STATE b = YY_CURRENT_BUFFER;                                                 \
        long pending, need;                                                                    \
        *at = NULL;                                                                            \
        if (!b || !b->yy_is_our_buffer || !yyg->yy_c_buf_p || yyg->yy_c_buf_p != yyg->yytext_ptr) \
            return 1;                                                                          \
        pending = (b->yy_ch_buf + yyg->yy_n_chars) - yyg->yy_c_buf_p;                          \
        need = pending + length;                                                               \
        if (need > TVX_SCAN_TOKEN_LIMIT)                                                       \
            return 1;                                                                          \
        if (yyg->yy_n_chars + length > b->yy_buf_size) {                                       \
            memmove(b->yy_ch_buf, yyg->yy_c_buf_p, (size_t)pending);                           \
            yyg->yy_n_chars = b->yy_n_chars = (int)pending;                                    \
            b->yy_ch_buf[pending] = b->yy_ch_buf[pending + 1] = YY_END_OF_BUFFER_CHAR;         \
            if (need > b->yy_buf_size) {                                                       \
                long size = 2L * b->yy_buf_size;                                               \
                char *grown;                                                                   \
                if (size < need)                                                               \
                    size = need;                                                               \
                grown = (char *)yyrealloc(b->yy_ch_buf, (yy_size_t)(size + 2), s);             \
                if (!grown) {                                                                  \
                    ERR_MEMORY(size + 2);                                                      \
                    yyget_extra(s)->base.failed = 1;                                           \
                    return 0;                                                                  \
                }                                                                              \
                b->yy_ch_buf = grown;                                                          \
                b->yy_buf_size = (int)size;                                                    \
            }                                                                                  \
            yyg->yy_c_buf_p = yyg->yytext_ptr = b->yy_ch_buf;                                  \
        }                                                                                      \
        *at = b->yy_ch_buf + yyg->yy_n_chars;                                                  \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    /* The `length` bytes at the end of flex's text (name##_room) join it,                     \
     * NULs turned to \x01 as tvx_scan_input hands them. */                                    \
    static void name##_placed(yyscan_t s, char *at, int length) {                              \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        YY_BUFFER_STATE b = YY_CURRENT_BUFFER;                                                 \
        if (yy_ec[1] == 1) {                                                                   \
            char *nul = (char *)memchr(at, '\0', (size_t)length);                              \
            for (; nul; nul = (char *)memchr(nul, '\0', (size_t)(at + length - nul)))          \
                *nul = '\x01';                                                                 \
        }                                                                                      \
        if (at == yyg->yy_c_buf_p)                                                             \
            yyg->yy_hold_char = *at; /* flex puts it back at the match's start */              \
        yyg->yy_n_chars += length;                                                             \
        b->yy_n_chars = yyg->yy_n_chars;                                                       \
        b->yy_ch_buf[yyg->yy_n_chars] = YY_END_OF_BUFFER_CHAR;                                 \
        b->yy_ch_buf[yyg->yy_n_chars + 1] = YY_END_OF_BUFFER_CHAR;                             \
    }                                                                                          \
                                                                                               \
    /* Flex has taken every byte it was given and holds no match: its                       \
     * buffer starts again from its front, which is returned with the room                     \
     * there (*room); NULL when it cannot. */                                                  \
    static char *name##_rewind(yyscan_t s, int *room) {                                        \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        YY_BUFFER_STATE b = YY_CURRENT_BUFFER;                                                 \
        if (!b || !b->yy_is_our_buffer || !yyg->yy_c_buf_p ||                                  \
            yyg->yy_c_buf_p != b->yy_ch_buf + yyg->yy_n_chars)                                 \
            return NULL;                                                                       \
        yyg->yy_n_chars = b->yy_n_chars = 0;                                                   \
        yyg->yy_c_buf_p = yyg->yytext_ptr = b->yy_ch_buf;                                      \
        b->yy_ch_buf[0] = b->yy_ch_buf[1] = YY_END_OF_BUFFER_CHAR;                             \
        *room = b->yy_buf_size;                                                                \
        return b->yy_ch_buf;                                                                   \
    }                                                                                          \
                                                                                               \
    /* Bytes for a waiting match go straight behind it in flex's buffer                        \
     * (one copy, and none by YY_INPUT later).  1 when they cannot. */                         \
    static int name##_behind(yyscan_t s, const char *bytes, int length) {                      \
        char *at;                                                                              \
        if (name##_room(s, length, &at) != 0)                                                  \
            return 1;                                                                          \
        if (!at)                                                                               \
            return 0;                                                                          \
        if (length == 1)                                                                       \
            *at = *bytes;                                                                      \
        else                                                                                   \
            memcpy(at, bytes, (size_t)length);                                                 \
        name##_placed(s, at, length);                                                          \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    /* Bytes arrived: the last two are kept, a pause is over, and a waiting                    \
     * match walks on over them (and stops waiting once they decide it). */                    \
    static void name##_arrived(tvx_scan_state *st, const char *bytes, int length) {            \
        st->tail[0] = length > 1 ? bytes[length - 2] : st->tail[1];                            \
        st->tail[1] = bytes[length - 1];                                                       \
        st->arrived += length;                                                                 \
        st->pause = 0;                                                                         \
        if (st->waiting) {                                                                     \
            /* (a state the bytes did not leave is still alive) */                             \
            int state = tvx_state_walk(st->wait_state, bytes, length);                         \
            if (state < 0 || (state != st->wait_state && !tvx_state_alive(state)))             \
                st->waiting = 0;                                                               \
            else                                                                               \
                st->wait_state = state;                                                        \
        }                                                                                      \
    }                                                                                          \
                                                                                               \
    /* New bytes: a waiting match walks on over them (and stops waiting    \
     * once they decide it).  They are kept until flex takes them: behind \
     * the waiting match, or as input (copied unless `lent` and flex takes \
     * them before the next read). */                                      \
    static int name##_take(yyscan_t s, const char *bytes, int length, int lent) {              \
        tvx_scan_state *st = &yyget_extra(s)->base;                                            \
        int waited = st->waiting;                                                              \
        if (length <= 0)                                                                       \
            return 0;                                                                          \
        name##_arrived(st, bytes, length);                                                     \
        if (waited) {                                                                          \
            if (st->input_length == 0 && name##_behind(s, bytes, length) == 0)                 \
                return 0;                                                                      \
            st->waiting = 0; /* flex decides it from the input */                              \
        }                                                                                      \
        if (!lent || st->input_length > 0)                                                     \
            return tvx_scan_append(st, bytes, length);                                         \
        st->input = bytes;                                                                     \
        st->input_length = length;                                                             \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    void name##_feed(handle_type *handle, const char *bytes, int length) {                     \
        if (handle && bytes)                                                                   \
            (void)name##_take((yyscan_t)handle, bytes, length, 0);                             \
    }                                                                                          \
                                                                                               \
    void name##_finish(handle_type *handle) {                                                  \
        if (handle)                                                                            \
            yyget_extra((yyscan_t)handle)->base.finished = 1;                                  \
    }                                                                                          \
                                                                                               \
    void name##_pause(handle_type *handle) {                                                   \
        tvx_scan_state *st;                                                                    \
        if (!handle)                                                                           \
            return;                                                                            \
        st = &yyget_extra((yyscan_t)handle)->base;                                             \
        if (st->waiting && st->pause == 0)                                                     \
            st->pause = 1;                                                                     \
    }                                                                                          \
                                                                                               \
    int name##_unread(handle_type *handle) {                                                   \
        long n = handle ? name##_pending((yyscan_t)handle) : 0;                                \
        return n > 0 ? (int)n : 0;                                                             \
    }                                                                                          \
                                                                                               \
    int name##_refill(tcp_connection *conn, handle_type *handle) {                             \
        tvx_scan_state *st;                                                                    \
        const char *bytes;                                                                     \
        int length = 0;                                                                        \
        if (!conn || !handle)                                                                  \
            return -1;                                                                         \
        st = &yyget_extra((yyscan_t)handle)->base;                                             \
        /* Bytes that end like a prompt and may close the reply as they    \
         * stand: the server's silence says whether they do. */            \
        if (st->waiting && st->pause == 0 && (st->tail[1] == '>' || (st->tail[0] == '>' && st->tail[1] == ' ')) && \
            qor_tcp_silent(conn)) {                                                            \
            name##_pause(handle);                                                              \
            return 0;                                                                          \
        }                                                                                      \
        /* A connection out of step with the server must not be read: a late                   \
         * reply would be taken for the answer to this command. */                             \
        if (qor_tcp_broken_get(conn)) {                                                        \
            ERR_CLI_INCOMPLETE();                                                              \
            return -1;                                                                         \
        }                                                                                      \
        /* A waiting match: the read goes straight behind it in flex's                         \
         * buffer, with no copy on the way.  A read that filled all the room                   \
         * it had finds the server ahead of the scanner: the next one gets                     \
         * twice the room, up to TVX_SCAN_READ_MAX, so that a long reply                       \
         * costs fewer reads. */                                                               \
        if (st->waiting && st->input_length == 0) {                                            \
            int room = TVX_SCAN_READ_ROOM(st);                                                 \
            char *at;                                                                          \
            if (name##_room((yyscan_t)handle, room, &at) == 0) {                               \
                if (!at)                                                                       \
                    return 0;                                                                  \
                length = tcp_read_into(conn, at, room);                                        \
                if (length <= 0) {                                                             \
                    ERR_CLI_INCOMPLETE();                                                      \
                    return -1;                                                                 \
                }                                                                              \
                if (length == room && room < TVX_SCAN_READ_MAX)                                \
                    st->read_room = 2 * room;                                                  \
                name##_arrived(st, at, length);                                                \
                name##_placed((yyscan_t)handle, at, length);                                   \
                return 0;                                                                      \
            }                                                                                  \
        }                                                                                      \
        /* Nothing waits, every byte was taken and the caller holds no     \
         * token text: the read goes to the front of flex's buffer, where  \
         * flex scans it without a copy through the connection's buffer. */ \
        if (st->idle && !st->waiting && st->input_length == 0) {                               \
            int room = 0;                                                                      \
            char *at = name##_rewind((yyscan_t)handle, &room);                                 \
            if (at) {                                                                          \
                length = tcp_read_into(conn, at, room);                                        \
                if (length <= 0) {                                                             \
                    ERR_CLI_INCOMPLETE();                                                      \
                    return -1;                                                                 \
                }                                                                              \
                name##_arrived(st, at, length);                                                \
                name##_placed((yyscan_t)handle, at, length);                                   \
                return 0;                                                                      \
            }                                                                                  \
        }                                                                                      \
        bytes = qor_tcp_read_bytes(conn, &length);                                             \
        if (!bytes || length <= 0) {                                                           \
            ERR_CLI_INCOMPLETE();                                                              \
            return -1;                                                                         \
        }                                                                                      \
        return name##_take((yyscan_t)handle, bytes, length, 1);                                \
    }                                                                                          \
                                                                                               \
    /* One call of flex, its failures caught. */                                              \
    static int name##_run(yyscan_t s) {                                                        \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        tvx_scan_state *st = &yyget_extra(s)->base;                                            \
        jmp_buf guard;                                                                         \
        int token;                                                                             \
        st->starved = 0;                                                                       \
        if (YY_CURRENT_BUFFER) {                                                               \
            /* flex ends a buffer that ran dry as if at the end of a file */ \
            if (YY_CURRENT_BUFFER_LVALUE->yy_buffer_status == YY_BUFFER_EOF_PENDING)            \
                YY_CURRENT_BUFFER_LVALUE->yy_buffer_status = YY_BUFFER_NORMAL;                 \
            YY_CURRENT_BUFFER_LVALUE->yy_at_bol = st->bol;                                     \
        }                                                                                      \
        st->guard = &guard;                                                                    \
        if (setjmp(guard)) {                                                                   \
            st->guard = NULL;                                                                  \
            if (st->failed == 2)                                                               \
                ERR_BUFFER(TVX_SCAN_TOKEN_LIMIT + 1, TVX_SCAN_TOKEN_LIMIT);                    \
            else                                                                               \
                ERR_MEMORY(YY_BUF_SIZE);                                                       \
            return -1;                                                                         \
        }                                                                                      \
        token = yylex(s);                                                                      \
        st->guard = NULL;                                                                      \
        return token;                                                                          \
    }                                                                                          \
                                                                                               \
    /* Gathers every byte not yet matched into fresh input and empties     \
     * flex's buffer, so that the next call scans them from the start of  \
     * the waiting match: 0, or -1 after recording err_memory. */          \
    static int name##_restart(yyscan_t s) {                                                    \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        tvx_scan_state *st = &yyget_extra(s)->base;                                            \
        long flexed = name##_pending(s) - st->input_length;                                    \
        long total = flexed + st->input_length;                                                \
        char *all = (char *)malloc(total > 0 ? (size_t)total : 1);                             \
        if (!all) {                                                                            \
            ERR_MEMORY(total);                                                                 \
            return -1;                                                                         \
        }                                                                                      \
        if (flexed > 0) {                                                                      \
            memcpy(all, yyg->yy_c_buf_p, (size_t)flexed);                                      \
            all[0] = yyg->yy_hold_char; /* flex keeps the first byte aside */ \
        }                                                                                      \
        if (st->input_length > 0)                                                              \
            memcpy(all + flexed, st->input, (size_t)st->input_length);                         \
        free(st->owned);                                                                       \
        st->owned = all;                                                                       \
        st->owned_size = (int)total;                                                           \
        st->input = all;                                                                       \
        st->input_length = (int)total;                                                         \
        if (YY_CURRENT_BUFFER)                                                                 \
            yy_flush_buffer(YY_CURRENT_BUFFER, s);                                             \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    /* After a pause: the waiting bytes scanned as the end of the input.  \
     * A closing token that takes them all ends the reply; anything else  \
     * puts the scanner back as it was, to wait for more. */               \
    static int name##_settle(yyscan_t s) {                                                     \
        struct yyguts_t *yyg = (struct yyguts_t *)s;                                           \
        extra_type *x = yyget_extra(s);                                                        \
        extra_type before;                                                                     \
        int start = yyg->yy_start;                                                             \
        int token;                                                                             \
        if (name##_restart(s) < 0)                                                             \
            return 0; /* the pause is lost; the full wait follows */       \
        before = *x;                                                                           \
        x->base.finished = 1;                                                                  \
        token = name##_run(s);                                                                 \
        x->base.finished = 0;                                                                  \
        if (token < 0 || (TVX_SCAN_CLOSES(token) && name##_pending(s) == 0)) {                 \
            x->base.waiting = 0;                                                               \
            return token;                                                                      \
        }                                                                                      \
        *x = before; /* the copies stay where they were: nothing freed them */ \
        if (YY_CURRENT_BUFFER)                                                                 \
            yy_flush_buffer(YY_CURRENT_BUFFER, s);                                             \
        yyg->yy_start = start;                                                                 \
        return 0;                                                                              \
    }                                                                                          \
                                                                                               \
    static int name##_next(handle_type *handle) __attribute__((unused));                       \
    static int name##_next(handle_type *handle) {                                              \
        yyscan_t s = (yyscan_t)handle;                                                         \
        tvx_scan_state *st;                                                                    \
        int token;                                                                             \
        if (!handle)                                                                           \
            return 0;                                                                          \
        st = &yyget_extra(s)->base;                                                            \
        if (st->failed) {                                                                      \
            st->idle = 0;                                                                      \
            return -1;                                                                         \
        }                                                                                      \
        if (st->pause == 1) {                                                                  \
            st->pause = 2;                                                                     \
            token = name##_settle(s);                                                          \
            st->idle = token == 0;                                                             \
            return token;                                                                      \
        }                                                                                      \
        /* Nothing flex could decide: no bytes, or a match still waiting. */ \
        if (!st->finished && (st->waiting || name##_pending(s) == 0)) {                        \
            st->idle = 1;                                                                      \
            return 0;                                                                          \
        }                                                                                      \
        token = name##_run(s);                                                                 \
        st->idle = token == 0;                                                                 \
        return token;                                                                          \
    }

#endif
