// The thread-safe PHP 7 module in the thread-safe engine, with requests
// served by threads of their own as a threaded web server serves them: the
// engine is embedded here (its static embedding library), the module is
// loaded by the engine's start-up from an ini file, and each thread starts
// its own request.  Each thread gets its own error globals record of the
// binding: an error one request sets is the one it reads back, whatever the
// other thread did meanwhile.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <sapi/embed/php_embed.h>

#ifndef ZTS
#error "the threads test needs a thread-safe engine"
#endif

namespace {

// The binding's globals record, as the module lays it out.
struct Globals {
    const char *error_message;
    int error_code;
};

// The calling thread's record of the binding's globals.
Globals *binding_globals() {
    int *id = static_cast<int *>(dlsym(RTLD_DEFAULT, "tavrix_globals_id"));
    if (!id || *id <= 0)
        return nullptr;
    return static_cast<Globals *>(ts_resource_ex(*id, nullptr));
}

// Steps that the two threads take in a fixed order.
class Steps {
public:
    void wait_for(int n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return step_ >= n; });
    }
    void advance() {
        std::lock_guard<std::mutex> lock(m_);
        ++step_;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int step_ = 0;
};

struct Seen {
    Globals *record = nullptr;
    std::string fresh_message;
    int fresh_code = 0;
    bool ended = false;           // the failing call ended the request
    std::string engine_message;   // the engine's last error (error_get_last())
    std::string binding_message;  // the binding's globals, read back
    int binding_code = 0;
};

// One request in a thread of its own: the failing call `code`, after which
// the thread reads its error back once the other thread has failed too.
void serve(Steps &steps, int who, const char *code, Seen &seen) {
    ts_resource(0);
    if (php_request_startup() == FAILURE) {
        ts_free_thread();
        return;
    }
    // A thread's record exists before its first call, set up by the
    // binding's constructor.
    seen.record = binding_globals();
    if (seen.record) {
        seen.fresh_message = seen.record->error_message;
        seen.fresh_code = seen.record->error_code;
    }
    steps.advance();
    steps.wait_for(2); // both requests are running
    steps.wait_for(2 + who);
    seen.ended = true;
    zend_try {
        zend_eval_string(code, nullptr, "thread request");
        seen.ended = false;
    }
    zend_end_try();
    steps.advance();
    steps.wait_for(4); // both have failed, the first one first
    if (PG(last_error_message))
        seen.engine_message = ZSTR_VAL(PG(last_error_message));
    if (Globals *g = binding_globals()) {
        seen.binding_message = g->error_message;
        seen.binding_code = g->error_code;
    }
    php_request_shutdown(nullptr);
    ts_free_thread();
}

TEST(PhpThreads, EachThreadReadsBackItsOwnError) {
    // The engine loads the module at start-up, as from php.ini.
    char ini_path[] = "/tmp/tavrix-zts-XXXXXX";
    int fd = mkstemp(ini_path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream ini(ini_path);
        ini << "extension=" << TVX_PHP7_ZTS_MODULE << "\ndisplay_errors=0\nlog_errors=0\n";
    }
    php_embed_module.php_ini_path_override = ini_path;
    php_embed_module.php_ini_ignore = 0;
    ASSERT_EQ(php_embed_init(0, nullptr), SUCCESS);
    unlink(ini_path);
    ASSERT_TRUE(zend_hash_str_exists(&module_registry, "tavrix", sizeof("tavrix") - 1));
    const zend_module_entry *module =
        static_cast<zend_module_entry *>(zend_hash_str_find_ptr(&module_registry, "tavrix", sizeof("tavrix") - 1));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->zts, 1);
    // Thread-safe: a globals identifier, no process-wide record.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "tavrix_globals_id"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "tavrix_globals"), nullptr);

    static const char *const calls[2] = {"session_close(3);", "domain_destroy('example.com');"};
    static const char *const texts[2] = {
        "Type error in argument 1 of session_close. Expected SWIGTYPE_p_session",
        "Type error in argument 1 of domain_destroy. Expected SWIGTYPE_p_domain",
    };
    Steps steps;
    Seen seen[2];
    std::thread first(serve, std::ref(steps), 0, calls[0], std::ref(seen[0]));
    std::thread second(serve, std::ref(steps), 1, calls[1], std::ref(seen[1]));
    first.join();
    second.join();
    php_embed_shutdown();

    ASSERT_NE(seen[0].record, nullptr);
    ASSERT_NE(seen[1].record, nullptr);
    EXPECT_NE(seen[0].record, seen[1].record);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(calls[i]);
        EXPECT_EQ(seen[i].fresh_message, "Unknown error occurred");
        EXPECT_EQ(seen[i].fresh_code, 1);
        EXPECT_TRUE(seen[i].ended);
        EXPECT_EQ(seen[i].binding_message, texts[i]);
        EXPECT_EQ(seen[i].binding_code, 1);
        EXPECT_EQ(seen[i].engine_message, texts[i]);
    }
}

} // namespace
