// The process-wide error chain: messages, order, cutting, clearing, threads.
#include "tavrix/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds its own copies of an entry's fields, so a test can still compare them after errors_clear
// or a later failure has changed the chain itself.
struct Entry {
    int code;
    int line;
    std::string file;
    std::string message;
};

// Walks from errors_first along next, so the vector has the chain's own order. A null file or
// message becomes "<null>", since a std::string must not be built from a null pointer. The tests
// with threads call it only after joining them, so that the chain cannot change during the walk.
std::vector<Entry> chain() {
    std::vector<Entry> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back({e->code, e->line, e->file ? e->file : "<null>", e->message ? e->message : "<null>"});
    return out;
}

class ErrorChain : public ::testing::Test {
protected:
    // The chain belongs to the whole process, so entries left by another test would otherwise be
    // counted in this one.
    void SetUp() override { errors_clear(); }
    void TearDown() override { errors_clear(); }
};

// The constructors take different arguments, so each row wraps its call in a function without
// parameters. The loop can then clear the chain first and record afterwards.
struct Case {
    const char *name;
    std::function<void()> record;
    int code;
    std::string message;
};

// The expected texts are spelled out in full, so any change to a message's wording must be made
// here as well. Only the errno texts come from strerror, because they differ between systems.
TEST_F(ErrorChain, EveryConstructorRecordsItsCodeAndMessage) {
    const std::string long_text(40, 'x');
    const std::vector<Case> cases = {
        {"internal_commit_parent", [] { err_internal_commit_parent("context", 11, 3, 7); }, 1,
         "Internal error: context that requires parent commit too low in context stack: 3, 7"},
        {"arg", [] { err_arg("session", 12, "timeout"); }, 2, "Invalid argument: timeout"},
        {"arg without a name", [] { err_arg("session", 12, nullptr); }, 2, "Invalid argument: (null)"},
        {"field", [] { err_field("field", 13, "domain", "name", "root"); }, 3,
         "Field domain.name has no meaning in context root"},
        {"field_read_only", [] { err_field_read_only("field", 14, "account", "id", "generated"); }, 4,
         "Field account.id cannot be changed: generated"},
        {"memory", [] { err_memory("list", 15, 4096); }, 5, "Could not allocated memory: 4096 bytes"},
        // The buffer's size comes first, the length that was needed second.
        {"buffer", [] { err_buffer("helper", 16, 300, 256); }, 6, "Buffer too small 256 and needing 300"},
        {"connect", [] { err_connect("socket", 17, ECONNREFUSED); }, 7,
         "Could not connect: " + std::to_string(ECONNREFUSED) + ": " + strerror(ECONNREFUSED)},
        // A failed TLS handshake passes its result code in place of errno.
        {"connect with a handshake result", [] { err_connect("socket", 17, -1); }, 7,
         std::string("Could not connect: -1: ") + strerror(-1)},
        {"read", [] { err_read("socket", 18, ECONNRESET); }, 8,
         "Could not read from socket: " + std::to_string(ECONNRESET) + ": " + strerror(ECONNRESET)},
        {"write", [] { err_write("socket", 19, EPIPE); }, 9,
         "Could not write to socket: " + std::to_string(EPIPE) + ": " + strerror(EPIPE)},
        {"cli_response", [] { err_cli_response("helper", 20, "garbage"); }, 10, "Invalid response: garbage"},
        {"cli_error", [] { err_cli_error("helper", 21, "Unknown command\r\n<#> "); }, 11,
         "CLI command error: Unknown command\r\n<#> "},
        {"cli_incomplete ignores its text", [] { err_cli_incomplete("helper", 22, "whatever"); }, 12,
         "Invalid/incomplete response received from server"},
        {"cli_file reads errno itself",
         [] {
             // err_cli_file takes no error number, so errno is set directly before the call.
             // Setting it outside the lambda would let other calls overwrite it before this row
             // runs.
             errno = ENOENT;
             err_cli_file("config", 23, "opening", "/tmp/x");
         },
         13, std::string("Error opening file '/tmp/x': ") + strerror(ENOENT)},
        {"field_no_init", [] { err_field_no_init("field", 24, "maxUsers"); }, 14,
         "Field 'maxUsers' is disabled for the current object. This might be because you are trying to use a "
         "function/field that does not comply with your Quorel server"},
        {"custom", [] { err_custom("socket", 25, "connection lost"); }, 16, "Error: connection lost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        c.record();
        auto entries = chain();
        // This has to be an ASSERT: entries[0] below must not be read from an empty vector.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, c.code);
        EXPECT_EQ(entries[0].message, c.message);
    }
}

// An entry's file field holds the module name given as the first argument, here "pop3", and not a
// path.
TEST_F(ErrorChain, EntryKeepsModuleAndLine) {
    err_arg("pop3", 321, "name");
    auto entries = chain();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file, "pop3");
    EXPECT_EQ(entries[0].line, 321);
}

// The limit applies to the finished message, prefix included. The prefix has 19 characters, so a
// text of 1004 gives exactly 1023 and stays whole, while 1005 gives 1024 and loses its last
// character.
TEST_F(ErrorChain, MessagesAreCutTo1023Characters) {
    const std::string prefix = "CLI command error: ";
    // The field text is the length of the argument alone; stored is the length expected for the
    // whole message, prefix included.
    struct Size {
        size_t text;
        size_t stored;
    };
    // 1023 characters fit whole; from 1024 on the rest is cut.
    for (Size s : {Size{1023 - prefix.size(), 1023}, Size{1024 - prefix.size(), 1023}, Size{5000, 1023},
                   Size{10, prefix.size() + 10}}) {
        SCOPED_TRACE(s.text);
        errors_clear();
        std::string text;
        // Running through the alphabet makes a lost or shifted character visible, which a single
        // repeated letter would hide.
        for (size_t i = 0; i < s.text; ++i)
            text += char('a' + i % 26);
        err_cli_error("helper", 1, text.c_str());
        auto entries = chain();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, (prefix + text).substr(0, s.stored));
    }
}

// Three different constructors are used to show that they all append to one chain, with the oldest
// entry first.
TEST_F(ErrorChain, EntriesStandInTheOrderRecorded) {
    err_arg("a", 1, "first");
    err_custom("b", 2, "second");
    err_cli_incomplete("c", 3, "");
    auto entries = chain();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "Invalid argument: first");
    EXPECT_EQ(entries[1].message, "Error: second");
    EXPECT_EQ(entries[2].code, 12);
    EXPECT_EQ(errors_count(), 3);
}

TEST_F(ErrorChain, ClearEmptiesAndTheNextFailureStartsANewChain) {
    errors_clear(); // on an empty chain: nothing happens
    EXPECT_EQ(errors_first(), nullptr);
    EXPECT_EQ(errors_count(), 0);

    err_arg("a", 1, "x");
    err_arg("a", 2, "y");
    errors_clear();
    EXPECT_EQ(errors_first(), nullptr);
    EXPECT_EQ(errors_count(), 0);

    // After a clear, the next entry must become the first one again, with nothing of the old chain
    // linked behind it.
    err_arg("a", 3, "z");
    auto entries = chain();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Invalid argument: z");
    EXPECT_EQ(errors_first()->next, nullptr);
}

TEST_F(ErrorChain, LongRunKeepsTheNewestEntriesInOrder) {
    // The chain is bounded; what it drops are the oldest entries.
    const int total = 1500;
    // The loop counter is stored as the line number, which lets the check below recognise each
    // entry.
    for (int i = 0; i < total; ++i)
        err_arg("a", i, std::to_string(i).c_str());
    auto entries = chain();
    ASSERT_EQ(static_cast<int>(entries.size()), errors_count());
    ASSERT_GT(entries.size(), 1000u);
    ASSERT_LT(entries.size(), static_cast<size_t>(total));
    int first = total - static_cast<int>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries[i].line, first + static_cast<int>(i));
    EXPECT_EQ(entries.back().message, "Invalid argument: " + std::to_string(total - 1));
}

// How the threads interleave is left open. Only two things are checked: all 800 entries are there,
// and the entries of any one thread keep their order.
TEST_F(ErrorChain, ConcurrentAppendsKeepEveryEntryAndEachThreadsOrder) {
    const int threads = 4, each = 200; // below the chain's bound
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            std::string module = "t" + std::to_string(t);
            for (int i = 0; i < each; ++i)
                err_custom(module.c_str(), i, "append");
        });
    for (auto &th : pool)
        th.join();

    auto entries = chain();
    ASSERT_EQ(static_cast<int>(entries.size()), threads * each);
    EXPECT_EQ(errors_count(), threads * each);
    std::vector<int> next(threads, 0);
    for (const Entry &e : entries) {
        // The module is "t" and one digit, so the second character gives the thread's index. This
        // holds for up to ten threads.
        int t = e.file[1] - '0';
        ASSERT_EQ(e.line, next[t]) << "thread " << t;
        ++next[t];
    }
}

// How many entries survive depends on timing, so no fixed number is expected; the walk and the
// counter only have to agree.
TEST_F(ErrorChain, ClearingWhileOthersAppendLeavesAConsistentChain) {
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; ++t)
        pool.emplace_back([] {
            for (int i = 0; i < 300; ++i)
                err_arg("a", i, "x");
        });
    pool.emplace_back([] {
        for (int i = 0; i < 50; ++i)
            errors_clear();
    });
    for (auto &th : pool)
        th.join();
    // Following next from the first entry must give exactly the count.
    EXPECT_EQ(static_cast<int>(chain().size()), errors_count());
    // One more append shows that the end of the chain is still usable after clears and appends
    // have mixed.
    err_arg("a", 1, "after");
    EXPECT_EQ(chain().back().message, "Invalid argument: after");
}

} // namespace
