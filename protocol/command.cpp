// The command builder (tavrix/command.h): checks every value by how it
// travels, measures the command in size_t and writes it only when it fits.
#include "tavrix/command.h"
#include "tavrix/error.h"

#include <climits>
#include <cstring>

namespace {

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

bool quote_char(char c) { return c == '\'' || c == '"'; }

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

// One line: CR and LF only as its end ("\r\n", "\n" or "\r").
bool one_line(const char *text) {
    const char *end = text + strcspn(text, "\r\n");
    return *end == '\0' || strcmp(end, "\r\n") == 0 || strcmp(end, "\n") == 0 || strcmp(end, "\r") == 0;
}

int saturated(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

} // namespace

extern "C" {

int cmd_fits(cmd_kind kind, char quote, const char *text) {
    if (!text)
        return 0;
    switch (kind) {
    case CMD_WORD:
        return text[strcspn(text, "\r\n \t'\"")] == '\0';
    case CMD_LINE:
        return text[strcspn(text, "\r\n")] == '\0';
    case CMD_COMMAND:
        return one_line(text);
    case CMD_QUOTED: {
        if (!quote_char(quote))
            return 0;
        const char stops[] = {'\r', '\n', quote, '\0'};
        size_t n = strcspn(text, stops);
        if (text[n] != '\0')
            return 0;
        // An odd run of backslashes at the end would escape the closing quote.
        size_t run = 0;
        while (run < n && text[n - 1 - run] == '\\')
            ++run;
        return run % 2 == 0;
    }
    case CMD_INT:
        return 1;
    }
    return 0;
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
    if (!buffer || size == 0 || !format || (count && !values))
        return -1;
    // First pass: match the conversions to the values, check each value
    // and measure the command.
    size_t needed = 0;
    size_t used = 0;
    for (size_t i = 0; format[i];) {
        if (format[i] != '%') {
            size_t plain = strcspn(format + i, "%");
            needed += plain;
            i += plain;
            continue;
        }
        Conversion c;
        if (!conversion_at(format, i, c))
            return -1;
        i += c.length;
        if (c.sort == '%') {
            needed += 1;
            continue;
        }
        if (used == count)
            return -1;
        const cmd_value &v = values[used++];
        if ((c.sort == 'd') != (v.kind == CMD_INT))
            return -1;
        if (v.kind == CMD_INT) {
            char digits[24];
            needed += decimal(v.number, digits);
            continue;
        }
        char quote = quote_around(format, c.at);
        if (v.kind == CMD_QUOTED && !quote)
            return -1; // a quoted value needs its quotes in the format
        if (!cmd_fits(v.kind, quote, v.text)) {
            err_arg(module, line, v.name ? v.name : "value");
            return -1;
        }
        needed += strlen(v.text);
    }
    if (used != count)
        return -1;
    if (needed >= size) {
        err_buffer(module, line, saturated(needed), saturated(size));
        return -1;
    }
    // Second pass: write it.
    size_t at = 0;
    used = 0;
    for (size_t i = 0; format[i];) {
        if (format[i] != '%') {
            size_t plain = strcspn(format + i, "%");
            memcpy(buffer + at, format + i, plain);
            at += plain;
            i += plain;
            continue;
        }
        Conversion c;
        conversion_at(format, i, c);
        i += c.length;
        if (c.sort == '%') {
            buffer[at++] = '%';
            continue;
        }
        const cmd_value &v = values[used++];
        if (v.kind == CMD_INT) {
            char digits[24];
            size_t n = decimal(v.number, digits);
            memcpy(buffer + at, digits + sizeof digits - n, n);
            at += n;
        } else {
            size_t n = strlen(v.text);
            memcpy(buffer + at, v.text, n);
            at += n;
        }
    }
    buffer[at] = '\0';
    return static_cast<long long>(at);
}

int cmd_check_at(const char *module, int line, const char *format, const cmd_value *values, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (values && values[i].kind == CMD_WORD && values[i].text && !*values[i].text) {
            err_arg(module, line, values[i].name ? values[i].name : "value");
            return 0;
        }
    }
    char command[CMD_COMMAND_SIZE];
    return cmd_build_at(module, line, command, sizeof command, format, values, count) >= 0 ? 1 : 0;
}

} // extern "C"
