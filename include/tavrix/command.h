/* The command builder: the one place where values are put into CLI command
 * lines.
 *
 * A command is a format holding %s, %d or %lld conversions (and %% for a
 * percent sign), filled from left to right by values that each say how they
 * travel:
 *
 *   kind          format          the value may not hold
 *   CMD_WORD      %s              CR, LF, blank, tab, ' or " (one word)
 *   CMD_QUOTED    '%s' or "%s"    CR, LF, the quote around it, or end in an
 *                                 odd run of backslashes (a CLI that honours
 *                                 its own \" would read the quote as part of
 *                                 the value and run into the next argument)
 *   CMD_LINE      %s              CR or LF (the rest of a line, blanks and all)
 *   CMD_LIST      %s              CR, LF, ' or " (an unquoted list: words
 *                                 separated by blanks, the rest of the line)
 *   CMD_INT       %d or %lld      (a number: always fits)
 *   CMD_COMMAND   %s              a line end anywhere but at its end (a ready
 *                                 command, sent as it is)
 *
 * Multi-line values (ESET) travel as a body of lines instead; see
 * cmd_body_fits and docs/conventions.md.
 *
 * Lengths are counted in size_t, and a command that does not fit its buffer
 * is refused before anything is written, so that no value, however long,
 * can wrap a length or cut a command short.  Refusals record
 * "Invalid argument: <the value's name>" or "Buffer too small <size> and
 * needing <length>"; a format whose conversions do not match the values
 * (a programming error) fails without an entry. */
#ifndef TAVRIX_COMMAND_H
#define TAVRIX_COMMAND_H

#include <stddef.h>

#include "tavrix/api.h"

TVX_BEGIN_DECLS

/* The buffer every command is built in (255 characters fit). */
#define CMD_COMMAND_SIZE 256

typedef enum cmd_kind {
    CMD_WORD = 'w',
    CMD_QUOTED = 'q',
    CMD_LINE = 'l',
    CMD_LIST = 's',
    CMD_INT = 'i',
    CMD_COMMAND = 'c'
} cmd_kind;

typedef struct cmd_value {
    cmd_kind kind;
    const char *name;  /* names the value in a refusal ("name", "value", ...) */
    const char *text;  /* the text kinds */
    long long number;  /* CMD_INT */
} cmd_value;

/* 1 when `text` may travel as `kind` (quote: the quote character of
 * CMD_QUOTED), else 0; NULL never fits. */
TVX_INTERNAL int cmd_fits(cmd_kind kind, char quote, const char *text);

/* 1 when a multi-line value can travel exactly as an ESET body, else 0
 * (NULL never fits): no CR that does not start a CR LF, and no line that is
 * two dots (the server reads it as one). */
TVX_INTERNAL int cmd_body_fits(const char *text);

/* Builds the command into buffer (size bytes, NUL-terminated).  Returns its
 * length, or -1: a value that does not fit its kind or is missing (entry
 * naming it), a command of size characters or more (buffer entry), a format
 * that does not match the values (no entry).  The entries carry the
 * caller's module and line (cmd_build is a macro over cmd_build_at). */
TVX_INTERNAL long long cmd_build_at(const char *module, int line, char *buffer, size_t size, const char *format,
                                    const cmd_value *values, size_t count);
#define cmd_build(buffer, size, format, values, count)                                                             \
    cmd_build_at(TVX_MODULE, __LINE__, (buffer), (size), (format), (values), (count))

/* Whether the command could be built, and sent as it is: 1, or 0 with the
 * entry cmd_build would record (a value that does not fit its kind, a
 * command too long for CMD_COMMAND_SIZE); an empty CMD_WORD is refused too
 * (the command would lose an argument).  Nothing is written.  A value kept
 * for a later command (a queued change, a setting) is checked with it
 * against every command it can travel in, when it is set or queued. */
TVX_INTERNAL int cmd_check_at(const char *module, int line, const char *format, const cmd_value *values,
                              size_t count);
#define cmd_check(format, values, count) cmd_check_at(TVX_MODULE, __LINE__, (format), (values), (count))

/* cmd_check giving the length: the command's length (below
 * CMD_COMMAND_SIZE), or -1 with the entry cmd_check records. */
TVX_INTERNAL long long cmd_measure_at(const char *module, int line, const char *format, const cmd_value *values,
                                      size_t count);

/* The kinds of the conversions of a format as the printf-style interface
 * functions read them: CMD_QUOTED for a %s between two equal quotes,
 * CMD_COMMAND for the format "%s" alone, CMD_LINE for any other %s, CMD_INT
 * for %d and %lld.  Writes at most `room` kinds to kinds; returns how many
 * conversions the format has, or -1 for a conversion of another sort. */
TVX_INTERNAL int cmd_format_kinds(const char *format, cmd_kind *kinds, size_t room);

#ifdef __cplusplus
}

/* Values as the callers write them: cmd_word("name", name), ... */
inline cmd_value cmd_word(const char *name, const char *text) { return cmd_value{CMD_WORD, name, text, 0}; }
inline cmd_value cmd_quoted(const char *name, const char *text) { return cmd_value{CMD_QUOTED, name, text, 0}; }
inline cmd_value cmd_line(const char *name, const char *text) { return cmd_value{CMD_LINE, name, text, 0}; }
inline cmd_value cmd_list(const char *name, const char *text) { return cmd_value{CMD_LIST, name, text, 0}; }
inline cmd_value cmd_int(const char *name, long long number) { return cmd_value{CMD_INT, name, nullptr, number}; }
inline cmd_value cmd_command(const char *name, const char *text) { return cmd_value{CMD_COMMAND, name, text, 0}; }

extern "C" {
#endif

TVX_END_DECLS

#endif
