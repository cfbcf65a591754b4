// Shared pieces of the tests of objects below a domain (mailing lists,
// groups, folder recipients): scripted conversations that start in the
// domain's context, loading from a chain, walking iterators, and a model
// server with a session standing in example.com.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fake/model_account.h"
#include "fake/model_domain.h"
#include "fake/model_maillist.h"
#include "session_support.h"
#include "tavrix/domain.h"

namespace objects {

// Logs in, enters with `enter`, answers SHOW and then each listing command
// in turn ({command, reply}).
inline fake::Script load_script(const std::string &prompt, const std::string &enter, const std::string &show_reply,
                                const std::vector<std::pair<std::string, std::string>> &listings) {
    fake::Script s;
    s.login().expect(enter).send(fake::ok(prompt)).expect("SHOW\r\n").send(show_reply);
    for (const auto &l : listings)
        if (!l.second.empty())
            s.expect(l.first).send(l.second);
    return s;
}

// A scripted server; the CLI stands in example.com's context, as after
// opening the domain.
struct Conversation : support::Conversation {
    explicit Conversation(const fake::Script &script) : support::Conversation(script, {support::ctx::domain}) {}
};

// The loader's record for the object below example.com entered with `enter`.
template <typename T>
T *load(T *(*loader)(session *, context_list *), session *s, const std::string &enter) {
    support::Chain chain = support::chain({support::ctx::domain, {CONTEXT_DOMAIN_OBJECT, enter, "COMMIT\r\n"}});
    return loader(s, chain.release());
}

// A record freed when the test leaves its scope.
template <typename T, typename R, R (*Destroy)(T *)> struct Owned {
    T *p = nullptr;
    Owned(T *record) : p(record) {}
    ~Owned() { Destroy(p); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// The texts of an iterator family's values, in order.
template <typename Owner, typename It, typename V>
std::vector<std::string> walk(Owner *owner, It *(*begin)(Owner *), int (*has)(It *), V *(*value)(It *),
                              int (*next)(It *), int (*destroy)(It *), const std::function<std::string(V *)> &text) {
    std::vector<std::string> out;
    It *it = begin(owner);
    for (; has(it); next(it))
        out.push_back(text(value(it)));
    destroy(it);
    return out;
}

// The model server that knows domains, accounts, mailing lists, groups and
// folder recipients, with example.com, and a session standing in it.
struct ModelDomain {
    fake::Model model;
    fake::Server server;
    support::Session s;
    domain *d = nullptr;
    explicit ModelDomain(const std::string &version = "7.4.1 build 1234") {
        model.version = version;
        model.add_domain("example.com");
        fake::install_domain(model);
        fake::install_account(model);
        fake::install_maillist(model);
        server.set_model(&model);
        s = support::open(server);
        if (s)
            d = session_update_domain(s.get(), "example.com");
    }
    ~ModelDomain() { domain_destroy(d); }
};

} // namespace objects
