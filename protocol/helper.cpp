// The command/reply exchange and the small text helpers the records share.
#define TVX_MODULE "helper"
#include "tavrix/helper.h"
#include "tavrix/error.h"
#include "command_impl.h"
#include "scan_tokens.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

const char kContinuation[] = "+OK: (the server waits for a multi-line value)";

inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The length of an error text that session_lastErr keeps: all of it (the
// transport keeps it up to its CR), or, when the status line carries its
// prompt itself ("Domain is locked <#>"), the text before the prompt and
// the blanks in front of it.
size_t error_text_length(const char *text) {
    size_t n = strlen(text);
    if (text[strcspn(text, "\r\n")] != '\0' || n < 3 || text[n - 1] != '>' || text[n - 2] != '#')
        return n;
    size_t at = n - 2;
    while (at > 0 && (isalpha(static_cast<unsigned char>(text[at - 1])) || strchr("_-3", text[at - 1])))
        at--;
    if (at == 0 || text[at - 1] != '<')
        return n;
    at--;
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t'))
        at--;
    return at;
}

// Reads one status reply: 0 for the expected status, -1 otherwise; *refused
// tells that the server answered with an error status.
int parse_reply(response_scanner *scanner, tcp_connection *conn, char expect_continuation, bool *refused) {
    if (!scanner || !conn)
        return -1;
    for (;;) {
        const char *text = nullptr;
        int token = response_lex(scanner, &text);
        if (token == TOKEN_MORE) {
            if (response_refill(conn, scanner) != 0)
                return -1; // the transport marked the connection out of step
            continue;
        }
        // The server now waits for the next command (1, 3) or for a value
        // (2): anything it sent behind that cannot belong to this reply.
        if (token >= 1 && token <= 3 && response_unread(scanner) > 0) {
            ERR_CLI_RESPONSE("data behind the prompt");
            qor_tcp_broken_set(conn);
            return -1;
        }
        switch (token) {
        case TOKEN_OK:
            return expect_continuation ? -1 : 0;
        case TOKEN_CONTINUE:
            if (expect_continuation)
                return 0;
            // The server waits for a value that this command never sends.
            ERR_CLI_RESPONSE(kContinuation);
            qor_tcp_broken_set(conn);
            return -1;
        case TOKEN_ERROR:
            ERR_CLI_ERROR(text ? text : "");
            qor_tcp_lastErr_set(conn, std::string(text ? text : "", text ? error_text_length(text) : 0).c_str());
            *refused = true;
            return -1;
        default: // the scanner failed (its entry is recorded)
            qor_tcp_broken_set(conn);
            return -1;
        }
    }
}

// Sends a command of `length` characters and reads the server's status
// reply.  A command is one line: CR or LF may only end it (one_line);
// anything else would let a value smuggle a second command onto the wire.
int exchange(response_scanner *scanner, tcp_connection *conn, const char *command, size_t length, bool one_line,
             bool *refused) {
    if (!one_line) {
        ERR_ARG("command");
        return -1;
    }
    int sent = length <= static_cast<size_t>(INT_MAX) ? tcp_write_all(conn, command, static_cast<int>(length))
                                                      : qor_tcp_write_string(conn, command);
    if (sent != 0)
        return -1;
    return parse_reply(scanner, conn, 0, refused);
}

// exchange for a command given whole: it is read once, for its length and
// its line ends.
int exchange_text(response_scanner *scanner, tcp_connection *conn, const char *command, bool *refused) {
    const cmd_text::Scanned s = cmd_text::scan(command);
    return exchange(scanner, conn, command, s.length, cmd_text::fits(CMD_COMMAND, 0, command, s), refused);
}

// exchange for a command built for it, with the scanner given or, without
// one, a scanner of its own for this one command.
int exchange_built(response_scanner *scanner, tcp_connection *conn, const char *command, long long length,
                   bool one_line) {
    bool refused = false;
    if (scanner)
        return exchange(scanner, conn, command, static_cast<size_t>(length), one_line, &refused);
    if (responselex_init(&scanner) != 0)
        return -1;
    int result = exchange(scanner, conn, command, static_cast<size_t>(length), one_line, &refused);
    responselex_destroy(scanner);
    return result;
}

// Sends a printf-style command with the scanner given; -1 when it could not
// be built.  Each value travels as its place in the format says
// (cmd_format_kinds): quoted between quotes, the whole command for "%s",
// else the rest of a line.  do_command alone makes a scanner for its
// command (own).
int send_printf(response_scanner *scanner, tcp_connection *conn, const char *format,
                std::initializer_list<const char *> texts, std::initializer_list<long long> numbers = {},
                bool own = false) {
    const cmd_printf values{texts.begin(), texts.size(), numbers.begin(), numbers.size()};
    char buf[CMD_COMMAND_SIZE];
    bool one_line = false;
    long long n = cmd_build_printf_at(TVX_MODULE, __LINE__, buf, sizeof buf, format, &values, &one_line);
    // Without a scanner the command is built (and refused as it would be),
    // but nothing is sent.
    if (n < 0 || (!scanner && !own))
        return -1;
    return exchange_built(scanner, conn, buf, n, one_line);
}

} // namespace

extern "C" {

int do_command_parse_response(response_scanner *scanner, tcp_connection *conn, char expect_continuation) {
    bool refused = false;
    return parse_reply(scanner, conn, expect_continuation, &refused);
}

int do_command_with_buffer(response_scanner *scanner, tcp_connection *conn, const char *command) {
    if (!scanner || !conn || !command)
        return -1;
    bool refused = false;
    return exchange_text(scanner, conn, command, &refused);
}

int do_command_verdict(response_scanner *scanner, tcp_connection *conn, const char *command) {
    if (!scanner || !conn || !command)
        return COMMAND_FAILED;
    bool refused = false;
    if (exchange_text(scanner, conn, command, &refused) == 0)
        return COMMAND_ACCEPTED;
    return refused ? COMMAND_REFUSED : COMMAND_FAILED;
}

int cmd_send_at(const char *module, int line, response_scanner *scanner, tcp_connection *conn, const char *format,
                const cmd_value *values, size_t count) {
    if (!conn || !format)
        return -1;
    char buf[CMD_COMMAND_SIZE];
    bool one_line = false;
    long long n = cmd_build_line_at(module, line, buf, sizeof buf, format, values, count, &one_line);
    if (n < 0)
        return -1;
    return exchange_built(scanner, conn, buf, n, one_line);
}

int do_command_with_scanner(response_scanner *scanner, tcp_connection *conn, const char *format, const char *value) {
    if (!conn || !format || !value)
        return -1;
    return send_printf(scanner, conn, format, {value});
}

int do_command_with_scanner2(response_scanner *scanner, tcp_connection *conn, const char *format, int value) {
    if (!conn || !format)
        return -1;
    return send_printf(scanner, conn, format, {}, {value});
}

int do_command_with_scanner2_s(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                               const char *b) {
    if (!conn || !format)
        return -1;
    return send_printf(scanner, conn, format, {a, b});
}

int do_command_with_scanner3(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                             const char *b, const char *c) {
    if (!conn || !format || !a || !b || !c)
        return -1;
    return send_printf(scanner, conn, format, {a, b, c});
}

int do_command_with_scanner4(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                             long long x, long long y) {
    if (!conn || !format || !a)
        return -1;
    return send_printf(scanner, conn, format, {a}, {x, y});
}

int do_command_with_scanner4_s(response_scanner *scanner, tcp_connection *conn, const char *format, const char *a,
                               const char *b, const char *c, const char *d) {
    if (!conn || !format || !a)
        return -1;
    return send_printf(scanner, conn, format, {a, b, c, d});
}

int do_command(tcp_connection *conn, const char *format, const char *a, const char *b, const char *c) {
    if (!conn || !format || !a || !b || !c)
        return -1;
    return send_printf(nullptr, conn, format, {a, b, c}, {}, true);
}

int do_command_eset_value(response_scanner *scanner, tcp_connection *conn, const char *value) {
    if (!scanner || !conn || !value)
        return -1;
    if (!cmd_body_fits(value)) {
        ERR_ARG("value");
        return -1;
    }
    size_t length = strlen(value);
    if (length > static_cast<size_t>(INT_MAX)) {
        ERR_ARG("value");
        return -1;
    }
    if (qor_tcp_write_escaped(conn, value, static_cast<int>(length)) != 0)
        return -1;
    return qor_tcp_write_string(conn, "\r\n.\r\n") != 0 ? -1 : 0;
}

int do_command_eset(response_scanner *scanner, tcp_connection *conn, const char *key, const char *value) {
    if (!scanner || !conn || !key || !value)
        return -1;
    // The body is checked before anything is sent: a value the body cannot
    // carry exactly never opens the exchange.
    if (!cmd_body_fits(value)) {
        ERR_ARG("value");
        return -1;
    }
    char buf[CMD_COMMAND_SIZE];
    const cmd_value k = cmd_word("key", key);
    if (cmd_build(buf, sizeof buf, "ESET %s\r\n", &k, 1) < 0)
        return -1;
    if (qor_tcp_write_string(conn, buf) != 0)
        return -1;
    if (do_command_parse_response(scanner, conn, 1) != 0)
        return -1;
    if (do_command_eset_value(scanner, conn, value) != 0)
        return -1;
    return do_command_parse_response(scanner, conn, 0);
}

int set_char_field(const char **field, const char *value) {
    if (!field) {
        ERR_ARG("field");
        return -1;
    }
    if (*field == value)
        return 0;
    // Copy before freeing: the new value may lie inside the old string.
    char *copy = nullptr;
    if (value) {
        copy = strdup(value);
        if (!copy)
            ERR_MEMORY(strlen(value) + 1);
    }
    free(const_cast<char *>(*field));
    *field = copy;
    // A value that could not be stored is a failure, not a cleared field.
    return value && !copy ? -1 : 0;
}

int string_destroy(void *text) {
    if (!text)
        return -1;
    free(text);
    return 0;
}

const char *ignore_file_prefix(const char *text) {
    if (!text)
        return nullptr;
    return strncmp(text, "file://", 7) == 0 ? text + 7 : text;
}

int begins_with(const char *text, const char *prefix) {
    if (!text || !prefix)
        return 0;
    for (; *prefix; ++text, ++prefix) {
        if (fold(static_cast<unsigned char>(*text)) != fold(static_cast<unsigned char>(*prefix)))
            return 0; // also where the text ends first
    }
    return 1;
}

int contains_LF(const char *text) {
    return text && strchr(text, '\n') ? 1 : 0;
}

const char *strstr_case(const char *text, const char *sought) {
    if (!text || !sought)
        return nullptr;
    if (!*sought)
        return text;
    const unsigned char first = fold(static_cast<unsigned char>(*sought));
    for (const char *p = text; *p; ++p) {
        if (fold(static_cast<unsigned char>(*p)) != first)
            continue;
        const char *t = p + 1;
        const char *s = sought + 1;
        while (*s && fold(static_cast<unsigned char>(*t)) == fold(static_cast<unsigned char>(*s))) {
            ++t;
            ++s;
        }
        if (!*s)
            return p;
        if (!*t)
            return nullptr; // the rest of the text is shorter than the sought text
    }
    return nullptr;
}

int _strlcat(char *buffer, int size, const char *text) {
    if (!text)
        text = "";
    size_t add = strlen(text);
    size_t room = size > 0 ? static_cast<size_t>(size) : 0;
    const char *end = buffer && room ? static_cast<const char *>(memchr(buffer, '\0', room)) : nullptr;
    if (!end)
        return static_cast<int>(room + add);
    size_t old = static_cast<size_t>(end - buffer);
    size_t copy = add < room - old - 1 ? add : room - old - 1;
    memcpy(buffer + old, text, copy);
    buffer[old + copy] = '\0';
    return static_cast<int>(old + add);
}

int value_fits_quoted(const char *value, char quote) { return cmd_fits(CMD_QUOTED, quote, value); }

int value_fits_word(const char *value) { return cmd_fits(CMD_WORD, 0, value); }

int value_fits_line(const char *value) { return cmd_fits(CMD_LINE, 0, value); }

} // extern "C"
