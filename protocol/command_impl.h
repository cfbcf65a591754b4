// The command builder's checks of a text value (tavrix/command.h), inline
// for the builder and for the setters that check a value where it is set:
// the classes of the bytes each kind may not hold, a value read once for
// its length and classes, the rules of every kind and the buffer's limit.
#pragma once

#include <climits>
#include <cstring>

#include "tavrix/command.h"
#include "tavrix/error.h"

namespace cmd_text {

// The bytes a kind of value may not hold, by class; every other byte is
// class 0 and passes in one table look-up.
enum : unsigned char {
    BYTE_END = 0x01, // the terminating NUL
    BYTE_CR = 0x02,
    BYTE_LF = 0x04,
    BYTE_BLANK = 0x08, // blank or tab
    BYTE_SINGLE = 0x10,
    BYTE_DOUBLE = 0x20,
};
constexpr unsigned char LINE_END = BYTE_CR | BYTE_LF;

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        of[0] = BYTE_END;
        of['\r'] = BYTE_CR;
        of['\n'] = BYTE_LF;
        of[' '] = of['\t'] = BYTE_BLANK;
        of['\''] = BYTE_SINGLE;
        of['"'] = BYTE_DOUBLE;
    }
};
inline constexpr ByteClasses byte_classes;

// A text read once: its length, the classes of the bytes it holds and where
// its first line end stands (its length when it has none).
struct Scanned {
    size_t length;
    unsigned classes;
    size_t line_end;
};

// Reads a text once and copies its first `room` bytes to copy on the way
// (none without a copy: the command builder writes a value as it checks it).
inline Scanned scan(const char *text, char *copy = nullptr, size_t room = 0) {
    const unsigned char *start = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *p = start;
    const unsigned char *line_end = nullptr;
    unsigned classes = 0;
    for (;; ++p) {
        unsigned char c;
        while ((c = byte_classes.of[*p]) == 0) {
            if (static_cast<size_t>(p - start) < room)
                copy[p - start] = static_cast<char>(*p);
            ++p;
        }
        if (c == BYTE_END)
            break;
        if (static_cast<size_t>(p - start) < room)
            copy[p - start] = static_cast<char>(*p);
        if ((c & LINE_END) && !line_end)
            line_end = p;
        classes |= c;
    }
    size_t length = static_cast<size_t>(p - start);
    return {length, classes, line_end ? static_cast<size_t>(line_end - start) : length};
}

inline bool quote_char(char c) { return c == '\'' || c == '"'; }

// Whether a scanned text may travel as `kind` (quote: the quote around a
// CMD_QUOTED value).
inline bool fits(cmd_kind kind, char quote, const char *text, const Scanned &s) {
    switch (kind) {
    case CMD_WORD:
        return (s.classes & (LINE_END | BYTE_BLANK | BYTE_SINGLE | BYTE_DOUBLE)) == 0;
    case CMD_LINE:
        return (s.classes & LINE_END) == 0;
    case CMD_LIST:
        return (s.classes & (LINE_END | BYTE_SINGLE | BYTE_DOUBLE)) == 0;
    case CMD_COMMAND: {
        // One line: CR and LF only as its end ("\r\n", "\n" or "\r").
        const char *end = text + s.line_end;
        return *end == '\0' || strcmp(end, "\r\n") == 0 || strcmp(end, "\n") == 0 || strcmp(end, "\r") == 0;
    }
    case CMD_QUOTED: {
        if (!quote_char(quote) || (s.classes & (LINE_END | (quote == '"' ? BYTE_DOUBLE : BYTE_SINGLE))))
            return false;
        // An odd run of backslashes at the end would escape the closing quote.
        size_t run = 0;
        while (run < s.length && text[s.length - 1 - run] == '\\')
            ++run;
        return run % 2 == 0;
    }
    case CMD_INT:
        return true;
    }
    return false;
}

inline int saturated(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// The check of a text value: its length, or -1 with "Invalid argument: <its
// name>" when it cannot travel as its kind (quote: the quote around it in
// the format, 0 for none).
inline long long value_length(const char *module, int line, const cmd_value &v, char quote) {
    if (v.text) {
        Scanned s = scan(v.text);
        if (fits(v.kind, quote, v.text, s))
            return static_cast<long long>(s.length);
    }
    err_arg(module, line, v.name ? v.name : "value");
    return -1;
}

// Whether a command of `length` characters fits a buffer of `size` bytes
// (its NUL included); the buffer entry when it does not.
inline bool length_fits(const char *module, int line, size_t length, size_t size) {
    if (length < size)
        return true;
    err_buffer(module, line, saturated(length), saturated(size));
    return false;
}

} // namespace cmd_text

// The builder's checks for a caller that knows the rest of its command
// (`rest` characters besides one text value, every other value fitting):
// the command's length, or -1 with the entry cmd_build would record
// ("Invalid argument: <the value's name>" when the value cannot travel as
// its kind between `quote`, 0 for none; the buffer entry when the command
// would not fit `size` bytes).
inline long long cmd_complete(const char *module, int line, const cmd_value &value, char quote, size_t rest,
                              size_t size) {
    long long n = cmd_text::value_length(module, line, value, quote);
    if (n < 0 || !cmd_text::length_fits(module, line, rest + static_cast<size_t>(n), size))
        return -1;
    return static_cast<long long>(rest) + n;
}

// The values of a printf-style command (the exchange's do_command family):
// texts and numbers, each taken by the next conversion of its sort.
#define CMD_PRINTF_VALUES 8
struct cmd_printf {
    const char *const *texts;
    size_t ntexts;
    const long long *numbers;
    size_t nnumbers;
};

// The builder for a command that is sent at once: cmd_build_at in one walk
// of the format, which checks, measures and writes, so that a refused
// command may leave some of its bytes in the buffer.  *one_line tells
// whether CR and LF stand only at the end of the command built (the only
// line end a value may bring is that of a ready command, at its end; the
// format's own text may hold others).
TVX_INTERNAL long long cmd_build_line_at(const char *module, int line, char *buffer, size_t size, const char *format,
                                         const cmd_value *values, size_t count, bool *one_line);
// The same for a printf-style command, its values travelling as
// cmd_format_kinds reads the format.  A format that does not match the
// values (a conversion of another sort, more than CMD_PRINTF_VALUES
// conversions, a text or number missing) fails without an entry, even
// behind a value that cannot travel; texts or numbers left over are not
// sent.
TVX_INTERNAL long long cmd_build_printf_at(const char *module, int line, char *buffer, size_t size,
                                           const char *format, const cmd_printf *values, bool *one_line);
