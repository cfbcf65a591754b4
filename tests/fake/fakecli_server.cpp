// fakecli_server: the fake CLI server as a program, for the PHP tests and
// the examples.  It listens on 127.0.0.1 on a free port, prints
// "PORT <n>" on stdout and serves until SIGTERM or SIGINT (or, with
// --until-stdin-eof, until its standard input closes).
//
//   fakecli_server [--tls none|trusted|wrong-ip|untrusted] [--pki-dir DIR]
//                  [--record FILE] [--until-stdin-eof]
//                  (--model [--version TEXT] [--no-version] [--user U]
//                           [--password P] [--domain NAME[=LOCATION]]...
//                           [--message STORE|ID|SENDER|RECIPIENTS|STATUS|SIZE]...
//                           [--canned-queue COUNT] [--canned-accounts DOMAIN=COUNT]...
//                           [--refuse PREFIX=TEXT]...
//                           [--canned-account-columns DOMAIN=COUNT]...
//                   | --script FILE)
//
//   --pki-dir DIR   copy the test certificates there: ca.pem (for
//                   SSL_CERT_FILE), server.pem/.key, other-ip.pem/.key,
//                   untrusted.pem/.key
//   --record FILE   append every byte received, flushed after each read
//   --model         answer every connection from the stateful model
//   --script FILE   play the script on the first connection
//   --canned-queue COUNT, --canned-accounts DOMAIN=COUNT
//                   a queue listing ("LIST") and a domain's account names
//                   ("LIST ACCOUNTS") of COUNT made-up entries, in place
//                   of the model's own, made once at start (the listing
//                   benches); the domain is one of --domain
//   --refuse PREFIX=TEXT
//                   the first command that begins with PREFIX (without
//                   regard to case) is answered "-ERR: TEXT" and changes
//                   nothing
//   --canned-account-columns DOMAIN=COUNT
//                   the same account names as rows of a name, a count and
//                   a size under the column head "name Total Used"
//
// Script file: one action a line; blank lines and lines starting with '#'
// are skipped.  TEXT is the rest of the line with C escapes
// (\r \n \t \\ \" \xNN):
//   send TEXT              write TEXT
//   send_bytewise TEXT     write TEXT one byte at a time
//   expect TEXT            read exactly TEXT from the client
//   pause MS               wait MS milliseconds
//   close                  close the connection
//   login [USER [PASSWORD]]  the standard login (version from --version)
#include "fake/fake_server.h"
#include "fake/model.h"
#include "fake/model_aacl.h"
#include "fake/model_activation.h"
#include "fake/model_admin_limits.h"
#include "fake/model_classes.h"
#include "fake/model_account.h"
#include "fake/model_directory.h"
#include "fake/model_domain.h"
#include "fake/model_filters.h"
#include "fake/model_domain_permissions.h"
#include "fake/model_ftp_backup.h"
#include "fake/model_registration.h"
#include "fake/model_storages.h"
#include "fake/model_web.h"
#include "fake/model_listeners.h"
#include "fake/model_limits.h"
#include "fake/model_logging.h"
#include "fake/model_mail.h"
#include "fake/model_maintenance.h"
#include "fake/model_maillist.h"
#include "fake/model_migration.h"
#include "fake/model_queue.h"
#include "fake/model_quotas.h"
#include "fake/model_server.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void usage(const std::string &why)
{
    std::cerr << "fakecli_server: " << why << "\n";
    std::exit(2);
}

std::string unescape(const std::string &s, size_t line)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            usage("script line " + std::to_string(line) + ": lone backslash");
        switch (s[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x':
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
                usage("script line " + std::to_string(line) + ": bad \\x escape");
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default: usage("script line " + std::to_string(line) + ": unknown escape");
        }
    }
    return out;
}

fake::Script read_script(const std::string &file, const std::string &version)
{
    std::ifstream in(file);
    if (!in)
        usage("cannot read " + file);
    fake::Script s;
    std::string text;
    for (size_t n = 1; std::getline(in, text); ++n) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text[0] == '#')
            continue;
        size_t sp = text.find(' ');
        std::string verb = text.substr(0, sp), rest = sp == std::string::npos ? "" : text.substr(sp + 1);
        if (verb == "send")
            s.send(unescape(rest, n));
        else if (verb == "send_bytewise")
            s.send_bytewise(unescape(rest, n));
        else if (verb == "expect")
            s.expect(unescape(rest, n));
        else if (verb == "pause")
            s.pause(std::atoi(rest.c_str()));
        else if (verb == "close")
            s.close();
        else if (verb == "login") {
            std::istringstream words(rest);
            std::string user = "admin", password = "secret";
            words >> user >> password;
            s.login(user, password, version);
        } else
            usage("script line " + std::to_string(n) + ": unknown action '" + verb + "'");
    }
    return s;
}

void copy_file(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out)
        usage("cannot copy " + from + " to " + to);
}

// A listing made once: `command` in the context at `path` is answered with
// `text`, the success status and the prompt.
void can(fake::Model &model, const std::string &command, const std::string &path, std::string text)
{
    auto canned = std::make_shared<const std::string>(std::move(text));
    model.on(command, [path, canned](fake::Request &r) { return r.path == path ? *canned + r.ok() : std::string(); });
}

// The version-5 queue listing of `count` made-up messages, a third of them
// due "As soon as possible".
std::string canned_queue_listing(size_t count)
{
    std::string out = "QUOREL's queue:\r\nNo., ID, Sender, Status, Size, Retries, Age, Next Schedule, Recipients\r\n";
    char row[256];
    for (size_t i = 0; i < count; i++) {
        snprintf(row, sizeof row, "%zu,MSG%08zu,sender%zu@example.com,%s,%zu,%zu,%zu,%s,rcpt%zu@example.org\r\n", i + 1,
                 i, i, i % 2 ? "SEND FAILURE" : "LOCAL ERROR", 1000 + i * 13, i % 9, i * 60,
                 i % 3 ? "Dec 17 2026, 10:00:00" : "As soon as possible", i);
        out += row;
    }
    return out;
}

// "LIST ACCOUNTS" naming `count` made-up accounts, one name a line, or with
// `columns` a row of the name, a count and a size under the column head.
std::string canned_account_names(size_t count, bool columns)
{
    std::string out = "The list of Accounts for this domain:\r\n";
    if (columns)
        out += "name          Total      Used\r\n------------------------------\r\n";
    char name[64];
    for (size_t i = 0; i < count; i++) {
        if (columns)
            snprintf(name, sizeof name, "user%07zu   %zu   %zuK\r\n", i, i % 500, (i * 37) % 100000);
        else
            snprintf(name, sizeof name, "user%07zu\r\n", i);
        out += name;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::string tls = "none", pki_dir, record, script_file, version = "7.4.1 build 1234";
    std::string user = "admin", password = "secret";
    std::vector<std::string> domains;
    std::vector<std::string> messages;
    bool use_model = false, no_version = false, until_eof = false;
    size_t canned_queue = 0;
    std::vector<std::string> canned_accounts; // DOMAIN=COUNT
    std::vector<std::string> refusals;        // PREFIX=TEXT
    std::vector<std::string> canned_columns;  // DOMAIN=COUNT
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--tls") tls = value();
        else if (a == "--pki-dir") pki_dir = value();
        else if (a == "--record") record = value();
        else if (a == "--script") script_file = value();
        else if (a == "--model") use_model = true;
        else if (a == "--version") version = value();
        else if (a == "--no-version") no_version = true;
        else if (a == "--user") user = value();
        else if (a == "--password") password = value();
        else if (a == "--domain") domains.push_back(value());
        else if (a == "--message") messages.push_back(value());
        else if (a == "--until-stdin-eof") until_eof = true;
        else if (a == "--canned-queue") canned_queue = std::strtoul(value().c_str(), nullptr, 10);
        else if (a == "--canned-accounts") canned_accounts.push_back(value());
        else if (a == "--refuse") refusals.push_back(value());
        else if (a == "--canned-account-columns") canned_columns.push_back(value());
        else usage("unknown option " + a);
    }
    if (use_model == !script_file.empty())
        usage("give either --model or --script FILE");

    fake::Tls mode = fake::Tls::None;
    if (tls == "trusted") mode = fake::Tls::Trusted;
    else if (tls == "wrong-ip") mode = fake::Tls::WrongIp;
    else if (tls == "untrusted") mode = fake::Tls::Untrusted;
    else if (tls != "none") usage("--tls none|trusted|wrong-ip|untrusted");

    // A client that goes away must not kill the server; the stop signals are
    // taken by sigwait below (the server's threads inherit the mask).
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    if (!pki_dir.empty()) {
        const fake::Pki &k = fake::pki();
        const std::pair<const std::string *, const char *> files[] = {
            {&k.ca_cert, "ca.pem"},           {&k.server_cert, "server.pem"},     {&k.server_key, "server.key"},
            {&k.other_ip_cert, "other-ip.pem"}, {&k.other_ip_key, "other-ip.key"},
            {&k.untrusted_cert, "untrusted.pem"}, {&k.untrusted_key, "untrusted.key"}};
        for (const auto &f : files)
            copy_file(*f.first, pki_dir + "/" + f.second);
    }

    fake::Model model;
    model.version = version;
    model.send_version = !no_version;
    model.user = user;
    model.password = password;
    for (const std::string &d : domains) {
        size_t eq = d.find('=');
        model.add_domain(d.substr(0, eq), eq == std::string::npos ? "" : d.substr(eq + 1));
    }
    for (const std::string &r : refusals) {
        size_t eq = r.find('=');
        if (eq == std::string::npos)
            usage("--refuse PREFIX=TEXT");
        model.refuse(r.substr(0, eq), r.substr(eq + 1), 1);
    }
    // The canned listings answer before the model's own handlers.
    if (canned_queue)
        can(model, "LIST", "queue", canned_queue_listing(canned_queue));
    for (const auto &[options, columns] : {std::make_pair(&canned_accounts, false), std::make_pair(&canned_columns, true)})
        for (const std::string &c : *options) {
            size_t eq = c.find('=');
            if (eq == std::string::npos)
                usage("--canned-accounts DOMAIN=COUNT");
            can(model, "LIST ACCOUNTS", "domain:" + c.substr(0, eq),
                canned_account_names(std::strtoul(c.c_str() + eq + 1, nullptr, 10), columns));
        }
    fake::install_domain(model);
    fake::install_account(model);
    fake::install_server(model);
    fake::install_listeners(model);
    fake::install_logging(model);
    fake::install_mail(model);
    fake::install_aacl(model);
    fake::install_admin_limits(model);
    fake::install_domain_permissions(model);
    fake::install_directory(model);
    fake::install_maillist(model);
    fake::install_classes(model);
    fake::install_queue(model);
    fake::install_ftp_backup(model);
    fake::install_registration(model);
    fake::install_storages(model);
    fake::install_maintenance(model);
    fake::install_migration(model);
    fake::install_activation_requests(model);
    fake::install_quotas(model);
    fake::install_web(model);
    fake::install_filters(model);
    fake::install_limits(model);
    // Messages: "queue|A1|a@x.com|b@y.com|SEND FAILURE|1200" (or "quarantine|...").
    for (const std::string &m : messages) {
        std::vector<std::string> f;
        size_t from = 0, bar;
        while ((bar = m.find('|', from)) != std::string::npos) {
            f.push_back(m.substr(from, bar - from));
            from = bar + 1;
        }
        f.push_back(m.substr(from));
        if (f.size() != 6)
            usage("--message STORE|ID|SENDER|RECIPIENTS|STATUS|SIZE");
        fake::Message x;
        x.id = f[1];
        x.sender = f[2];
        x.recipients = f[3];
        x.status = f[4];
        x.size = std::atoll(f[5].c_str());
        fake::add_message(model, f[0] == "quarantine" ? fake::Store::Quarantine : fake::Store::Queue, x);
    }

    FILE *rec = nullptr;
    if (!record.empty() && !(rec = std::fopen(record.c_str(), "ab")))
        usage("cannot open " + record);
    {
        fake::Server server(mode);
        if (rec) {
            auto lock = std::make_shared<std::mutex>();
            server.on_receive([rec, lock](const char *p, size_t n) {
                std::lock_guard<std::mutex> l(*lock);
                std::fwrite(p, 1, n, rec);
                std::fflush(rec);
            });
        }
        if (use_model)
            server.set_model(&model);
        else
            server.play(read_script(script_file, no_version ? "" : version));

        std::printf("PORT %d\n", server.port());
        std::fflush(stdout);

        if (until_eof) {
            std::thread([] {
                char buf[256];
                while (::read(0, buf, sizeof buf) > 0) {
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        int sig = 0;
        sigwait(&stop, &sig);
        if (!use_model && !server.failure().empty())
            std::cerr << "fakecli_server: " << server.failure() << "\n";
    }
    if (rec)
        std::fclose(rec);
    return 0;
}
