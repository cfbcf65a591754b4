// The command builder (tavrix/command.h): checks every value by how it
// travels, measures the command in size_t and writes it only when it fits.
#include "command_impl.h"

#include <climits>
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
bool conversion_at(const char *format, size_t i, Conversion &c) {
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

// Characters of format from i up to its next '%' or its end.
size_t plain_run(const char *format, size_t i) {
    size_t n = 0;
    while (format[i + n] != '%' && format[i + n] != '\0')
        ++n;
    return n;
}

// Walks a format from left to right: its plain text (a "%%" as the one
// character "%") goes to plain(text, n), each conversion with the value it
// takes to value(v, quote, index) (quote: the quote around a %s, 0 for
// none), which returns false to stop the walk.  False when a value stopped
// it, or when the conversions do not match the values (a conversion of
// another sort, a number for text or text for a number, a quoted value
// without its quotes, too few or too many values).
template <typename Plain, typename Value>
bool walk(const char *format, const cmd_value *values, size_t count, Plain &&plain, Value &&value) {
    size_t used = 0;
    for (size_t i = 0; format[i];) {
        if (format[i] != '%') {
            size_t n = plain_run(format, i);
            plain(format + i, n);
            i += n;
            continue;
        }
        Conversion c;
        if (!conversion_at(format, i, c))
            return false;
        i += c.length;
        if (c.sort == '%') {
            plain("%", 1);
            continue;
        }
        if (used == count)
            return false;
        const cmd_value &v = values[used];
        if ((c.sort == 'd') != (v.kind == CMD_INT))
            return false;
        char quote = v.kind == CMD_INT ? '\0' : quote_around(format, c.at);
        if (v.kind == CMD_QUOTED && !quote)
            return false; // a quoted value needs its quotes in the format
        if (!value(v, quote, used++))
            return false;
    }
    return used == count;
}

// The builder's first pass: checks each value and measures the command,
// which must fit `size` bytes.  The length, or -1 (with the entry for a
// value that does not fit or a command too long, none for a format that
// does not match the values).  The first values' lengths go to
// lengths[0 .. room) for the writing pass.
long long measure(const char *module, int line, size_t size, const char *format, const cmd_value *values,
                  size_t count, size_t *lengths, size_t room) {
    if (!format || (count && !values))
        return -1;
    size_t needed = 0;
    bool matched = walk(
        format, values, count, [&](const char *, size_t n) { needed += n; },
        [&](const cmd_value &v, char quote, size_t index) {
            if (v.kind == CMD_INT) {
                char digits[24];
                needed += decimal(v.number, digits);
                return true;
            }
            long long n = value_length(module, line, v, quote);
            if (n < 0)
                return false;
            if (index < room)
                lengths[index] = static_cast<size_t>(n);
            needed += static_cast<size_t>(n);
            return true;
        });
    if (!matched || !length_fits(module, line, needed, size))
        return -1;
    return static_cast<long long>(needed);
}

} // namespace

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
        cmd_kind kind = CMD_INT;
        if (c.sort == 's')
            kind = quote_around(format, c.at) ? CMD_QUOTED : strcmp(format, "%s") == 0 ? CMD_COMMAND : CMD_LINE;
        if (static_cast<size_t>(count) < room)
            kinds[count] = kind;
        ++count;
    }
    return count;
}

long long cmd_build_at(const char *module, int line, char *buffer, size_t size, const char *format,
                       const cmd_value *values, size_t count) {
    if (!buffer || size == 0)
        return -1;
    // First pass: check and measure, keeping the texts' lengths.
    size_t lengths[8];
    if (measure(module, line, size, format, values, count, lengths, sizeof lengths / sizeof lengths[0]) < 0)
        return -1;
    // Second pass: write it.
    size_t at = 0;
    walk(
        format, values, count,
        [&](const char *text, size_t n) {
            memcpy(buffer + at, text, n);
            at += n;
        },
        [&](const cmd_value &v, char, size_t index) {
            if (v.kind == CMD_INT) {
                char digits[24];
                size_t n = decimal(v.number, digits);
                memcpy(buffer + at, digits + sizeof digits - n, n);
                at += n;
            } else {
                size_t n = index < sizeof lengths / sizeof lengths[0] ? lengths[index] : strlen(v.text);
                memcpy(buffer + at, v.text, n);
                at += n;
            }
            return true;
        });
    buffer[at] = '\0';
    return static_cast<long long>(at);
}

long long cmd_measure_at(const char *module, int line, const char *format, const cmd_value *values, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (values && values[i].kind == CMD_WORD && values[i].text && !*values[i].text) {
            err_arg(module, line, values[i].name ? values[i].name : "value");
            return -1;
        }
    }
    return measure(module, line, CMD_COMMAND_SIZE, format, values, count, nullptr, 0);
}

int cmd_check_at(const char *module, int line, const char *format, const cmd_value *values, size_t count) {
    return cmd_measure_at(module, line, format, values, count) >= 0 ? 1 : 0;
}

} // extern "C"
