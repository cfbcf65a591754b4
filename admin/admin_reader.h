// The reading loop shared by the replies of delegated administration: one
// command, its whole reply through one of the scanners of admin_scanners.h,
// each token handed to the caller.
#pragma once

#include "admin/admin_scanners.h"
#include "protocol/reply_readers.h"
#include "protocol/scan_tokens.h"
#include "tavrix/error.h"
#include "tavrix/socket.h"

namespace admin {

// The calls of one scanner kind.
template <typename Scanner, int (*Init)(Scanner **), int (*Destroy)(Scanner *),
          int (*Lex)(Scanner *, const char **, const char **), int (*Refill)(tcp_connection *, Scanner *),
          int (*Unread)(Scanner *)>
struct scanner_ops {
    using scanner = Scanner;
    static int init(Scanner **h) { return Init(h); }
    static void destroy(Scanner *h) { Destroy(h); }
    static int lex(Scanner *h, const char **text, const char **second) { return Lex(h, text, second); }
    static int refill(tcp_connection *conn, Scanner *h) { return Refill(conn, h); }
    static int unread(Scanner *h) { return Unread(h); }
};

using double_ops =
    scanner_ops<double_scanner, doublelex_init, doublelex_destroy, double_lex, double_refill, double_unread>;
using aacl_ops = scanner_ops<aacl_scanner, aacllex_init, aacllex_destroy, aacl_lex, aacl_refill, aacl_unread>;
using members_ops = scanner_ops<aacl_members_scanner, aacl_memberslex_init, aacl_memberslex_destroy,
                                aacl_members_lex, aacl_members_refill, aacl_members_unread>;
using domain_permissions_ops =
    scanner_ops<domain_permissions_scanner, domain_permissionslex_init, domain_permissionslex_destroy,
                domain_permissions_lex, domain_permissions_refill, domain_permissions_unread>;

// A token of the reply other than the status: its number and texts.  The
// handler returns 0 to go on, -1 to fail the read (it records its entry).
using TokenHandler = reply_fn<int(int token, const char *text, const char *second)>;
// Runs once the command went out, before the reply is read.
using SentHandler = reply_fn<void()>;

// Sends the command whole and reads its reply to the prompt (::read_reply):
// 0 once the success status and prompt were read; -1 when the command
// cannot be sent, the reply stays away ("Invalid/incomplete response
// received from server"), the server refuses it ("CLI command error: %s"
// with its text) or the handler fails.  The entries are recorded under
// `module`.
template <typename Ops>
int read_reply(tcp_connection *conn, const char *command, const char *module, TokenHandler on_token,
               SentHandler on_sent = nullptr) {
    typename Ops::scanner *scanner = nullptr;
    if (Ops::init(&scanner) != 0)
        return -1;
    int status = qor_tcp_write_string(conn, command);
    if (status == 0 && on_sent)
        on_sent();
    const char *text = nullptr;
    const char *second = nullptr;
    if (status == 0)
        status = ::read_reply(
            conn,
            [&] {
                text = nullptr;
                second = nullptr;
                return Ops::lex(scanner, &text, &second);
            },
            [&] { return Ops::refill(conn, scanner); }, [&] { return Ops::unread(scanner); },
            [&](int token) {
                if (token == TOKEN_ERROR) {
                    err_cli_error(module, __LINE__, text ? text : "");
                    return -1;
                }
                return on_token(token, text, second);
            });
    Ops::destroy(scanner);
    return status < 0 ? -1 : 0;
}

// The handler's answer to a token it does not expect.
inline int unexpected(const char *module, const char *text) {
    err_cli_error(module, __LINE__, text ? text : "");
    return -1;
}

} // namespace admin
