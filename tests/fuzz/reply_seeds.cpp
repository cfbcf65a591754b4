// Writes the seeds of the reply fuzzers: each call of their tables run
// against the fake server's model, and what the model sent recorded as an
// input of the fuzzer (the call's selector, a cutting byte, the bytes).
//
//     reply_seeds <directory>      writes <directory>/fuzz_reply_<x>/<call>-<n>
//
// Every call gets its bytes whole and cut after every line end.  The login
// starts from the banner; every other call from a session at the top level,
// the model having been through the login (which the fuzzers skip).
#include <sys/stat.h>

#include <fstream>

#include "fake/model.h"
#include "fake/model_aacl.h"
#include "fake/model_account.h"
#include "fake/model_activation.h"
#include "fake/model_admin_limits.h"
#include "fake/model_domain.h"
#include "fake/model_domain_permissions.h"
#include "fake/model_filters.h"
#include "fake/model_limits.h"
#include "fake/model_listeners.h"
#include "fake/model_logging.h"
#include "fake/model_maillist.h"
#include "fake/model_maintenance.h"
#include "fake/model_migration.h"
#include "fake/model_queue.h"
#include "fake/model_quotas.h"
#include "fake/model_registration.h"
#include "fake/model_server.h"
#include "fake/model_storages.h"
#include "reply_calls.h"

namespace {

using fake::Settings;

// A model that knows every context the calls enter, with a little in it.
void furnish(fake::Model &m) {
    fake::install_domain(m);
    fake::install_account(m);
    fake::install_limits(m);
    fake::install_quotas(m);
    fake::install_filters(m);
    fake::install_maillist(m);
    fake::install_maintenance(m);
    fake::install_migration(m);
    fake::install_registration(m);
    fake::install_storages(m);
    fake::install_activation_requests(m);
    fake::install_server(m);
    fake::install_listeners(m);
    fake::install_logging(m);
    fake::install_queue(m);
    fake::install_aacl(m);
    fake::install_domain_permissions(m);
    fake::install_admin_limits(m);
    m.add_domain("example.com");
    m.add_domain("example.org");
    m.context("domain:example.com/account:joe");
    m.context("domain:example.com/list:news").set("name", "news");
    m.context("domain:example.com/storages").set("0A1B-2C3D", "/var/store/ 10 0 2147483648 42", false);
    m.context("activation-requests").set("/var/store1", "STORAGE_ERROR");
    const std::string listener = "server/pop3/listener:0.0.0.0:110";
    Settings &allow = m.context(listener + "/allowrule:10.0.0.1-10.0.0.9");
    allow.set("ipSet", "10.0.0.1-10.0.0.9", false);
    allow.set("enable", "yes", false);
    allow.set("priority", "10", false);
    allow.set("maxConnections", "3", false);
    Settings &deny = m.context(listener + "/denyrule:192.168.0.0/16");
    deny.set("enable", "no", false);
    deny.set("priority", "5", false);
    fake::Message message;
    message.id = "1a2b3c";
    message.sender = "joe@example.com";
    message.recipients = "ann@example.org";
    message.status = "Queued";
    message.size = 2048;
    fake::add_message(m, fake::Store::Queue, message);
    message.id = "4d5e6f";
    fake::add_message(m, fake::Store::Quarantine, message);
}

// The model's side of one conversation over `fd`: answers what comes in
// and returns all it sent, the login's answers left out when the session
// starts logged in.
std::string converse(fake::Model &m, int fd, bool logged_in) {
    std::string out, sent;
    auto conversation = m.open(out);
    if (logged_in) {
        const std::string login = "GET VERSION\r\nUSER admin\r\nsecret\r\n";
        m.feed(*conversation, login.data(), login.size(), out);
        out.clear();
    }
    for (;;) {
        if (!out.empty()) {
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                break;
            sent += out;
            out.clear();
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        m.feed(*conversation, buf, static_cast<size_t>(n), out);
    }
    return sent;
}

std::string record(const replyfuzz::Call &call) {
    fake::Model m;
    furnish(m);
    std::string sent;
    if (call.login) {
        int port = 0;
        int listener = replyfuzz::login_listener(&port);
        std::thread peer([&] {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            sent = converse(m, fd, false);
            close(fd);
        });
        session *s = session_open_timeout(0, "127.0.0.1", port, "admin", "secret", 2000);
        if (s) {
            call.run(s);
            session_close(s);
            tvx_record_dead(s);
            free(s);
        }
        peer.join();
    } else {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            abort();
        std::thread peer([&] { sent = converse(m, sv[1], true); });
        session *s = replyfuzz::session_over(sv[0], 2000);
        call.run(s);
        replyfuzz::session_free(s);
        peer.join();
        close(sv[1]);
    }
    // What the model refused shows here: a seed that ends early says less.
    for (const error_entry *e = errors_first(); e; e = e->next)
        printf("    %s:%d %s\n", e->file, e->line, e->message);
    errors_clear();
    return sent;
}

template <size_t N> void write_seeds(const std::string &dir, const char *fuzzer, const replyfuzz::Call (&calls)[N]) {
    std::string into = dir + "/" + fuzzer;
    mkdir(into.c_str(), 0755);
    for (size_t i = 0; i < N; i++) {
        std::string bytes = record(calls[i]);
        std::string name = calls[i].name;
        for (char &c : name)
            if (c == ' ')
                c = '-';
        const unsigned char cuttings[] = {0, 2};
        for (unsigned char cutting : cuttings) {
            std::ofstream(into + "/" + name + "-" + std::to_string(cutting), std::ios::binary)
                << static_cast<char>(i) << static_cast<char>(cutting) << bytes;
        }
        printf("%s %s: %zu bytes\n", fuzzer, calls[i].name, bytes.size());
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: reply_seeds <directory>\n");
        return 2;
    }
    write_seeds(argv[1], "fuzz_reply_protocol", replyfuzz::kProtocolCalls);
    write_seeds(argv[1], "fuzz_reply_server", replyfuzz::kServerCalls);
    write_seeds(argv[1], "fuzz_reply_domain", replyfuzz::kDomainCalls);
    write_seeds(argv[1], "fuzz_reply_admin", replyfuzz::kAdminCalls);
    return 0;
}
