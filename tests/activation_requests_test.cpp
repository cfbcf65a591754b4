// The domain activation requests: the rows of the listing split at " - "
// (hyphens and blanks in a location kept), the rows that fail the read,
// the clearing at the top level, and the version gate.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake/model_activation.h"
#include "fake/model_domain.h"
#include "model_session_support.h"
#include "tavrix/activation_requests.h"
#include "tavrix/domain.h"
#include "tavrix/error.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows rows(domain_activation_requests *list) {
    Rows out;
    domain_activation_requests_iterator *it = domain_activation_request_iterator_begin(list);
    for (; domain_activation_requests_iterator_has_value(it); domain_activation_requests_iterator_next(it)) {
        domain_activation_request *e = domain_activation_request_iterator_value(it);
        out.emplace_back(domain_activation_request_location_get(e), domain_activation_request_status_get(e));
    }
    domain_activation_requests_iterator_destroy(it);
    return out;
}

struct Served : support::ModelSession {
    explicit Served(const char *version = "7.4.1 build 1234")
        : ModelSession(version, {fake::install_domain, fake::install_activation_requests}) {}
};

// A server that prints the given lines as the rows of its listing.
struct Printing : support::ModelSession {
    explicit Printing(std::vector<std::string> lines)
        : ModelSession("7.4.1 build 1234", {fake::install_domain, [lines](fake::Model &m) {
                           m.on(R"(LIST\s+domainActivationRequests)", [lines](fake::Request &r) {
                               std::string out = "The list of domain activation requests:\r\n"
                                                 "location | status\r\n-------------\r\n";
                               for (const std::string &l : lines)
                                   out += l + "\r\n";
                               return out + r.ok();
                           });
                       }}) {}
};

} // namespace

// Rows as the server prints them ("LOCATION - STATUS").  From inside a domain the CLI first
// goes back to the top level.
TEST(ActivationRequests, Rows) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        Rows expected;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"no rows", {}, {}, false},
        {"a storage error", {"/var/store1 - STORAGE_ERROR"}, {{"/var/store1", "STORAGE_ERROR"}}, false},
        {"hyphens and blanks in the location",
         {"/var/my-store/d-1 - PENDING", "/srv/a b-c - STORAGE_ERROR"},
         {{"/var/my-store/d-1", "PENDING"}, {"/srv/a b-c", "STORAGE_ERROR"}},
         false},
        {"two separators: the status keeps the second", {"/a - b - c"}, {{"/a", "b - c"}}, false},
        {"no location", {"- STORAGE_ERROR"}, {{"", "STORAGE_ERROR"}}, false},
        {"a row without separator", {"/var/ok - OK", "/var/x-STORAGE_ERROR"}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Printing f(c.lines);
        ASSERT_TRUE(f.s);
        domain *d = session_update_domain(f.s.get(), "example.com");
        ASSERT_NE(d, nullptr);
        size_t at = f.mark();
        errors_clear();
        domain_activation_requests *got = domain_activation_requests_get(f.s.get());
        EXPECT_EQ(f.since(at), "BACK\r\nLIST domainActivationRequests\r\n");
        if (c.fails) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(errors_count(), 0); // a row that cannot be split has no entry of its own
        } else {
            ASSERT_NE(got, nullptr) << ::testing::PrintToString(support::error_messages());
            EXPECT_EQ(rows(got), c.expected);
        }
        EXPECT_EQ(domain_activation_requests_destroy(got), c.fails ? -1 : 0);
        domain_destroy(d);
    }
}

// Clearing sends its command at the top level whatever list it is given;
// a list read before stays the caller's and readable.  A refusal is the
// connection's last error; an error reply to the listing fails the read.
TEST(ActivationRequests, ClearAndRefusals) {
    Served f;
    ASSERT_TRUE(f.s);
    f.model.context("activation-requests").items.push_back({"/var/s1", "STORAGE_ERROR", false});
    domain_activation_requests *before = domain_activation_requests_get(f.s.get());
    ASSERT_NE(before, nullptr);
    size_t at = f.mark();
    EXPECT_EQ(clear_domain_activation_requests(before, f.s.get()), 0);
    EXPECT_EQ(clear_domain_activation_requests(nullptr, f.s.get()), 0);
    EXPECT_EQ(f.since(at), "CLEAR domainActivationRequests\r\nCLEAR domainActivationRequests\r\n");
    EXPECT_EQ(rows(before), (Rows{{"/var/s1", "STORAGE_ERROR"}}));
    EXPECT_EQ(domain_activation_requests_destroy(before), 0);

    domain_activation_requests *after = domain_activation_requests_get(f.s.get());
    ASSERT_NE(after, nullptr);
    domain_activation_requests_iterator *it = domain_activation_request_iterator_begin(after);
    EXPECT_EQ(domain_activation_requests_iterator_has_value(it), 0);
    domain_activation_requests_iterator_destroy(it);
    domain_activation_requests_destroy(after);

    f.model.refuse("CLEAR", "Requests are being processed", 1);
    EXPECT_EQ(clear_domain_activation_requests(nullptr, f.s.get()), -1);
    EXPECT_STREQ(session_lastErr(f.s.get()), "Requests are being processed");
    f.model.refuse("LIST", "Not allowed", 1);
    errors_clear();
    EXPECT_EQ(domain_activation_requests_get(f.s.get()), nullptr);
    EXPECT_TRUE(support::errors_mention("CLI command error: : Not allowed"));

    errors_clear();
    EXPECT_EQ(domain_activation_request_location_get(nullptr), nullptr);
    EXPECT_EQ(domain_activation_request_iterator_begin(nullptr), nullptr);
    EXPECT_EQ(support::error_messages(), (std::vector<std::string>{"Invalid argument: domain_activation_request",
                                                                   "Invalid argument: domain_activation_requests"}));
    EXPECT_EQ(domain_activation_requests_destroy(nullptr), -1);
    EXPECT_EQ(destroy_request(nullptr), -1);
}

// Version 4: both return at once, without traffic or entry.
TEST(ActivationRequests, VersionGate) {
    Served f("4.1.0 build 1");
    ASSERT_TRUE(f.s);
    size_t at = f.mark();
    errors_clear();
    EXPECT_EQ(domain_activation_requests_get(f.s.get()), nullptr);
    EXPECT_EQ(clear_domain_activation_requests(nullptr, f.s.get()), -1);
    EXPECT_EQ(f.since(at), "");
    EXPECT_EQ(errors_count(), 0);
    EXPECT_EQ(domain_activation_requests_get(nullptr), nullptr);
    EXPECT_EQ(clear_domain_activation_requests(nullptr, nullptr), -1);
}
