// The session: opening with the login exchange, closing, and its getters.
#define TVX_MODULE "session"
#include "session_impl.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "login_scanner.h"
#include "socket_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

namespace {

constexpr int default_timeout_ms = 10000;
const char disconnected_text[] = "CLI session has been disconnected. Check server side log (broken limits?)";
const char library_version[] = "1.0.0.0";

// The value of the decimal digits at the start of text; 0 without digits.
// Absurdly long runs of digits stop growing the value rather than overflow.
int leading_number(const char *text) {
    int value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        int digit = *text - '0';
        if (value > (INT_MAX - digit) / 10)
            return INT_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The number behind the n-th dot of the version text; -1 with fewer dots.
int number_after_dot(const session *s, int n) {
    if (!s)
        return -1;
    const char *p = s->version;
    for (int i = 0; i < n; i++) {
        p = strchr(p, '.');
        if (!p)
            return -1;
        p++;
    }
    return leading_number(p);
}

// Releases what the session holds; the record stays (closed).
void release(session *s) {
    free(s->username);
    s->username = nullptr;
    if (s->connection)
        qor_tcp_close(s->connection);
    s->connection = nullptr;
    context_list_destroy(s->root_context);
    s->root_context = nullptr;
    context_list_destroy(s->current_context);
    s->current_context = nullptr;
}

void store_version(session *s, const char *text) {
    size_t n = 0;
    if (text)
        while (n < sizeof s->version - 1 && text[n] && text[n] != '\r' && text[n] != '\n')
            n++;
    if (n)
        memcpy(s->version, text, n);
    s->version[n] = '\0';
    s->major = leading_number(s->version);
}

// The login exchange; 0 once the server accepted the administrator.
//
// A send that fails ends the exchange at once: a half-written USER line
// followed by the password would put the password on the server's user line.
int login_exchange(session *s, login_scanner *scanner, const char *username, const char *password) {
    tcp_connection *conn = s->connection;
    bool version_asked = false;
    if (login_refill(conn, scanner) < 0)
        return -1;
    for (;;) {
        const char *text = nullptr;
        int token = login_lex(scanner, &text);
        switch (token) {
        case TOKEN_MORE:
            if (login_refill(conn, scanner) < 0)
                return -1;
            break;
        case TOKEN_LOGIN_PROMPT:
            if (!version_asked) {
                version_asked = true;
                if (qor_tcp_write_string(conn, "GET VERSION\r\n") < 0)
                    return -1;
            } else if (qor_tcp_write_format(conn, "USER %s\r\n", username) < 0) {
                return -1;
            }
            break;
        case TOKEN_ENTRY: // the version line
            store_version(s, text);
            break;
        case TOKEN_PASSWORD_PROMPT:
            if (qor_tcp_write_format(conn, "%s\r\n", password) < 0)
                return -1;
            break;
        case TOKEN_OK: // welcome: logged in
            s->root_context = context_list_create(CONTEXT_ROOT, "", "");
            s->current_context = context_list_create(CONTEXT_ROOT, "", "");
            if (s->root_context && s->current_context)
                s->username = strdup(username);
            return s->username ? 0 : -1;
        default: // an error reply or text the login does not expect
            return -1;
        }
    }
}

} // namespace

extern "C" {

session *session_open_timeout(int ssl, const char *ip, int port, const char *username, const char *password,
                              int timeout_ms) {
    bool refused = false;
    if (!ip) {
        ERR_ARG("ip");
        refused = true;
    }
    if (!username) {
        ERR_ARG("username");
        refused = true;
    }
    if (!password) {
        ERR_ARG("password");
        refused = true;
    }
    if (refused)
        return nullptr;
    // The user name goes out as one word of "USER %s", the password as a
    // line of its own: neither may change the line it is sent on.
    if (!value_fits_word(username)) {
        ERR_ARG("username");
        refused = true;
    }
    if (!value_fits_line(password)) {
        ERR_ARG("password");
        refused = true;
    }
    if (refused)
        return nullptr;
    if (timeout_ms < 0) {
        ERR_ARG("timeout");
        return nullptr;
    }

    auto *s = static_cast<session *>(calloc(1, sizeof(session)));
    if (!s)
        return nullptr;

    if (ssl) {
        s->connection = qor_ssl_init();
        if (!s->connection) { // no TLS in this process: nothing is connected
            free(s);
            return nullptr;
        }
        // The connect and the handshake wait no longer than the caller's
        // time-out either.
        qor_tcp_timeout_set(s->connection, timeout_ms);
        if (qor_secure_tcp_open(ip, port, s->connection) < 0) {
            release(s);
            free(s);
            return nullptr;
        }
    } else {
        s->connection = qor_tcp_open(ip, port);
        if (!s->connection) {
            free(s);
            return nullptr;
        }
    }
    qor_tcp_timeout_set(s->connection, timeout_ms);

    login_scanner *scanner = nullptr;
    if (loginlex_init(&scanner) != 0 || !scanner) {
        release(s);
        free(s);
        return nullptr;
    }
    int result = login_exchange(s, scanner, username, password);
    loginlex_destroy(scanner);
    if (result < 0 || !s->username) {
        release(s);
        free(s);
        return nullptr;
    }
    // session_close keeps the record (closed), so it never dies.
    tvx_record_born(s, "session");
    return s;
}

session *session_open(int ssl, const char *ip, int port, const char *username, const char *password) {
    return session_open_timeout(ssl, ip, port, username, password, default_timeout_ms);
}

void session_close(session *s) {
    if (s)
        release(s);
}

int session_timeout_get(session *s) {
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return 0;
    }
    // The session owns its connection and reads the time-out in place: the
    // getter is a PHP call, where the transport's accessor would cost a
    // call of its own.
    return s->connection->timeout;
}

int session_timeout_set(session *s, int ms) {
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return -1;
    }
    if (ms < 0) {
        ERR_ARG("timeout");
        return -1;
    }
    qor_tcp_timeout_set(s->connection, ms);
    return 0;
}

tcp_connection *session_connection_get(session *s) {
    if (!session_is_open(s)) {
        ERR_ARG("session");
        return nullptr;
    }
    return s->connection;
}

const char *session_username_get(session *s) {
    if (!session_is_open(s) || !s->username) {
        ERR_ARG("session");
        return nullptr;
    }
    return s->username;
}

const char *session_version_get(session *s) {
    if (!s) {
        ERR_ARG("session");
        return nullptr;
    }
    return s->version;
}

const char *session_version_string(session *s) { return session_version_get(s); }

int check_version_major(session *s, int n) {
    if (!s) {
        ERR_ARG("session");
        return 0;
    }
    return s->major >= n ? 1 : 0;
}

int version_major(session *s) {
    if (!s) {
        ERR_ARG("session");
        return -1;
    }
    return s->major;
}

int version2(session *s) { return number_after_dot(s, 1); }

int version3(session *s) { return number_after_dot(s, 2); }

const char *session_lastErr(session *s) {
    if (!session_is_open(s))
        return disconnected_text;
    return qor_tcp_lastErr_get(s->connection);
}

const char *tavrix_version(void) { return library_version; }

int tavrix_debug(void) { return 0; }

} // extern "C"
