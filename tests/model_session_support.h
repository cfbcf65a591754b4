// A session against the fake server's model that knows example.com, for
// the tests of the records below a domain.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "fake/model.h"
#include "session_support.h"

namespace support {

struct ModelSession {
    fake::Model model;
    fake::Server server;
    Session s;
    // `install` teaches the model what the test needs.
    ModelSession(const char *version, std::initializer_list<std::function<void(fake::Model &)>> install) {
        model.version = version;
        model.add_domain("example.com", "/var/quorel/domains/example.com");
        for (const auto &f : install)
            f(model);
        server.set_model(&model);
        s = open(server);
    }
    // The bytes received since the mark.
    size_t mark() const { return model.received().size(); }
    std::string since(size_t at) const { return model.received().substr(at); }
};

} // namespace support
