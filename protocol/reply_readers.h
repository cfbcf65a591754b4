// The readers of the two common reply kinds: name lists (LIST ...) and
// key/value settings (SHOW, SHOW ATTR <key>, SHOW REGISTRYINFORMATION).
//
// Each reader sends one command, reads the whole reply with its scanner and
// hands every entry to the caller's handler; the caller decides what an
// entry means, which keys it knows and whether an inheritance marker may
// stand in the reply.  Entering the right context before the command stays
// with the caller.
//
// A handler returns 0 to go on reading, a negative value to fail the read
// (it records its own error entry), or a positive value to stop and take
// what was read as success; either way the rest of the reply is read and
// dropped, so that the connection stays in step.  A reader returns 0 once
// the success status and prompt were read, -1 otherwise.  On its own
// failures (an error status, a token out of place) the reader records the
// entry under the caller's module; a null module records nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "scan_tokens.h"
#include "tavrix/helper.h"
#include "tavrix/socket.h"

// A borrowed callable: no allocation, no ownership.  Made from a lambda at
// the call site, it must not outlive the call it is passed to.
template <typename Signature> class reply_fn;

template <typename R, typename... Args> class reply_fn<R(Args...)> {
public:
    reply_fn() = default;
    reply_fn(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, reply_fn>::value &&
                                                      std::is_invocable_r<R, F &, Args...>::value>>
    reply_fn(F &&f)
        : object_(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
          call_(&invoke<std::remove_reference_t<F>>) {}

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    template <typename F> static R invoke(void *object, Args... args) {
        return (*static_cast<F *>(object))(std::forward<Args>(args)...);
    }

    void *object_ = nullptr;
    R (*call_)(void *, Args...) = nullptr;
};

// One entry of a name list.  The text is valid during the call only.
using NameHandler = reply_fn<int(const char *name)>;
// One setting: its key, its value (NULL when empty) and 1 when the value
// stood unquoted.  Key and value are valid during the call only.
using PairHandler = reply_fn<int(const char *key, const char *value, int unquoted)>;
// An inheritance marker: 1 "[inherited]" (or a list title announcing
// inherited entries), 0 "[explicit...]".  Without a handler a marker is out
// of place and fails the read as an invalid response.
using MarkerHandler = reply_fn<int(int inherited)>;
// Sees the text of an error status before the reader records it.
using ErrorHandler = reply_fn<void(const char *text)>;

// The command a reader sends: a whole line, or a format with one %s and its
// argument.
struct reply_command {
    reply_command(const char *command_text, const char *command_argument = nullptr)
        : text(command_text), argument(command_argument) {}
    const char *text;
    const char *argument;
};

// Reads one reply to its closing prompt, the loop of every reader.
//
// `next` gives the scanner's next token (0: it needs bytes, -1: it failed),
// `refill` feeds it one read of the connection and `unread` counts the
// bytes it holds that it has not matched.  Tokens 1 (success status and
// prompt) and 3 (error status and prompt) close the reply; `on_token` sees
// every other token and the closing 3:
//  - an entry: 0 go on, > 0 stop and succeed, < 0 fail (entry recorded);
//    after a stop the rest of the reply is read and dropped;
//  - 3: records the error (its answer is ignored);
//  - 4 (out of place) or -1: records why (its answer is ignored).
// A token out of place, a failed scanner or a refill that brings nothing
// leaves the reply unfinished: the connection is marked out of step, so
// that no later command takes the rest of this reply for its own.  So are
// bytes behind the closing prompt (they cannot belong to this reply).
// Returns 0 or -1.
int read_reply(tcp_connection *conn, reply_fn<int()> next, reply_fn<int()> refill, reply_fn<int()> unread,
               reply_fn<int(int token)> on_token);

// read_reply with a scanner whose tokens carry one text (name lists,
// tables, address tables, configuration text): `on_token` gets the token
// and its text.
template <typename Scanner>
int read_text_reply(tcp_connection *conn, Scanner *scanner, int (*lex)(Scanner *, const char **),
                    int (*refill)(tcp_connection *, Scanner *), int (*unread)(Scanner *),
                    reply_fn<int(int token, const char *text)> on_token) {
    const char *text = nullptr;
    return read_reply(
        conn,
        [&] {
            text = nullptr;
            return lex(scanner, &text);
        },
        [&] { return refill(conn, scanner); }, [&] { return unread(scanner); },
        [&](int token) { return on_token(token, text); });
}

// Sends the command and reads a name list (list scanner).
int read_name_list(tcp_connection *conn, reply_command command, const char *module, NameHandler on_name,
                   MarkerHandler on_marker = nullptr);

// Entries of a name list, one right after the other, each ended by a NUL:
// `count` of them in `bytes` bytes, the NULs included.  Valid during the
// call only.
using NamesHandler = reply_fn<int(const char *names, size_t bytes, int count)>;

// As read_name_list without markers, handing the entries over as the
// scanner holds them ready: where a reply lists a plain name a line, most
// of them come many at a call.
int read_names(tcp_connection *conn, reply_command command, const char *module, NamesHandler on_names);

// Sends the command and reads SHOW output (pairs scanner).
int read_pairs(tcp_connection *conn, reply_command command, const char *module, PairHandler on_pair,
               MarkerHandler on_marker = nullptr, ErrorHandler on_error = nullptr);

// Sends the command and reads the answer to "SHOW ATTR <key>" (load_field
// scanner); otherwise as read_pairs.
int read_attr_pairs(tcp_connection *conn, reply_command command, const char *module, PairHandler on_pair,
                    MarkerHandler on_marker = nullptr, ErrorHandler on_error = nullptr);

// One row of a table: its cells, in order.  The texts are valid during the
// call only.
using RowHandler = reply_fn<int(const char *const *cells, int count)>;

// Sends the command and reads a table (table scanner), handing over each
// complete row of `cells_per_row` cells (at most 16).  An error status
// records `error_text` (the server's own text when NULL) as a CLI error
// under the module.  Cells left over after the last complete row are
// dropped.
int read_table(tcp_connection *conn, reply_command command, int cells_per_row, RowHandler on_row,
               const char *error_text, const char *module = "record");

// The marker handler of replies that never carry inheritance: records
// "[inherited]" or "[explicit]" as an invalid response under the module and
// fails the read.
int refuse_marker(const char *module, int inherited);

// Runs one step with a response scanner of its own: the step's result, or
// -1 without sending anything when the scanner cannot be made.
template <typename Step> int with_response_scanner(Step step) {
    response_scanner *scanner = nullptr;
    if (responselex_init(&scanner) != 0 || !scanner)
        return -1;
    int result = step(scanner);
    responselex_destroy(scanner);
    return result;
}
