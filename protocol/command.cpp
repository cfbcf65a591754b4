// The command builder (tavrix/command.h): checks every value by how it
// travels, measures the command in size_t and writes it only when it fits.
#include "command_impl.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using namespace cmd_text;

// A conversion of the format: its text and what it takes.
struct Conversion {
    size_t at;     // offset of its '%'
    size_t length; // characters of the conversion ("%s": 2, "%lld": 4, "%%": 2)
    char sort;     // 's', 'd' (also %lld) or '%'
};

// The conversion at format[i] (which is '%'); false for one of another sort.
inline bool conversion_at(const char *format, size_t i, Conversion &c) {
    c.at = i;
    if (format[i + 1] == 's' || format[i + 1] == 'd' || format[i + 1] == '%') {
        c.length = 2;
        c.sort = format[i + 1];
        return true;
    }
    if (strncmp(format + i + 1, "lld", 3) == 0) {
        c.length = 4;
        c.sort = 'd';
        return true;
    }
    return false;
}

// The quote around a %s at `at` (its '%'), or 0 when it stands unquoted.
char quote_around(const char *format, size_t at) {
    char before = at > 0 ? format[at - 1] : '\0';
    return quote_char(before) && format[at + 2] == before ? before : '\0';
}

// The kind of value a conversion (not "%%") takes in a printf-style format:
// a quoted value between quotes, the whole command for the format "%s"
// alone, else the rest of a line; a number for %d and %lld.
cmd_kind printf_kind(const char *format, const Conversion &c) {
    if (c.sort == 'd')
        return CMD_INT;
    if (quote_around(format, c.at))
        return CMD_QUOTED;
    return c.at == 0 && format[2] == '\0' ? CMD_COMMAND : CMD_LINE;
}

// Decimal digits of a number, written backwards from the end of digits.
size_t decimal(long long value, char (&digits)[24]) {
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        digits[sizeof digits - 1 - n++] = '-';
    return n;
}

// Copies n bytes: a piece of a command is mostly a few bytes, which a call
// of memcpy would cost more than the copy itself.
inline void copy_piece(char *to, const char *from, size_t n) {
    if (n > 16) {
        memcpy(to, from, n);
    } else if (n >= 8) { // two copies of 8 bytes that may overlap
        memcpy(to, from, 8);
        memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        memcpy(to, from, 4);
        memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// What a byte of a format is to the walk: plain text (0), a line end (a
// command may only hold one at its end), a conversion, or the format's end.
enum : unsigned char { FORMAT_LINE_END = 1, FORMAT_CONVERSION, FORMAT_END };
struct FormatBytes {
    unsigned char of[256] = {};
    constexpr FormatBytes() {
        of['\r'] = of['\n'] = FORMAT_LINE_END;
        of['%'] = FORMAT_CONVERSION;
        of['\0'] = FORMAT_END;
    }
};
inline constexpr FormatBytes format_bytes;

constexpr size_t kNone = SIZE_MAX;

// What one walk of a format found: the command's length (counted on past
// the buffer), where its first CR or LF stands (kNone for none), the name
// of the first value that cannot travel as its kind, and whether the
// conversions match the values.
struct Walk {
    size_t length = 0;
    size_t line_end = kNone;
    const char *refused = nullptr;
    bool matched = true;
};

// The values as the builder's callers give them, each with its kind, which
// must suit its conversion; the walk stops at the first that cannot travel.
struct Given {
    const cmd_value *values;
    size_t count;
    size_t used = 0;
    static constexpr bool kStopAtRefusal = true;

    // The value a conversion takes (sort 's' or 'd', quote: the quote around
    // a %s, 0 for none), or null when there is none that suits it.
    const cmd_value *take(const char *, const Conversion &c, char quote, cmd_value &) {
        if (used == count)
            return nullptr;
        const cmd_value &v = values[used];
        if ((c.sort == 'd') != (v.kind == CMD_INT) || (v.kind == CMD_QUOTED && !quote))
            return nullptr; // a quoted value needs its quotes in the format
        ++used;
        return &v;
    }
    bool all_taken() const { return used == count; }
};

// The values of a printf-style command: texts and numbers, each taken by
// the next conversion of its sort and travelling as the format says
// (printf_kind); texts or numbers left over are not sent.  The format and
// the values must match all through, at most eight conversions, before a
// value is refused: the walk goes on behind a refused value.
struct Printf {
    const cmd_printf &given;
    size_t texts = 0, numbers = 0;
    static constexpr bool kStopAtRefusal = false;

    const cmd_value *take(const char *format, const Conversion &c, char, cmd_value &v) {
        if (texts + numbers == CMD_PRINTF_VALUES)
            return nullptr;
        if (c.sort == 'd') {
            if (numbers == given.nnumbers)
                return nullptr;
            v = cmd_value{CMD_INT, "value", nullptr, given.numbers[numbers++]};
        } else {
            if (texts == given.ntexts || !given.texts[texts])
                return nullptr;
            v = cmd_value{printf_kind(format, c), "value", given.texts[texts++], 0};
        }
        return &v;
    }
    bool all_taken() const { return true; }
};

// Walks a format once, from left to right: checks each value as it comes,
// counts the command's characters and, with kWrite, writes those that fall
// within the first `limit` bytes of buffer.  A conversion of another sort,
// or one without a value that suits it, ends the walk unmatched.
template <bool kWrite, typename Values>
Walk walk(const char *format, Values &values, char *buffer, size_t limit) {
    Walk w;
    size_t at = 0;
    // Room for a piece at `at`: what is left of the first `limit` bytes.
    auto room = [&] { return kWrite && at < limit ? limit - at : 0; };
    for (size_t i = 0;;) {
        // A run of plain text, line ends included, up to a conversion or
        // the format's end.
        const size_t run = i;
        unsigned char sort;
        for (;; ++i) {
            while ((sort = format_bytes.of[static_cast<unsigned char>(format[i])]) == 0)
                ++i;
            if (sort != FORMAT_LINE_END)
                break;
            if (w.line_end == kNone)
                w.line_end = at + (i - run);
        }
        if (i > run) {
            if (kWrite && i - run <= room())
                copy_piece(buffer + at, format + run, i - run);
            at += i - run;
        }
        if (sort == FORMAT_END)
            break;
        Conversion c;
        if (!conversion_at(format, i, c)) {
            w.matched = false;
            break;
        }
        i += c.length;
        if (c.sort == '%') {
            if (kWrite && at < limit)
                buffer[at] = '%';
            ++at;
            continue;
        }
        char quote = c.sort == 's' ? quote_around(format, c.at) : '\0';
        cmd_value made;
        const cmd_value *v = values.take(format, c, quote, made);
        if (!v) {
            w.matched = false;
            break;
        }
        if (v->kind == CMD_INT) {
            char digits[24];
            size_t n = decimal(v->number, digits);
            if (kWrite && n <= room())
                copy_piece(buffer + at, digits + sizeof digits - n, n);
            at += n;
            continue;
        }
        // A measuring walk has no buffer to point into.
        Scanned s = v->text ? scan(v->text, kWrite ? buffer + at : nullptr, room()) : Scanned{};
        if (!v->text || !fits(v->kind, quote, v->text, s)) {
            if (!w.refused)
                w.refused = v->name ? v->name : "value";
            if (Values::kStopAtRefusal)
                break;
            continue;
        }
        // Only a ready command holds a line end (at its end, as it fits).
        if (s.line_end < s.length && w.line_end == kNone)
            w.line_end = at + s.line_end;
        at += s.length;
    }
    if (w.matched && !w.refused && !values.all_taken())
        w.matched = false;
    w.length = at;
    return w;
}

// The outcome of a walk as the builder gives it: the command's length, or
// -1 with the entry for a value that cannot travel or for a command that
// does not fit `size` bytes (none for a format that does not match).
long long verdict(const char *module, int line, const Walk &w, size_t size) {
    if (!w.matched)
        return -1;
    if (w.refused) {
        err_arg(module, line, w.refused);
        return -1;
    }
    if (!length_fits(module, line, w.length, size))
        return -1;
    return static_cast<long long>(w.length);
}

// Checks and measures a command against a buffer of `size` bytes without
// writing it.
long long measure(const char *module, int line, size_t size, const char *format, const cmd_value *values,
                  size_t count) {
    if (!format || (count && !values))
        return -1;
    Given given{values, count};
    return verdict(module, line, walk<false>(format, given, nullptr, 0), size);
}

// Builds a command for sending in one walk, which may leave part of it in
// the buffer when it is refused; *one_line tells whether CR and LF stand
// only at the end of the command built.
template <typename Values>
long long build_line(const char *module, int line, char *buffer, size_t size, const char *format, Values &values,
                     bool *one_line) {
    if (!buffer || size == 0)
        return -1;
    Walk w = walk<true>(format, values, buffer, size - 1);
    long long n = verdict(module, line, w, size);
    if (n < 0)
        return -1;
    buffer[n] = '\0';
    // The command from its first line end on: "\r\n", "\n" or "\r".
    size_t tail = w.line_end == kNone ? 0 : w.length - w.line_end;
    *one_line = tail <= 1 || (tail == 2 && buffer[w.line_end] == '\r' && buffer[w.line_end + 1] == '\n');
    return n;
}

} // namespace

long long cmd_build_line_at(const char *module, int line, char *buffer, size_t size, const char *format,
                            const cmd_value *values, size_t count, bool *one_line) {
    if (!format || (count && !values))
        return -1;
    Given given{values, count};
    return build_line(module, line, buffer, size, format, given, one_line);
}

long long cmd_build_printf_at(const char *module, int line, char *buffer, size_t size, const char *format,
                              const cmd_printf *values, bool *one_line) {
    if (!format || !values)
        return -1;
    Printf given{*values};
    return build_line(module, line, buffer, size, format, given, one_line);
}

extern "C" {

int cmd_fits(cmd_kind kind, char quote, const char *text) {
    if (!text)
        return 0;
    if (kind == CMD_INT)
        return 1;
    return fits(kind, quote, text, scan(text)) ? 1 : 0;
}

int cmd_body_fits(const char *text) {
    if (!text)
        return 0;
    const char *line = text;
    for (;;) {
        size_t n = strcspn(line, "\r\n");
        if (n == 2 && line[0] == '.' && line[1] == '.')
            return 0;
        const char *end = line + n;
        if (*end == '\0')
            return 1;
        if (*end == '\r') {
            if (end[1] != '\n')
                return 0;
            ++end;
        }
        line = end + 1;
    }
}

int cmd_format_kinds(const char *format, cmd_kind *kinds, size_t room) {
    if (!format)
        return -1;
    int count = 0;
    for (size_t i = 0; format[i]; ++i) {
        if (format[i] != '%')
            continue;
        Conversion c;
        if (!conversion_at(format, i, c))
            return -1;
        i += c.length - 1;
        if (c.sort == '%')
            continue;
        if (static_cast<size_t>(count) < room)
            kinds[count] = printf_kind(format, c);
        ++count;
    }
    return count;
}

long long cmd_build_at(const char *module, int line, char *buffer, size_t size, const char *format,
                       const cmd_value *values, size_t count) {
    if (!buffer || size == 0)
        return -1;
    // Nothing is written before the whole command is known to fit.
    if (measure(module, line, size, format, values, count) < 0)
        return -1;
    Given given{values, count};
    Walk w = walk<true>(format, given, buffer, size - 1);
    buffer[w.length] = '\0';
    return static_cast<long long>(w.length);
}

long long cmd_measure_at(const char *module, int line, const char *format, const cmd_value *values, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (values && values[i].kind == CMD_WORD && values[i].text && !*values[i].text) {
            err_arg(module, line, values[i].name ? values[i].name : "value");
            return -1;
        }
    }
    return measure(module, line, CMD_COMMAND_SIZE, format, values, count);
}

int cmd_check_at(const char *module, int line, const char *format, const cmd_value *values, size_t count) {
    return cmd_measure_at(module, line, format, values, count) >= 0 ? 1 : 0;
}

} // extern "C"
