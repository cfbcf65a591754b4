// The readers of name lists and key/value settings.
#define TVX_MODULE "record"
#include "reply_readers.h"

#include <cstring>
#include <string>

#include "scanners.h"
#include "tavrix/error.h"

namespace {

// The text serves as a format only when an argument comes with it; without one it goes to the
// plain string write.
int send_command(tcp_connection *conn, const reply_command &command) {
    if (command.argument)
        return qor_tcp_write_format(conn, command.text, command.argument);
    return qor_tcp_write_string(conn, command.text);
}

// A null module turns the record off. A null text becomes an empty one, as a token may come
// without any.
void record_error(const char *module, int line, const char *text) {
    if (module)
        err_cli_error(module, line, text ? text : "");
}

void record_invalid(const char *module, int line, const char *text) {
    if (module)
        err_cli_response(module, line, text ? text : "");
}

// The two key/value scanners share their tokens; these name their calls.
struct pairs_ops {
    using scanner = pairs_scanner;
    static int init(scanner **h) { return pairslex_init(h); }
    static void destroy(scanner *h) { pairslex_destroy(h); }
    static int lex(scanner *h, char *key, const char **value, int *flag) { return pairs_lex(h, key, value, flag); }
    static int refill(tcp_connection *conn, scanner *h) { return pairs_refill(conn, h); }
    static int unread(scanner *h) { return pairs_unread(h); }
};

// Offers the same five names as pairs_ops, so that read_settings_reply can be built over either
// scanner.
struct load_field_ops {
    using scanner = load_field_scanner;
    static int init(scanner **h) { return load_fieldlex_init(h); }
    static void destroy(scanner *h) { load_fieldlex_destroy(h); }
    static int lex(scanner *h, char *key, const char **value, int *flag) {
        return load_field_lex(h, key, value, flag);
    }
    static int refill(tcp_connection *conn, scanner *h) { return load_field_refill(conn, h); }
    static int unread(scanner *h) { return load_field_unread(h); }
};

// The lambdas share key, value and flag by reference: the first fills them from one token, and the
// last reads them in the same round of read_reply, before the next token overwrites them.
template <typename Ops>
int read_settings_reply(tcp_connection *conn, const reply_command &command, const char *module, PairHandler on_pair,
                        MarkerHandler on_marker, ErrorHandler on_error) {
    typename Ops::scanner *scanner = nullptr;
    // The scanner is made before the command goes out, so a failure here leaves no reply waiting
    // on the connection.
    if (Ops::init(&scanner) != 0)
        return -1;
    char key[SCANNER_KEY_SIZE];
    const char *value = nullptr;
    int flag = 0;
    int status = send_command(conn, command);
    if (status == 0)
        status = read_reply(
            conn,
            [&] {
                // Cleared before each token, so that one which sets none of them is not handed
                // over with the previous pair's contents.
                value = nullptr;
                flag = 0;
                key[0] = '\0';
                return Ops::lex(scanner, key, &value, &flag);
            },
            [&] { return Ops::refill(conn, scanner); }, [&] { return Ops::unread(scanner); },
            [&](int token) {
                if (token == TOKEN_PAIR)
                    return on_pair(key, value, flag);
                // Without a handler a marker falls through to the last branch below and is
                // recorded as an invalid response.
                if (token == TOKEN_MARKER && on_marker)
                    return on_marker(flag);
                if (token == TOKEN_ERROR) {
                    if (on_error)
                        on_error(value);
                    record_error(module, __LINE__, value);
                } else {
                    record_invalid(module, __LINE__, value);
                }
                // Counts for a marker nobody handles: read_reply then drops the rest and fails.
                // For an error status or a token out of place the answer is ignored.
                return -1;
            });
    // Reached after a failed send as well, so the scanner is released on each path that made it.
    Ops::destroy(scanner);
    return status < 0 ? -1 : 0;
}

} // namespace

int read_reply(tcp_connection *conn, reply_fn<int()> next, reply_fn<int()> refill, reply_fn<int()> unread,
               reply_fn<int(int token)> on_token) {
    int result = 0;
    // Set by the first nonzero answer. From then on tokens are still scanned, but on_token is not
    // called again, not even for a closing error status.
    bool dropping = false;
    for (;;) {
        int token = next();
        // The scanner ran out of bytes in mid-reply; after a successful refill the same scan is
        // taken up again.
        if (token == TOKEN_MORE) {
            if (refill() != 0)
                return -1; // the transport marked the connection out of step
            continue;
        }
        if (token == TOKEN_OK || token == TOKEN_ERROR) {
            if (token == TOKEN_ERROR && !dropping)
                on_token(TOKEN_ERROR);
            // Checked after both kinds of status. Surplus bytes turn even a successful read into
            // -1, since the next command would otherwise start by reading them.
            if (unread() > 0) {
                ERR_CLI_RESPONSE("data behind the prompt");
                qor_tcp_broken_set(conn);
                return -1;
            }
            // An error status fails the read even when a handler had stopped it with a positive
            // answer before; otherwise the first nonzero answer decides.
            return token == TOKEN_ERROR ? -1 : result;
        }
        if (token < 0 || token == TOKEN_INVALID) {
            if (!dropping)
                on_token(token);
            // A character out of place that the reply's status follows at
            // once (a quote the reply ends in): the reply was read to its
            // prompt, and the connection stays in step.
            if (token == TOKEN_INVALID) {
                // Looks one token ahead without a refill: if the scanner needs more bytes to find
                // the status, the connection counts as out of step. A status found here only
                // settles that question and is not passed to on_token.
                int after = next();
                if ((after == TOKEN_OK || after == TOKEN_ERROR) && unread() == 0)
                    return -1;
            }
            qor_tcp_broken_set(conn);
            return -1;
        }
        if (dropping)
            continue;
        int answer = on_token(token);
        // With the answers 0, 0, 1 the third entry starts the dropping with result 0, and a
        // success status then returns 0. With 0, -5 the result is -1, but the reply is still read
        // to its prompt.
        if (answer != 0) {
            dropping = true;
            result = answer < 0 ? -1 : 0;
        }
    }
}

namespace {

// Reads a name list, every entry handed to on_entry(scanner, text).
template <typename OnEntry>
int read_list_reply(tcp_connection *conn, const reply_command &command, const char *module, OnEntry on_entry,
                    MarkerHandler on_marker) {
    list_scanner *scanner = nullptr;
    if (listlex_init(&scanner) != 0)
        return -1;
    int status = send_command(conn, command);
    if (status == 0)
        status = read_text_reply(conn, scanner, list_lex, list_refill, list_unread, [&](int token, const char *text) {
            // The scanner goes along with the text so that read_names can take further names
            // straight from it.
            if (token == TOKEN_ENTRY)
                return on_entry(scanner, text);
            // The list scanner gives no flag with a marker, so the handler is always told 1,
            // inherited.
            if (token == TOKEN_MARKER && on_marker)
                return on_marker(1);
            if (token == TOKEN_ERROR)
                record_error(module, __LINE__, text);
            else
                record_invalid(module, __LINE__, text);
            return -1;
        });
    listlex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

} // namespace

int read_name_list(tcp_connection *conn, reply_command command, const char *module, NameHandler on_name,
                   MarkerHandler on_marker) {
    return read_list_reply(
        conn, command, module, [&](list_scanner *, const char *text) { return on_name(text); }, on_marker);
}

// Each entry token yields up to two calls of on_names: first the matched name alone, then the
// batch the scanner holds ready behind it. A nonzero answer to either becomes the answer for the
// token.
int read_names(tcp_connection *conn, reply_command command, const char *module, NamesHandler on_names) {
    auto on_entry = [&](list_scanner *scanner, const char *text) {
        // The length includes the closing NUL, so "abc" is handed over as 4 bytes with a count of
        // 1.
        int answer = on_names(text, text ? strlen(text) + 1 : 0, 1);
        const char *names = nullptr;
        size_t bytes = 0;
        int count;
        // The batch is taken only while the handler wants more. After a stop the names stay in the
        // scanner, and read_reply drops them as ordinary tokens.
        if (answer == 0 && (count = list_take_names(scanner, &names, &bytes)) > 0)
            answer = on_names(names, bytes, count);
        return answer;
    };
    return read_list_reply(conn, command, module, on_entry, nullptr);
}

int read_pairs(tcp_connection *conn, reply_command command, const char *module, PairHandler on_pair,
               MarkerHandler on_marker, ErrorHandler on_error) {
    return read_settings_reply<pairs_ops>(conn, command, module, on_pair, on_marker, on_error);
}

int read_attr_pairs(tcp_connection *conn, reply_command command, const char *module, PairHandler on_pair,
                    MarkerHandler on_marker, ErrorHandler on_error) {
    return read_settings_reply<load_field_ops>(conn, command, module, on_pair, on_marker, on_error);
}

int read_table(tcp_connection *conn, reply_command command, int cells_per_row, RowHandler on_row,
               const char *error_text, const char *module) {
    constexpr int kMaxCells = 16;
    // Refused before a scanner is made or a command sent, as the two arrays below have room for 16
    // cells.
    if (cells_per_row < 1 || cells_per_row > kMaxCells)
        return -1;
    ip_rules_scanner *scanner = nullptr;
    if (ip_ruleslex_init(&scanner) != 0)
        return -1;
    // Cells are copied because the scanner's text lasts for one token only, while a row needs
    // several.
    std::string row[kMaxCells];
    int filled = 0;
    int status = send_command(conn, command);
    if (status == 0)
        status = read_text_reply(conn, scanner, ip_rules_lex, ip_rules_refill, ip_rules_unread,
                                 [&](int token, const char *text) {
                                     if (token == TOKEN_ERROR) {
                                         record_error(module, __LINE__, error_text ? error_text : text);
                                         return -1;
                                     }
                                     if (token != TOKEN_ENTRY) {
                                         record_invalid(module, __LINE__, text);
                                         return -1;
                                     }
                                     // A cell without text becomes an empty string, so the row
                                     // handler gets no null pointers.
                                     row[filled++] = text ? text : "";
                                     // With three cells a row, the first two tokens only raise
                                     // filled to 1 and 2; the third completes the row and calls
                                     // the handler.
                                     if (filled < cells_per_row)
                                         return 0;
                                     // Collected anew for each row, since assigning to a string
                                     // may move its buffer.
                                     const char *cells[kMaxCells];
                                     for (int i = 0; i < filled; i++)
                                         cells[i] = row[i].c_str();
                                     filled = 0;
                                     return on_row(cells, cells_per_row);
                                 });
    ip_ruleslex_destroy(scanner);
    return status < 0 ? -1 : 0;
}

// The -1 is a marker handler's answer: the rest of the reply is read and dropped, and the read
// fails with the connection in step.
int refuse_marker(const char *module, int inherited) {
    err_cli_response(module, __LINE__, inherited ? "[inherited]" : "[explicit]");
    return -1;
}
