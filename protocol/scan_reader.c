/* How a reply scanner reads: the code behind every scanner's public
 * functions (protocol/scan_util.h lists them), written once.
 *
 * It works on flex's own state, so it is compiled into each scanner: the
 * scanner's .l file includes it after its second %%, where flex's
 * definitions and tables stand, and then names its functions:
 *
 *     %%
 *     #include "protocol/scan_reader.c"
 *     TVX_SCANNER_DEFINE(foo, foo_scanner, struct foo_extra)
 *
 * The hooks that flex's matcher calls (YY_INPUT, YY_FATAL_ERROR,
 * YY_USER_ACTION and the places tools/flex_walk.py rewrites) are declared
 * in scan_util.h and defined here.  docs/reading-replies.md tells the whole
 * way of a reply from the connection to the tokens.
 *
 * What of flex it touches, all through `yyg` (struct yyguts_t):
 *   yy_c_buf_p       where the matcher goes on in its buffer
 *   yytext_ptr       where the current (or waiting) match starts
 *   yy_hold_char     the byte flex took out of the buffer to end yytext
 *                    with a NUL, which it puts back before it goes on
 *   yy_n_chars       the bytes in the buffer (kept in the buffer too)
 *   yy_start         the start condition
 *   yy_last_accepting_state, yy_last_accepting_cpos
 *                    the matcher's record of its last accepting state
 * and of the current buffer: yy_ch_buf, yy_buf_size, yy_at_bol,
 * yy_buffer_status, yy_is_our_buffer. */
#ifndef YY_CURRENT_BUFFER
#error "protocol/scan_reader.c is included after the second %% of a scanner's .l file"
#endif

/* ------------------------------------------------------------------------
 * The automaton, from the scanner's tables: class 0 is the end-of-buffer
 * mark, 1.. the bytes (a NUL counts as \x01, see tvx_scan_input). */

#ifdef TVX_SCAN_FULL_TABLES
/* Full tables (%option full): a row of byte classes for each state, and a
 * state <= 0 where the automaton jams. */
static int tvx_state_walk(int state, const char *bytes, int n) {
    int s = state;
    int i;
    for (i = 0; i < n; i++) {
        unsigned char b = (unsigned char)bytes[i];
        s = yy_nxt[s][b ? yy_ec[b] : 1];
        if (s <= 0)
            return -1;
    }
    return s;
}

static int tvx_state_alive(int state) {
    const int classes = (int)(sizeof yy_nxt[0] / sizeof yy_nxt[0][0]);
    int c;
    for (c = 1; c < classes; c++)
        if (yy_nxt[state][c] > 0)
            return 1;
    return 0;
}
#else
/* Flex's compressed tables: a state's row is found through yy_base,
 * yy_chk and yy_def, and the jam state is the last of yy_accept. */
static int tvx_state_step(int s, int c) {
    const int jam = (int)(sizeof yy_accept / sizeof yy_accept[0]) - 1;
    while (yy_chk[yy_base[s] + c] != s) {
        s = (int)yy_def[s];
        if (s > jam)
            c = yy_meta[c];
    }
    return yy_nxt[yy_base[s] + c];
}

static int tvx_state_walk(int state, const char *bytes, int n) {
    const int jam = (int)(sizeof yy_accept / sizeof yy_accept[0]) - 1;
    int s = state;
    int i;
    for (i = 0; i < n; i++) {
        unsigned char b = (unsigned char)bytes[i];
        s = tvx_state_step(s, b ? yy_ec[b] : 1);
        if (s == jam)
            return -1;
    }
    return s;
}

static int tvx_state_alive(int state) {
    const int jam = (int)(sizeof yy_accept / sizeof yy_accept[0]) - 1;
    const int classes = (int)(sizeof yy_meta / sizeof yy_meta[0]);
    int c;
    for (c = 1; c < classes; c++)
        if (tvx_state_step(state, c) != jam)
            return 1;
    return 0;
}
#endif

#ifdef TVX_SCAN_FULL_TABLES
/* TVX_STATE_AT_END: where the automaton stands at the end of the bytes.
 * Flex has moved the match from bp to yytext_ptr and stands at yy_c_buf_p.
 * The record of the last accepting state, taken in the old place, moves
 * with it, and the walk goes on from there over the bytes behind it (none
 * accept).  Without a record in the match, flex scans the match. */
static int tvx_walk_to_end(void *yyscanner, const char *bp) {
    struct yyguts_t *yyg = (struct yyguts_t *)yyscanner;
    uintptr_t mark = (uintptr_t)yyg->yy_last_accepting_cpos;
    uintptr_t count = (uintptr_t)(yyg->yy_c_buf_p - yyg->yytext_ptr);
    uintptr_t at = mark - (uintptr_t)bp;
    int state;
    if (!mark || mark < (uintptr_t)bp || at >= count)
        return yy_get_previous_state(yyscanner);
    state = tvx_state_walk(yyg->yy_last_accepting_state, yyg->yytext_ptr + at + 1, (int)(count - at - 1));
    if (state < 0)
        return yy_get_previous_state(yyscanner);
    yyg->yy_last_accepting_cpos = yyg->yytext_ptr + at;
    return state;
}
#endif

/* tvx_state_alive for a match that ended at the end of the bytes: a reply
 * mostly ends in the same state as the one before it, which is then known
 * to be dead without a look at every byte class. */
static int tvx_scan_alive(tvx_scan_state *st, int state) {
    if (state > 0 && state == st->dead_state)
        return 0;
    if (tvx_state_alive(state))
        return 1;
    st->dead_state = state;
    return 0;
}

/* YY_USER_ACTION, when flex found no byte behind the bytes at hand during
 * the match (starved): the match is decided only if it ends at the end of
 * the bytes (`cp`) in a state (`state`) that no byte leaves.  Otherwise it
 * is put back whole to wait for bytes, and the state the automaton reached
 * at the end of the bytes (`end_state`, -1 when the walk kept none) is
 * kept so that later bytes go on from there.  1 when it was put back: the
 * action returns 0 (feed me). */
static int tvx_scan_put_back(void *yyscanner, char *cp, int state, int end_state) {
    struct yyguts_t *yyg = (struct yyguts_t *)yyscanner;
    tvx_scan_state *st = &yyget_extra(yyscanner)->base;
    YY_BUFFER_STATE b = YY_CURRENT_BUFFER_LVALUE;
    char *end = b->yy_ch_buf + yyg->yy_n_chars;
    if (cp == end && !tvx_scan_alive(st, state))
        return 0;
    *cp = yyg->yy_hold_char;
    b->yy_at_bol = st->bol;
    yyg->yy_c_buf_p = end;
    if (end_state < 0)
        end_state = yy_get_previous_state(yyscanner); /* flex scans the match */
    st->waiting = tvx_state_alive(end_state);
    st->wait_state = end_state;
    yyless(0);
    b->yy_at_bol = st->bol;
    b->yy_buffer_status = YY_BUFFER_NORMAL;
    st->starved = 0;
    return 1;
}

/* ------------------------------------------------------------------------
 * Bytes on their way to flex. */

/* YY_FATAL_ERROR and a token past the limit: back to tvx_scan_run, which
 * records the failure. */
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

/* A scanner whose rules never tell NUL from \x01 (they are one byte class)
 * gets NUL as \x01: flex stops at every NUL to tell it from the end of its
 * buffer and scans the token again from its start, which for a token full
 * of NULs costs its length squared. */
static void tvx_scan_nul_to_soh(char *bytes, int n) {
    char *nul;
    if (yy_ec[1] != 1)
        return;
    for (nul = (char *)memchr(bytes, '\0', (size_t)n); nul; nul = (char *)memchr(nul, '\0', (size_t)(bytes + n - nul)))
        *nul = '\x01';
}

/* YY_INPUT: hands flex up to max bytes of the input.  With none left and
 * more to come, the scanner is starved (see tvx_scan_put_back). */
static int tvx_scan_input(tvx_scan_state *st, char *buf, int max, int buffer_size) {
    int n = st->input_length < max ? st->input_length : max;
    if (buffer_size > TVX_SCAN_TOKEN_LIMIT)
        tvx_scan_fatal(st, 2);
    if (n <= 0) {
        if (!st->finished)
            st->starved = 1;
        return 0;
    }
    memcpy(buf, st->input, (size_t)n);
    tvx_scan_nul_to_soh(buf, n);
    st->input += n;
    st->input_length -= n;
    return n;
}

/* ------------------------------------------------------------------------
 * Flex's buffer. */

/* Bytes not yet matched: flex's and those it has not taken yet. */
static long tvx_scan_pending(yyscan_t s) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    long n = yyget_extra(s)->base.input_length;
    if (YY_CURRENT_BUFFER && yyg->yy_c_buf_p)
        n += (YY_CURRENT_BUFFER_LVALUE->yy_ch_buf + yyg->yy_n_chars) - yyg->yy_c_buf_p;
    return n;
}

/* Room for `length` bytes straight behind a waiting match in flex's
 * buffer; the caller holds no token text then, so the match may move to
 * the front.  0 with *at where they go (NULL when memory ran out: the
 * scanner has failed), or 1 when they cannot go there (the match comes
 * back through the input, or passes the limit). */
static int tvx_scan_room(yyscan_t s, long length, char **at) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    YY_BUFFER_STATE b = YY_CURRENT_BUFFER;
    long pending, need;
    *at = NULL;
    if (!b || !b->yy_is_our_buffer || !yyg->yy_c_buf_p || yyg->yy_c_buf_p != yyg->yytext_ptr)
        return 1;
    pending = (b->yy_ch_buf + yyg->yy_n_chars) - yyg->yy_c_buf_p;
    need = pending + length;
    if (need > TVX_SCAN_TOKEN_LIMIT)
        return 1;
    if (yyg->yy_n_chars + length > b->yy_buf_size) {
        memmove(b->yy_ch_buf, yyg->yy_c_buf_p, (size_t)pending);
        yyg->yy_n_chars = b->yy_n_chars = (int)pending;
        b->yy_ch_buf[pending] = b->yy_ch_buf[pending + 1] = YY_END_OF_BUFFER_CHAR;
        if (need > b->yy_buf_size) {
            long size = 2L * b->yy_buf_size;
            char *grown;
            if (size < need)
                size = need;
            grown = (char *)yyrealloc(b->yy_ch_buf, (yy_size_t)(size + 2), s);
            if (!grown) {
                ERR_MEMORY(size + 2);
                yyget_extra(s)->base.failed = 1;
                return 0;
            }
            b->yy_ch_buf = grown;
            b->yy_buf_size = (int)size;
        }
        yyg->yy_c_buf_p = yyg->yytext_ptr = b->yy_ch_buf;
    }
    *at = b->yy_ch_buf + yyg->yy_n_chars;
    return 0;
}

/* The `length` bytes at the end of flex's text (tvx_scan_room) join it,
 * NULs turned to \x01 as tvx_scan_input hands them. */
static void tvx_scan_placed(yyscan_t s, char *at, int length) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    YY_BUFFER_STATE b = YY_CURRENT_BUFFER;
    tvx_scan_nul_to_soh(at, length);
    if (at == yyg->yy_c_buf_p)
        yyg->yy_hold_char = *at; /* flex puts it back at the match's start */
    yyg->yy_n_chars += length;
    b->yy_n_chars = yyg->yy_n_chars;
    b->yy_ch_buf[yyg->yy_n_chars] = YY_END_OF_BUFFER_CHAR;
    b->yy_ch_buf[yyg->yy_n_chars + 1] = YY_END_OF_BUFFER_CHAR;
}

/* Flex has taken every byte it was given and holds no match: its buffer
 * starts again from its front, which is returned with the room there
 * (*room); NULL when it cannot. */
static char *tvx_scan_rewind(yyscan_t s, int *room) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    YY_BUFFER_STATE b = YY_CURRENT_BUFFER;
    if (!b || !b->yy_is_our_buffer || !yyg->yy_c_buf_p || yyg->yy_c_buf_p != b->yy_ch_buf + yyg->yy_n_chars)
        return NULL;
    yyg->yy_n_chars = b->yy_n_chars = 0;
    yyg->yy_c_buf_p = yyg->yytext_ptr = b->yy_ch_buf;
    b->yy_ch_buf[0] = b->yy_ch_buf[1] = YY_END_OF_BUFFER_CHAR;
    *room = b->yy_buf_size;
    return b->yy_ch_buf;
}

/* Bytes for a waiting match go straight behind it in flex's buffer (one
 * copy, and none by YY_INPUT later).  1 when they cannot. */
static int tvx_scan_behind(yyscan_t s, const char *bytes, int length) {
    char *at;
    if (tvx_scan_room(s, length, &at) != 0)
        return 1;
    if (!at)
        return 0;
    if (length == 1)
        *at = *bytes;
    else
        memcpy(at, bytes, (size_t)length);
    tvx_scan_placed(s, at, length);
    return 0;
}

/* ------------------------------------------------------------------------
 * Feed, refill, pause. */

/* Bytes arrived: the last two are kept, a pause is over, and a waiting
 * match walks on over them (and stops waiting once they decide it). */
static void tvx_scan_arrived(tvx_scan_state *st, const char *bytes, int length) {
    st->tail[0] = length > 1 ? bytes[length - 2] : st->tail[1];
    st->tail[1] = bytes[length - 1];
    st->arrived += length;
    st->pause = 0;
    if (st->waiting) {
        /* (a state the bytes did not leave is still alive) */
        int state = tvx_state_walk(st->wait_state, bytes, length);
        if (state < 0 || (state != st->wait_state && !tvx_state_alive(state)))
            st->waiting = 0;
        else
            st->wait_state = state;
    }
}

/* New bytes: a waiting match walks on over them (and stops waiting once
 * they decide it).  They are kept until flex takes them: behind the
 * waiting match, or as input (copied unless `lent` and flex takes them
 * before the next read). */
static int tvx_scan_take(yyscan_t s, const char *bytes, int length, int lent) {
    tvx_scan_state *st = &yyget_extra(s)->base;
    int waited = st->waiting;
    if (length <= 0)
        return 0;
    tvx_scan_arrived(st, bytes, length);
    if (waited) {
        if (st->input_length == 0 && tvx_scan_behind(s, bytes, length) == 0)
            return 0;
        st->waiting = 0; /* flex decides it from the input */
    }
    if (!lent || st->input_length > 0)
        return tvx_scan_append(st, bytes, length);
    st->input = bytes;
    st->input_length = length;
    return 0;
}

static void tvx_scan_feed(yyscan_t s, const char *bytes, int length) {
    if (s && bytes)
        (void)tvx_scan_take(s, bytes, length, 0);
}

static void tvx_scan_finish(yyscan_t s) {
    if (s)
        yyget_extra(s)->base.finished = 1;
}

static void tvx_scan_pause(yyscan_t s) {
    tvx_scan_state *st;
    if (!s)
        return;
    st = &yyget_extra(s)->base;
    if (st->waiting && st->pause == 0)
        st->pause = 1;
}

static int tvx_scan_unread(yyscan_t s) {
    long n = s ? tvx_scan_pending(s) : 0;
    return n > 0 ? (int)n : 0;
}

/* One read of the connection straight into flex's buffer at `at`, where
 * it joins flex's text: the byte count, or -1 after recording the
 * failure. */
static int tvx_scan_read_into(tcp_connection *conn, yyscan_t s, char *at, int room) {
    int length = tcp_read_into(conn, at, room);
    if (length <= 0) {
        ERR_CLI_INCOMPLETE();
        return -1;
    }
    tvx_scan_arrived(&yyget_extra(s)->base, at, length);
    tvx_scan_placed(s, at, length);
    return length;
}

/* One read of the connection: 0, or -1 after recording the failure. */
static int tvx_scan_refill(tcp_connection *conn, yyscan_t s) {
    tvx_scan_state *st;
    const char *bytes;
    int length = 0;
    if (!conn || !s)
        return -1;
    st = &yyget_extra(s)->base;
    /* Bytes that end like a prompt and may close the reply as they stand:
     * the server's silence says whether they do. */
    if (st->waiting && st->pause == 0 && (st->tail[1] == '>' || (st->tail[0] == '>' && st->tail[1] == ' ')) &&
        qor_tcp_silent(conn)) {
        tvx_scan_pause(s);
        return 0;
    }
    /* A connection out of step with the server must not be read: a late
     * reply would be taken for the answer to this command. */
    if (qor_tcp_broken_get(conn)) {
        ERR_CLI_INCOMPLETE();
        return -1;
    }
    /* A waiting match: the read goes straight behind it in flex's buffer,
     * with no copy on the way.  A read that filled all the room it had
     * finds the server ahead of the scanner: the next one gets twice the
     * room, up to TVX_SCAN_READ_MAX, so that a long reply costs fewer
     * reads. */
    if (st->waiting && st->input_length == 0) {
        int room = TVX_SCAN_READ_ROOM(st);
        char *at;
        if (tvx_scan_room(s, room, &at) == 0) {
            if (!at)
                return 0;
            length = tvx_scan_read_into(conn, s, at, room);
            if (length < 0)
                return -1;
            if (length == room && room < TVX_SCAN_READ_MAX)
                st->read_room = 2 * room;
            return 0;
        }
    }
    /* Nothing waits, every byte was taken and the caller holds no token
     * text: the read goes to the front of flex's buffer, where flex scans
     * it without a copy through the connection's buffer. */
    if (st->idle && !st->waiting && st->input_length == 0) {
        int room = 0;
        char *at = tvx_scan_rewind(s, &room);
        if (at)
            return tvx_scan_read_into(conn, s, at, room) < 0 ? -1 : 0;
    }
    bytes = qor_tcp_read_bytes(conn, &length);
    if (!bytes || length <= 0) {
        ERR_CLI_INCOMPLETE();
        return -1;
    }
    return tvx_scan_take(s, bytes, length, 1);
}

/* ------------------------------------------------------------------------
 * Tokens. */

/* One call of flex, its failures caught. */
static int tvx_scan_run(yyscan_t s) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    tvx_scan_state *st = &yyget_extra(s)->base;
    jmp_buf guard;
    int token;
    st->starved = 0;
    if (YY_CURRENT_BUFFER) {
        /* flex ends a buffer that ran dry as if at the end of a file */
        if (YY_CURRENT_BUFFER_LVALUE->yy_buffer_status == YY_BUFFER_EOF_PENDING)
            YY_CURRENT_BUFFER_LVALUE->yy_buffer_status = YY_BUFFER_NORMAL;
        YY_CURRENT_BUFFER_LVALUE->yy_at_bol = st->bol;
    }
    st->guard = &guard;
    if (setjmp(guard)) {
        st->guard = NULL;
        if (st->failed == 2)
            ERR_BUFFER(TVX_SCAN_TOKEN_LIMIT + 1, TVX_SCAN_TOKEN_LIMIT);
        else
            ERR_MEMORY(YY_BUF_SIZE);
        return -1;
    }
    token = yylex(s);
    st->guard = NULL;
    return token;
}

/* Gathers every byte not yet matched into fresh input and empties flex's
 * buffer, so that the next call scans them from the start of the waiting
 * match: 0, or -1 after recording err_memory. */
static int tvx_scan_restart(yyscan_t s) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    tvx_scan_state *st = &yyget_extra(s)->base;
    long flexed = tvx_scan_pending(s) - st->input_length;
    long total = flexed + st->input_length;
    char *all = (char *)malloc(total > 0 ? (size_t)total : 1);
    if (!all) {
        ERR_MEMORY(total);
        return -1;
    }
    if (flexed > 0) {
        memcpy(all, yyg->yy_c_buf_p, (size_t)flexed);
        all[0] = yyg->yy_hold_char; /* flex keeps the first byte aside */
    }
    if (st->input_length > 0)
        memcpy(all + flexed, st->input, (size_t)st->input_length);
    free(st->owned);
    st->owned = all;
    st->owned_size = (int)total;
    st->input = all;
    st->input_length = (int)total;
    if (YY_CURRENT_BUFFER)
        yy_flush_buffer(YY_CURRENT_BUFFER, s);
    return 0;
}

/* After a pause: the waiting bytes scanned as the end of the input.  A
 * closing token that takes them all ends the reply; anything else puts the
 * scanner back as it was, to wait for more. */
static int tvx_scan_settle(yyscan_t s) {
    struct yyguts_t *yyg = (struct yyguts_t *)s;
    YY_EXTRA_TYPE x = yyget_extra(s);
    __typeof__(*x) before;
    int start = yyg->yy_start;
    int token;
    if (tvx_scan_restart(s) < 0)
        return 0; /* the pause is lost; the full wait follows */
    before = *x;
    x->base.finished = 1;
    token = tvx_scan_run(s);
    x->base.finished = 0;
    if (token < 0 || (TVX_SCAN_CLOSES(token) && tvx_scan_pending(s) == 0)) {
        x->base.waiting = 0;
        return token;
    }
    *x = before; /* the copies stay where they were: nothing freed them */
    if (YY_CURRENT_BUFFER)
        yy_flush_buffer(YY_CURRENT_BUFFER, s);
    yyg->yy_start = start;
    return 0;
}

/* The next token: 0 when bytes are needed (or no scanner), -1 once the
 * scanner failed. */
static int tvx_scan_next(yyscan_t s) {
    tvx_scan_state *st;
    int token;
    if (!s)
        return 0;
    st = &yyget_extra(s)->base;
    if (st->failed) {
        st->idle = 0;
        return -1;
    }
    if (st->pause == 1) {
        st->pause = 2;
        token = tvx_scan_settle(s);
        st->idle = token == 0;
        return token;
    }
    /* Nothing flex could decide: no bytes, or a match still waiting. */
    if (!st->finished && (st->waiting || tvx_scan_pending(s) == 0)) {
        st->idle = 1;
        return 0;
    }
    token = tvx_scan_run(s);
    st->idle = token == 0;
    return token;
}

/* ------------------------------------------------------------------------
 * Making and freeing a scanner. */

/* A scanner with a zeroed extra record of `size` bytes, or NULL after
 * recording err_memory. */
static yyscan_t tvx_scan_new(size_t size) {
    YY_EXTRA_TYPE x = (YY_EXTRA_TYPE)calloc(1, size);
    yyscan_t s = NULL;
    if (!x) {
        ERR_MEMORY(size);
        return NULL;
    }
    x->base.bol = 1;
    if (yylex_init_extra(x, &s) != 0) {
        ERR_MEMORY(sizeof(struct yyguts_t));
        free(x);
        return NULL;
    }
    return s;
}

static int tvx_scan_destroy(yyscan_t s) {
    YY_EXTRA_TYPE x;
    if (!s)
        return 0;
    x = yyget_extra(s);
    yylex_destroy(s);
    free(x->base.owned);
    free(x);
    return 0;
}
