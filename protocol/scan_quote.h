/* A quoted value of a settings reply that no byte of the reply closes.
 *
 * The quoted-value rule of the two key/value scanners (pairs.l,
 * load_field.l) may span lines, so an opening quote keeps the automaton
 * alive up to the end of the bytes: without a rule of its own, a reply
 * holding `description = "hello` would wait for a closing quote past its
 * status line and prompt until the time-out.  Both scanners therefore read
 * an opening quote that runs, unclosed, into a status line with its prompt
 * as one match.  That match is decided only at the end of the reply (the
 * server fell silent behind the prompt, or no byte follows): any later
 * byte could still close the quote, and a closed quoted value is the
 * longer match.  Its action hands out the status (a closing token, so the
 * reply ends there) and marks the quote, which the lex function hands out
 * first as token 4 with a text naming the key ("description = \""), the
 * status following on the next call. */
#ifndef TAVRIX_PROTOCOL_SCAN_QUOTE_H
#define TAVRIX_PROTOCOL_SCAN_QUOTE_H

#include <string.h>

#include "protocol/scanners.h"

struct scan_quote {
    int open;                       /* the last closing token follows a quote never closed */
    int held;                       /* a closing token the lex function hands out next, or 0 */
    const char *held_text;          /* its text */
    char text[SCANNER_KEY_SIZE + 4]; /* the quote's token text: "<key> = \"" */
};

/* In the action of the rule: the match is the quote, its text and the
 * status line with its prompt.  Finds the status line (the last line
 * before the prompt, from its first "+OK:" or "-ERR:"), ends its text at
 * the prompt's ">" as the status rule does, and returns its token (1 or 3)
 * with *status at the text after the first four bytes. */
static int scan_quote_status(char *match, int length, const char **status) __attribute__((unused));
static int scan_quote_status(char *match, int length, const char **status) {
    char *end = match + length;
    char *prompt = end;
    char *line;
    char *at;
    if (length > 1 && end[-1] == ' ' && end[-2] == '>')
        end[-1] = '\0';
    while (prompt > match && prompt[-1] != '<')
        prompt--;
    prompt--; /* the prompt's "<" */
    line = prompt;
    while (line > match && (line[-1] == '\r' || line[-1] == '\n'))
        line--;
    while (line > match + 1 && line[-1] != '\r' && line[-1] != '\n')
        line--;
    for (at = line; at < prompt; at++)
        if (strncmp(at, "+OK:", 4) == 0 || strncmp(at, "-ERR:", 5) == 0)
            break;
    *status = at + 4;
    return at[0] == '+' ? 1 : 3;
}

/* In the action of the rule: marks the quote, its text naming `key`. */
static void scan_quote_mark(struct scan_quote *q, const char *key) __attribute__((unused));
static void scan_quote_mark(struct scan_quote *q, const char *key) {
    size_t n = strlen(key);
    q->open = 1;
    memcpy(q->text, key, n);
    memcpy(q->text + n, n > 0 ? " = \"" : "\"", n > 0 ? 5 : 2);
}

/* In the lex function, before the call of the scanner's next token: a
 * held status, handed out now (its token, with *text set), or 0. */
static int scan_quote_held(struct scan_quote *q, const char **text) __attribute__((unused));
static int scan_quote_held(struct scan_quote *q, const char **text) {
    int token = q->held;
    if (token) {
        *text = q->held_text;
        q->held = 0;
    }
    return token;
}

/* In the lex function, after that call: a closing token behind a quote
 * never closed is held, and the quote is handed out as token 4. */
static int scan_quote_after(struct scan_quote *q, int token, const char **text) __attribute__((unused));
static int scan_quote_after(struct scan_quote *q, int token, const char **text) {
    if ((token != 1 && token != 3) || !q->open)
        return token;
    q->open = 0;
    q->held = token;
    q->held_text = *text;
    *text = q->text;
    return 4;
}

#endif
