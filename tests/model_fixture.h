// The fixture of the tests that talk to the fake server's stateful model:
// a model built afresh with its seeds, a server answering from it, the
// session logged in to it, and the check of each record a call opens.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "fake/model.h"
#include "session_support.h"

namespace support {

using Install = std::function<void(fake::Model &)>;

struct ModelFixture : ::testing::Test {
    std::unique_ptr<fake::Model> model;
    std::unique_ptr<fake::Server> fs;
    Session s;

    // Drops the session and the server, then builds a new model taught by
    // `install`, in order, and a new server answering from it.
    void fresh_model(std::initializer_list<Install> install) {
        s.reset();
        fs.reset();
        model = std::make_unique<fake::Model>();
        for (const Install &f : install)
            f(*model);
        fs = std::make_unique<fake::Server>();
        fs->set_model(model.get());
    }
    // Logs in, to a server saying it runs `version` where one is given;
    // false (with the failure recorded) when the login fails.
    bool login(const char *version = nullptr, int timeout_ms = 2000) {
        if (version)
            model->version = version;
        s = open(*fs, timeout_ms);
        EXPECT_TRUE(s) << "login refused";
        return bool(s);
    }
    // The record a call opened is there, else the entries say why; the log
    // and the entries are cleared for the calls that follow.
    template <typename Record>
    void opened(const Record *record) {
        ASSERT_NE(record, nullptr) << ::testing::PrintToString(error_messages());
        model->clear_log();
        errors_clear();
    }
};

} // namespace support
