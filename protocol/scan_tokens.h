/* The tokens the reply scanners hand out.  Each scanner's header says which
 * of them it gives and what comes with them; the numbers are shared so that
 * one reading loop serves every scanner. */
#ifndef TAVRIX_PROTOCOL_SCAN_TOKENS_H
#define TAVRIX_PROTOCOL_SCAN_TOKENS_H

enum scan_token {
    TOKEN_MORE = 0,            /* more bytes are needed: refill and call again */
    TOKEN_OK = 1,              /* success status and prompt (login: the welcome) */
    TOKEN_CONTINUE = 2,        /* the invitation to send a multi-line value */
    TOKEN_ERROR = 3,           /* error status and prompt */
    TOKEN_INVALID = 4,         /* a character out of place */
    TOKEN_LOGIN_PROMPT = 5,    /* login: the user name is asked for */
    TOKEN_PASSWORD_PROMPT = 6, /* login: the password is asked for */
    TOKEN_PAIR = 7,            /* one setting: key and value */
    TOKEN_ENTRY = 8,           /* one name, cell or line (login: the version line) */
    TOKEN_SOCKET_FILTER = 10,  /* filter listing: a socket filter's name */
    TOKEN_SCRIPT_FILTER = 11,  /* filter listing: a script filter's name */
    TOKEN_ACTIVE_FILTER = 12,  /* filter listing: an active filter's priority */
    TOKEN_INTEGRATED_FILTER = 13, /* filter listing: an integrated filter's name */
    TOKEN_MARKER = 14,         /* an inheritance marker, or a title announcing inherited entries */
    TOKEN_LINE = 19            /* a line of a report that names nothing the reader keeps */
};

#endif
