// The PHP 5 extension module, loaded into the stand-in PHP 5 engine the way
// PHP loads an extension, and driven through PHP function calls: module
// entry and start-up, the function table, argument and result conversion
// with the library's session functions against the fake CLI server, the
// fatal type errors, the flag functions and the error globals.  Built once
// for the thread-safe and once for the other deliverable.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tavrix/session.h"

#include "fake/fake_server.h"
#include "fake/model.h"
#include "php5_support.h"

namespace {

using php5::Request;
using php5::Var;

// Google Test runs this TearDown once, after the last test, so shutting the modules down here
// takes nothing from a test that still needs them. The two builds keep their globals in different
// places and are therefore checked in different ways.
class ModuleEnvironment : public php5test::LoadEnvironment {
public:
    void TearDown() override {
        // A non-empty result from load() leaves nothing to shut down, and the symbols and globals
        // used below would not be there.
        if (!php5test::load().empty())
            return;
#ifdef ZTS
        // The pointer is looked up before the shutdown but read after it, so the module's
        // variables have to stay mapped once shutdown_modules() has returned.
        int *id = static_cast<int *>(php5::module_symbol("tavrix", "tavrix_globals_id"));
        ASSERT_NE(id, nullptr);
        // This shows that the thread does have a record before the shutdown. Without it, the null
        // expected afterwards could also mean that the record never existed.
        ASSERT_NE(php5test::globals(), nullptr);
        php5::shutdown_modules();
        // The globals identifier is released: no thread has the record any more.
        EXPECT_EQ(ts_resource_ex(*id, nullptr), nullptr);
#else
        php5test::Globals *g = php5test::globals();
        ASSERT_NE(g, nullptr);
        // A marker text shows that shutdown does not touch the globals of this build. Were they
        // reset, the comparison after the shutdown would find another text. The record is read
        // through the same pointer, so it must outlive the shutdown.
        g->error_message = "left alone";
        php5::shutdown_modules();
        EXPECT_STREQ(g->error_message, "left alone");
#endif
        // Shutdown leaves the registry as it was.
        ASSERT_NE(php5test::registry_head(), nullptr);
        EXPECT_EQ(php5test::registry_head()->count, size_t(SWIG_TYPE_COUNT));
    }
};
::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

// Base for the tests that need the loaded module but no server. Php5Session calls this SetUp
// before its own, so the requirement covers its tests too.
class Php5 : public ::testing::Test {
protected:
    void SetUp() override { PHP5_REQUIRE_MODULE(); }
};

// ---------------------------------------------------------------------------
// Module entry and start-up
// ---------------------------------------------------------------------------

TEST_F(Php5, ModuleEntryDescribesTheBuild) {
    const zend_module_entry *m = php5::module("tavrix");
    ASSERT_NE(m, nullptr);
    // The module wrote its size when it was built, while sizeof here comes from the headers of
    // this test. Equal sizes are a first sign that both agree on the layout the field reads below
    // depend on.
    EXPECT_EQ(m->size, sizeof(zend_module_entry));
#if TVX_PHP5_MINOR == 5
    // PHP compares this number with its own when it loads an extension and refuses one that
    // differs, so it has to match the engine version the module was built for.
    EXPECT_EQ(m->zend_api, 20121212u);
#else
    EXPECT_EQ(m->zend_api, 20131226u);
#endif
#ifdef ZTS
    // The expected text is put together from the number checked above, for example
    // "API20121212,TS" for minor version 5. PHP compares it on loading too, which keeps
    // thread-safe and other builds apart.
    EXPECT_EQ(std::string(m->build_id), "API" + std::to_string(m->zend_api) + ",TS");
    EXPECT_EQ(m->zts, 1);
#else
    EXPECT_EQ(std::string(m->build_id), "API" + std::to_string(m->zend_api) + ",NTS");
    EXPECT_EQ(m->zts, 0);
#endif
    EXPECT_EQ(m->zend_debug, 0);
    EXPECT_STREQ(m->name, "tavrix");
    EXPECT_EQ(m->version, nullptr);
    EXPECT_EQ(m->ini_entry, nullptr);
    EXPECT_EQ(m->deps, nullptr);
    EXPECT_NE(m->module_startup_func, nullptr);
    EXPECT_NE(m->module_shutdown_func, nullptr);
    EXPECT_NE(m->request_startup_func, nullptr);
    EXPECT_NE(m->request_shutdown_func, nullptr);
    EXPECT_NE(m->info_func, nullptr);
    // A size of zero with no constructor or destructor means the engine does not manage the
    // module's globals. In the thread-safe build they are reached through the identifier in
    // tavrix_globals_id, which the teardown above reads.
    EXPECT_EQ(m->globals_size, 0u);
    EXPECT_EQ(m->globals_ctor, nullptr);
    EXPECT_EQ(m->globals_dtor, nullptr);
    EXPECT_EQ(m->post_deactivate_func, nullptr);
    // The engine sets this field when it starts the module, so 1 shows that start-up has run.
    EXPECT_EQ(m->module_started, 1);

    // PHP looks up get_module in an extension's shared object to find its entry. The checks that
    // follow require this function, the entry pointer and the exported entry itself to lead to the
    // same record.
    zend_module_entry *(*get)(void) =
        reinterpret_cast<zend_module_entry *(*)(void)>(php5::module_symbol("tavrix", "get_module"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(), m);
    auto *entry_pointer = static_cast<zend_module_entry **>(php5::module_symbol("tavrix", "SWIG_module_entry"));
    ASSERT_NE(entry_pointer, nullptr);
    EXPECT_EQ(*entry_pointer, m);
    EXPECT_EQ(php5::module_symbol("tavrix", "tavrix_module_entry"), m);
}

TEST_F(Php5, InformationCallbackPrintsNothing) { EXPECT_EQ(php5::module_info("tavrix"), ""); }

TEST_F(Php5, StartUpPublishesTheRegistryAndOneResourceTypePerType) {
    long value = 0;
    int flags = 0, module_number = -1;
    ASSERT_TRUE(php5::constant("swig_runtime_data_type_pointer", &value, &flags, &module_number));
    EXPECT_EQ(flags, CONST_CS | CONST_PERSISTENT);
    EXPECT_EQ(module_number, 0);

    // The constant names the binding's module record, alone in the registry.
    swig_module_record *head = php5test::registry_head();
    ASSERT_NE(head, nullptr);
    // The registry is a ring, so a record that is alone in it points to itself. A second binding
    // in the registry would make next differ from head.
    EXPECT_EQ(head->next, head);
    ASSERT_EQ(head->count, size_t(SWIG_TYPE_COUNT));
    // The type array has one slot more than the count, and that last slot is null, so code can
    // walk it without knowing the count.
    EXPECT_EQ(head->types[SWIG_TYPE_COUNT], nullptr);

    const std::vector<std::string> listed = php5test::listed_types();
    ASSERT_EQ(listed.size(), size_t(SWIG_TYPE_COUNT));
    // Equal ids collapse in a set. Its size reaches SWIG_TYPE_COUNT at the end only if no two
    // types share a resource type.
    std::set<int> ids;
    for (size_t i = 0; i < listed.size(); ++i) {
        swig_type_record *t = head->types[i];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, listed[i]);
        // The type's client data holds the id of a resource type of its name.
        int id = php5test::resource_id(t);
        EXPECT_GT(id, 0) << listed[i];
        EXPECT_EQ(php5::resource_type_name(id), listed[i]);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), size_t(SWIG_TYPE_COUNT));
    EXPECT_EQ(php5::resource_type_count(), SWIG_TYPE_COUNT);

    // Start-up leaves no class being declared.
    EXPECT_EQ(php5::active_class_entry(), nullptr);
}

TEST_F(Php5, TheEngineRefusesASecondCopyAndTheOtherBuild) {
    // load_module returns the engine's message as text. The name is already taken, so the second
    // load stops there.
    EXPECT_EQ(php5::load_module(php5test::module_path()), "Module 'tavrix' already loaded");
#ifdef TVX_PHP5_OTHER_MODULE
    // The other PHP 5 deliverable is made for another engine.
    std::string error = php5::load_module(TVX_PHP5_OTHER_MODULE);
    // Any reason will do here, so the wording is left open; the refusal just has to give one.
    EXPECT_NE(error, "");
#endif
    // A refused load must not have registered its resource types on the way, so the count is still
    // the one from start-up.
    EXPECT_EQ(php5::resource_type_count(), SWIG_TYPE_COUNT);
}

TEST_F(Php5, FunctionTableMatchesTheInterface) {
    // One line per wrapped function: php_name c_name arity.
    std::ifstream in(TVX_PHP_FUNCTION_LIST);
    ASSERT_TRUE(in.good());
    // The two flag functions belong to the binding and not to the wrapped library, so they are put
    // in by hand; the list adds the rest.
    std::set<std::string> expected{"swig_tavrix_alter_newobject", "swig_tavrix_get_newobject"};
    // These are the argument counts the interface uses. A function with 7 or 8 arguments, for
    // instance, would fail the check in the loop.
    std::set<int> arities{0, 1, 2, 3, 4, 5, 6, 9};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string php_name, c_name;
        int arity = -1;
        // c_name is read just to get to the third column. A line without that column leaves arity
        // at -1, which is not in arities, so it cannot pass unnoticed.
        fields >> php_name >> c_name >> arity;
        expected.insert(php_name);
        php5::FunctionInfo info = php5::function_info(php_name);
        ASSERT_TRUE(info.found) << php_name;
        EXPECT_EQ(info.num_args, arity) << php_name;
        EXPECT_TRUE(info.has_arg_info) << php_name;
        // The argument information calls no argument required, although the functions do refuse a
        // wrong count. That refusal comes from the function itself when it is called, as
        // WrongArgumentCountWarnsAndCallsNothing shows.
        EXPECT_EQ(info.required_num_args, 0) << php_name;
        EXPECT_FALSE(info.any_by_reference) << php_name;
        EXPECT_TRUE(arities.count(arity)) << php_name;
    }
    std::vector<std::string> names = php5::function_names();
    // The comparison as sets finds missing and unexpected names but would hide a name listed
    // twice. The count taken next from the vector covers that. It is computed as a signed long, so
    // two functions too few give -2 and the message "2 fewer" instead of a huge unsigned number.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    // The interface's functions, no more and no fewer.
    const long difference = long(names.size()) - TVX_PHP_FUNCTION_COUNT;
    EXPECT_EQ(difference, 0) << names.size() << " functions: " << (difference < 0 ? -difference : difference)
                             << (difference > 0 ? " more" : " fewer") << " than " << TVX_PHP_FUNCTION_COUNT;
    // The library spells this function session_lastErr, but PHP matches function names without
    // regard to case, so the lower-case form has to be found.
    EXPECT_TRUE(php5::function_info("session_lasterr").found);
    for (const char *flag : {"swig_tavrix_alter_newobject", "swig_tavrix_get_newobject"})
        EXPECT_FALSE(php5::function_info(flag).has_arg_info) << flag;
}

// ---------------------------------------------------------------------------
// Calls against the fake CLI server
// ---------------------------------------------------------------------------

class Php5Session : public Php5 {
protected:
    // The server must have its model before a test connects. The model is a member of the fixture,
    // so whatever a test changes in it is gone with that test.
    void SetUp() override {
        Php5::SetUp();
        server.set_model(&model);
    }
    // This runs while the model and the server still exist, so a session the script left open is
    // closed against a live server. Some tests end the request themselves; a second end() must
    // then report 0 as well.
    void TearDown() override { EXPECT_EQ(request.end(), 0) << "request memory nobody freed"; }

    // session_open_timeout(0, "127.0.0.1", port, user, password, 2000)
    Var open(Var user, Var password) {
        // The first argument selects the connection: 0 here for plain, 1 in LogsInOverTls for TLS.
        // The last one is the time-out in milliseconds, which later tests read back as 2000.
        return request.call("session_open_timeout", {request.integer(0), request.string("127.0.0.1"),
                                                     request.integer(server.port()), user, password,
                                                     request.integer(2000)});
    }
    Var open() { return open(request.string("admin"), request.string("secret")); }

    // The order of these members matters. They are destroyed in reverse, first the request, then
    // the server, then the model, so the server never outlives the model it was given a pointer
    // to.
    fake::Model model;
    fake::Server server;
    Request request;
};

TEST_F(Php5Session, OpensUsesAndClosesASession) {
    Var s = open();
    ASSERT_FALSE(request.ended()) << request.fatal();
    ASSERT_EQ(request.type(s), IS_RESOURCE);
    EXPECT_EQ(request.resource_type_name(s), "_p_session");
    EXPECT_EQ(server.connections(), 1);

    Var version = request.call("session_version_get", {s});
    ASSERT_EQ(request.type(version), IS_STRING);
    EXPECT_EQ(request.str(version), model.version);
    Var user = request.call("session_username_get", {s});
    EXPECT_EQ(request.str(user), "admin");

    // Integer results are integers, never booleans.
    Var set = request.call("session_timeout_set", {s, request.integer(1500)});
    ASSERT_EQ(request.type(set), IS_LONG);
    EXPECT_EQ(request.lval(set), 0);
    Var got = request.call("session_timeout_get", {s});
    ASSERT_EQ(request.type(got), IS_LONG);
    EXPECT_EQ(request.lval(got), 1500);

    // A function of the library without a result gives NULL.
    Var closed = request.call("session_close", {s});
    EXPECT_EQ(request.type(closed), IS_NULL);
    EXPECT_FALSE(request.ended()) << request.fatal();
    // The closed session answers as the library says.
    Var after = request.call("session_lasterr", {s});
    // Closing the session does not release its PHP resource. The call therefore passes the type
    // check and reaches the library, unlike a call with a released resource, which ends the
    // request.
    EXPECT_EQ(request.str(after), "CLI session has been disconnected. Check server side log (broken limits?)");
    EXPECT_TRUE(request.warnings().empty());
}

TEST_F(Php5Session, IntegersOutsideTheCTypeAreRefusedAndTextArgumentsConverted) {
    // Login name and password given as an integer and a float.
    model.user = "42";
    // The model's credentials are the text forms of 42 and 2.5, so the login itself checks the
    // conversion: another spelling of the float, such as "2.50", would not match.
    model.password = "2.5";
    Var user = request.integer(42);
    Var password = request.real(2.5);
    Var s = open(user, password);
    ASSERT_EQ(request.type(s), IS_RESOURCE) << request.fatal();
    EXPECT_EQ(request.str(request.call("session_username_get", {s})), "42");
    // The script's variables keep their types and values.
    EXPECT_EQ(request.type(user), IS_LONG);
    EXPECT_EQ(request.lval(user), 42);
    EXPECT_EQ(request.type(password), IS_DOUBLE);
    EXPECT_EQ(request.dval(password), 2.5);
    // The function has to convert its own copy and let go of it. A count above 1 would mean that a
    // reference to the script's variable was left behind.
    EXPECT_EQ(request.refcount(user), 1);

    // An integer the C int cannot hold is refused and changes nothing
    // (it used to lose its high bits: 2^32 + 700 became 700).
    struct Case {
        long value;
        long set_result; // NULL (refused): -2; session_timeout_set refuses negative time-outs
        long timeout;    // session_timeout_get afterwards
    } cases[] = {
#if LONG_MAX > 0x7fffffffL
        {700, 0, 700},
        {(1L << 32) + 900, -2, 700},
        {(1L << 31) + 5, -2, 700},
        {-(1L << 32) + 900, -2, 700},
        {-5, -1, 700},
        {(1L << 31) - 1, 0, 2147483647L},
#else
        // A PHP integer of the 32-bit engine is a C int already.
        {700, 0, 700},
        {-5, -1, 700},
        {LONG_MAX, 0, LONG_MAX},
        {LONG_MIN, -1, LONG_MAX},
#endif
    };
    size_t refused = 0;
    // The cases share one session, so the order matters: a refused value must leave the 700 set by
    // the first case. Cut to 32 bits, 2^32 + 900 would become 900 and show up as the time-out.
    // 2^31 + 5 would become negative and get -1 from the library, which is why NULL, and not just
    // any failure, is expected.
    for (const Case &c : cases) {
        // This counts the refusals made before the library is reached. The -1 for a negative
        // time-out is the library's own answer and gives no warning, so it is left out.
        refused += c.set_result == -2;
        Var v = request.integer(c.value);
        Var r = request.call("session_timeout_set", {s, v});
        if (c.set_result == -2)
            EXPECT_EQ(request.type(r), IS_NULL) << c.value;
        else
            EXPECT_EQ(request.lval(r), c.set_result) << c.value;
        EXPECT_EQ(request.lval(request.call("session_timeout_get", {s})), c.timeout) << c.value;
        EXPECT_EQ(request.lval(v), c.value);
    }
    // Numeric text and whole floats convert; anything with a tail or a
    // fraction is refused.
    Var text = request.string("1234");
    EXPECT_EQ(request.lval(request.call("session_timeout_set", {s, text})), 0);
    EXPECT_EQ(request.lval(request.call("session_timeout_get", {s})), 1234);
    EXPECT_EQ(request.type(text), IS_STRING);
    EXPECT_EQ(request.str(text), "1234");
    EXPECT_EQ(request.type(request.call("session_timeout_set", {s, request.string("1234abc")})), IS_NULL);
    // The fraction is not cut to 77 but refused, whereas 77.0 in the next call is whole and goes
    // through.
    EXPECT_EQ(request.type(request.call("session_timeout_set", {s, request.real(77.9)})), IS_NULL);
    EXPECT_EQ(request.lval(request.call("session_timeout_set", {s, request.real(77.0)})), 0);
    EXPECT_EQ(request.lval(request.call("session_timeout_get", {s})), 77);
    // One warning is expected for each refused row of the table, plus one for "1234abc" and one
    // for 77.9. With a 64-bit long that makes 3 + 2 = 5; the other table has no refused row, which
    // leaves 2.
    EXPECT_EQ(request.warnings().size(), refused + 2);
    request.call("session_close", {s});
}

TEST_F(Php5Session, IntegersAFloatParameterWouldRoundAreRefused) {
    // quotas_mbox_count_set(NULL, value): the library answers -1 for the
    // missing record; a refused value never reaches it (NULL, one warning).
    // Integer text is how a 32-bit engine passes 64-bit values, so it is
    // checked as exactly as an integer; a fraction truncates in the library.
    struct Case {
        const char *what;
        Var value;
        bool refused;
    } cases[] = {
        {"2^53 as text", request.string("9007199254740992"), false},
        {"2^53 + 1 as text", request.string("9007199254740993"), true},
        {"-2^63 as text", request.string("-9223372036854775808"), false},
        {"2^63 - 1 as text", request.string(" 9223372036854775807"), true},
        {"beyond 64 bits", request.string("99999999999999999999"), true},
        {"a float's text", request.string("1e20"), false},
        {"a fraction", request.real(7.9), false},
        {"a float beyond 2^53", request.real(9007199254740994.0), false},
#if LONG_MAX > 0x7fffffffL
        {"2^53", request.integer(1L << 53), false},
        {"2^53 + 1", request.integer((1L << 53) + 1), true},
        {"-(2^53 + 1)", request.integer(-(1L << 53) - 1), true},
        {"2^54 + 2", request.integer((1L << 54) + 2), true},
        {"2^54 + 4", request.integer((1L << 54) + 4), false},
        {"2^63 - 1", request.integer(LONG_MAX), true},
        {"-2^63", request.integer(LONG_MIN), false},
#else
        {"the largest integer", request.integer(LONG_MAX), false},
        {"the smallest integer", request.integer(LONG_MIN), false},
#endif
    };
    size_t refused = 0;
    // A double has 53 significant bits. Up to 2^53 it holds each integer, from there to 2^54 just
    // the even ones, and above 2^54 multiples of 4. Hence 2^53 + 1 and 2^54 + 2 are refused and
    // 2^54 + 4 passes. -2^63 is a power of two and exact, while 2^63 - 1 would round up to 2^63.
    // 99999999999999999999 would likewise round to 1e20, which is itself exact.
    for (Case &c : cases) {
        Var r = request.call("quotas_mbox_count_set", {request.null(), c.value});
        if (c.refused) {
            ++refused;
            EXPECT_EQ(request.type(r), IS_NULL) << c.what;
            // This has to be an ASSERT, because the next check calls back() on the warnings, which
            // is undefined on an empty vector.
            ASSERT_EQ(request.warnings().size(), refused) << c.what;
            EXPECT_NE(request.warnings().back().find("to be a number that a float holds exactly"), std::string::npos)
                << request.warnings().back();
        } else {
            ASSERT_EQ(request.type(r), IS_LONG) << c.what;
            EXPECT_EQ(request.lval(r), -1) << c.what;
        }
    }
    EXPECT_EQ(request.warnings().size(), refused);
}

TEST_F(Php5Session, LogsInOverTls) {
    // The library finds OpenSSL in the process, as in a PHP process with
    // the OpenSSL extension; the test CA is the one the process trusts.
    setenv("SSL_CERT_FILE", fake::pki().ca_cert.c_str(), 1);
    // The fixture's own server is left unused here. This second one speaks TLS but answers from
    // the same model, so the same login and version apply. The certificate variable is set before
    // the login, when the default trust store is needed.
    fake::Server tls(fake::Tls::Trusted);
    tls.set_model(&model);
    Var s = request.call("session_open_timeout", {request.integer(1), request.string("127.0.0.1"),
                                                  request.integer(tls.port()), request.string("admin"),
                                                  request.string("secret"), request.integer(5000)});
    ASSERT_EQ(request.type(s), IS_RESOURCE) << request.fatal();
    EXPECT_EQ(request.resource_type_name(s), "_p_session");
    EXPECT_EQ(request.str(request.call("session_version_get", {s})), model.version);
    request.call("session_close", {s});
    EXPECT_EQ(tls.connections(), 1);
    EXPECT_FALSE(request.ended()) << request.fatal();
}

// A session the request leaves open is closed when the request ends (its
// record stays, closed); one the script closed is left alone.
TEST_F(Php5Session, SessionsLeftOpenAreClosedAtRequestEnd) {
    Var open_one = open();
    Var closed_one = open();
    ASSERT_EQ(request.type(open_one), IS_RESOURCE) << request.fatal();
    ASSERT_EQ(request.type(closed_one), IS_RESOURCE) << request.fatal();
    // The resource holds a small structure whose pointer leads to the session record. It is
    // fetched now because the resource is gone once the request has ended.
    void *left = static_cast<swig_resource_value *>(request.resource_pointer(open_one))->pointer;
    request.call("session_close", {closed_one});
    // No PHP call can be made after the end of the request, so the library function is called
    // directly. It is taken from the module because the record belongs to the module's copy of the
    // library; decltype supplies just the signature from the header.
    auto timeout_get = reinterpret_cast<decltype(&session_timeout_get)>(
        php5::module_symbol("tavrix", "session_timeout_get"));
    ASSERT_TRUE(timeout_get);
    // The answer 2000 shows that the pointer found above is the right record and that the session
    // is still open. Without it, the 0 expected after the end would prove little.
    EXPECT_EQ(timeout_get(static_cast<session *>(left)), 2000);
    EXPECT_EQ(request.end(), 0);
    EXPECT_EQ(timeout_get(static_cast<session *>(left)), 0); // a closed session answers 0
}

TEST_F(Php5Session, NullRecordReachesTheLibrary) {
    // NULL is the one value other than a session that passes the type check. It arrives as a null
    // record, and the answers below are those the library gives for that.
    Var lastErr = request.call("session_lastErr", {request.null()});
    EXPECT_EQ(request.str(lastErr), "CLI session has been disconnected. Check server side log (broken limits?)");
    Var timeout = request.call("session_timeout_set", {request.null(), request.integer(5)});
    EXPECT_EQ(request.lval(timeout), -1);
    Var nothing = request.call("session_username_get", {request.null()});
    EXPECT_EQ(request.type(nothing), IS_NULL);
    request.call("session_close", {request.null()});
    EXPECT_FALSE(request.ended()) << request.fatal();
}

TEST_F(Php5Session, ObjectHoldingTheResourceStandsForIt) {
    Var s = open();
    ASSERT_EQ(request.type(s), IS_RESOURCE);
    Var object = request.object();
    // SWIG's PHP classes keep their resource in the property _cPtr. A plain object with that
    // property is enough, so the class does not matter.
    request.set_property(object, "_cPtr", s);
    EXPECT_EQ(request.lval(request.call("session_timeout_set", {object, request.integer(321)})), 0);
    // Reading back through the resource itself shows that the object led to the same session and
    // not to a copy.
    EXPECT_EQ(request.lval(request.call("session_timeout_get", {s})), 321);
    request.call("session_close", {object});
    EXPECT_FALSE(request.ended()) << request.fatal();
}

TEST_F(Php5Session, WrongArgumentCountWarnsAndCallsNothing) {
    struct Case {
        const char *function;
        int count;
    } cases[] = {
        {"session_open", 4}, {"session_open", 6}, {"session_open_timeout", 5}, {"session_close", 0},
        {"session_close", 2}, {"tavrix_version", 1}, {"session_lastErr", 0},
        {"swig_tavrix_get_newobject", 0}, {"swig_tavrix_alter_newobject", 1},
    };
    for (const Case &c : cases) {
        std::vector<Var> args;
        args.push_back(request.integer(0));
        args.push_back(request.string("127.0.0.1"));
        args.push_back(request.integer(server.port()));
        args.push_back(request.string("admin"));
        args.push_back(request.string("secret"));
        args.push_back(request.integer(2000));
        // The list is filled with six good arguments for session_open_timeout and then cut, so the
        // count is what is wrong and not a type. session_open, which takes five, is tried with 4
        // and 6. The resize can only shorten the list, since no count is above 6.
        args.resize(size_t(c.count));
        request.clear_messages();
        Var result = request.call(c.function, args);
        EXPECT_EQ(request.type(result), IS_NULL) << c.function;
        ASSERT_EQ(request.warnings().size(), 1u) << c.function << " with " << c.count;
        // The engine names the function in lower case in this warning, so session_lastErr is
        // reported as session_lasterr().
        std::string lower = c.function;
        for (char &ch : lower)
            ch = char(tolower(ch));
        EXPECT_EQ(request.warnings()[0], "Wrong parameter count for " + lower + "()");
    }
    EXPECT_FALSE(request.ended());
    // The address and the login were good, so a session_open that ran in spite of the warning
    // would have shown up as a connection.
    EXPECT_EQ(server.connections(), 0); // no session_open ran
}

// ---------------------------------------------------------------------------
// Fatal type errors
// ---------------------------------------------------------------------------

enum class Arg { Integer, Float, Bool, Text, Array, Object, ObjectWithText, Released, Foreign };

const char *name_of(Arg a) {
    switch (a) {
    case Arg::Integer: return "integer";
    case Arg::Float: return "float";
    case Arg::Bool: return "bool";
    case Arg::Text: return "string";
    case Arg::Array: return "array";
    case Arg::Object: return "object without _cPtr";
    case Arg::ObjectWithText: return "object whose _cPtr is a string";
    case Arg::Released: return "released resource";
    case Arg::Foreign: return "another extension's resource";
    }
    // The switch has no default, so a compiler can warn when a new kind of argument has no name.
    // This return covers values outside the enumeration.
    return "";
}

TEST_F(Php5Session, RecordArgumentsOfAnyOtherKindEndTheRequest) {
    request.end(); // one request per case below
    // Static, so the type is registered once per process even if the test is repeated. The static
    // integer behind it lets the end of the test check that nothing wrote through the foreign
    // pointer.
    static int foreign_type = php5::register_foreign_resource_type("stream");
    static int foreign_data = 7;
    struct Case {
        const char *function;
        std::vector<const char *> rest; // further text arguments
        // The error gives the library's spelling of the function, not the one in the call:
        // session_lasterr is called and session_lastErr is reported.
        const char *error;
    } functions[] = {
        {"session_close", {}, "Type error in argument 1 of session_close. Expected SWIGTYPE_p_session"},
        {"session_lasterr", {}, "Type error in argument 1 of session_lastErr. Expected SWIGTYPE_p_session"},
        {"session_disable_domain", {"example.com"},
         "Type error in argument 1 of session_disable_domain. Expected SWIGTYPE_p_session"},
    };
    for (const Case &f : functions) {
        for (Arg kind : {Arg::Integer, Arg::Float, Arg::Bool, Arg::Text, Arg::Array, Arg::Object, Arg::ObjectWithText,
                         Arg::Released, Arg::Foreign}) {
            SCOPED_TRACE(std::string(f.function) + " with " + name_of(kind));
            // A fatal error ends the request for good, so each combination needs a new one.
            Request r;
            Var bad;
            switch (kind) {
            case Arg::Integer: bad = r.integer(1); break;
            case Arg::Float: bad = r.real(1.0); break;
            case Arg::Bool: bad = r.boolean(true); break;
            case Arg::Text: bad = r.string("session"); break;
            case Arg::Array: bad = r.array({r.integer(1)}); break;
            case Arg::Object: bad = r.object(); break;
            case Arg::ObjectWithText:
                bad = r.object();
                r.set_property(bad, "_cPtr", r.string("x"));
                break;
            case Arg::Released: {
                Var s = r.call("session_open_timeout", {r.integer(0), r.string("127.0.0.1"), r.integer(server.port()),
                                                        r.string("admin"), r.string("secret"), r.integer(2000)});
                ASSERT_EQ(r.type(s), IS_RESOURCE);
                // Releasing a resource does not close its session, so the session is closed first.
                // After the release, the variable still carries the number of a resource that no
                // longer exists, which is the case under test.
                r.call("session_close", {s});
                r.release_resource(s);
                bad = s;
                break;
            }
            case Arg::Foreign: bad = r.foreign_resource(foreign_type, &foreign_data); break;
            }
            std::vector<Var> args{bad};
            for (const char *t : f.rest)
                args.push_back(r.string(t));
            Var result = r.call(f.function, args);
            EXPECT_TRUE(r.ended());
            EXPECT_EQ(r.fatal(), f.error);
            EXPECT_EQ(r.fatal_level(), E_ERROR);
            EXPECT_EQ(r.type(result), IS_NULL);
            // The globals hold the error that was raised.
            php5test::Globals *g = php5test::globals();
            ASSERT_NE(g, nullptr);
            EXPECT_STREQ(g->error_message, f.error);
            // The code is 1 after a plain reset too, as EveryCallResetsTheErrorGlobals shows. The
            // message above is what proves that this error was recorded.
            EXPECT_EQ(g->error_code, 1);
            // The request is over: nothing more runs in it.
            Var later = r.call("tavrix_version", {});
            EXPECT_EQ(r.type(later), IS_NULL);
            EXPECT_EQ(r.end(), 0);
        }
    }
    EXPECT_EQ(foreign_data, 7);
}

TEST_F(Php5Session, EveryCallResetsTheErrorGlobals) {
    php5test::Globals *g = php5test::globals();
    ASSERT_NE(g, nullptr);
    // The test writes straight into the record the module uses on this thread. Both values differ
    // from the defaults, so finding the defaults afterwards means that the call put them there.
    g->error_message = "stale";
    g->error_code = 99;
    Var version = request.call("tavrix_version", {});
    EXPECT_EQ(request.type(version), IS_STRING);
    EXPECT_STREQ(g->error_message, "Unknown error occurred");
    EXPECT_EQ(g->error_code, 1);
    // Also when the argument count is wrong.
    g->error_message = "stale";
    // tavrix_debug takes no argument, so this call is turned away. The reset must come before the
    // count is checked, or "stale" would remain.
    request.call("tavrix_debug", {request.integer(1)});
    EXPECT_STREQ(g->error_message, "Unknown error occurred");
}

// ---------------------------------------------------------------------------
// The flag functions
// ---------------------------------------------------------------------------

TEST_F(Php5Session, FlagFunctionsSetAndReadTheOwnedFlag) {
    Var s = open();
    ASSERT_EQ(request.type(s), IS_RESOURCE);
    Var flag = request.call("swig_tavrix_get_newobject", {s});
    ASSERT_EQ(request.type(flag), IS_LONG);
    // A session that comes back from an open call starts without the owned flag.
    EXPECT_EQ(request.lval(flag), 0);

    struct Case {
        Var value;
        long expected;
    } cases[] = {
        {request.boolean(true), 1}, {request.integer(0), 0},    {request.string("yes"), 1},
        {request.string("0"), 0},   {request.real(0.5), 1},     {request.null(), 0},
    };
    // The flag follows PHP's rules for truth, not a conversion to integer: 0.5 counts as true
    // although it would be cut to 0, and the text "0" counts as false.
    for (const Case &c : cases) {
        Var r = request.call("swig_tavrix_alter_newobject", {s, c.value});
        EXPECT_EQ(request.type(r), IS_NULL);
        EXPECT_EQ(request.lval(request.call("swig_tavrix_get_newobject", {s})), c.expected);
    }

    // Anything but a live resource of the module is neither read nor changed.
    static int foreign_type = php5::register_foreign_resource_type("flagless");
    int foreign_data = 1234;
    Var foreign = request.foreign_resource(foreign_type, &foreign_data);
    Var released = open();
    request.release_resource(released);
    // The flag functions answer NULL for a wrong argument and let the request go on, where
    // functions that take a record end it. The foreign resource points to a bare int, smaller than
    // the module's own structure, so it must be recognised by its type before anything is read
    // from it.
    for (Var other : {request.integer(5), request.string("x"), request.null(), foreign, released}) {
        EXPECT_EQ(request.type(request.call("swig_tavrix_get_newobject", {other})), IS_NULL);
        EXPECT_EQ(request.type(request.call("swig_tavrix_alter_newobject", {other, request.boolean(true)})), IS_NULL);
    }
    EXPECT_EQ(foreign_data, 1234);
    EXPECT_FALSE(request.ended()) << request.fatal();

    // Releasing a resource frees its payload only, whatever the flag says:
    // the record stays alive and usable.
    request.call("swig_tavrix_alter_newobject", {s, request.boolean(true)});
    EXPECT_EQ(request.lval(request.call("swig_tavrix_get_newobject", {s})), 1);
    // The payload is freed by the release further down, so the record's address has to be saved
    // first.
    void *record = static_cast<swig_resource_value *>(request.resource_pointer(s))->pointer;
    int before = request.resource_count();
    request.release_resource(s);
    EXPECT_EQ(request.resource_count(), before - 1);
    // (The table of live records is internal to the module: not exported.)
    EXPECT_EQ(php5::module_symbol("tavrix", "tvx_record_alive"), nullptr);
    auto timeout_get = reinterpret_cast<decltype(&session_timeout_get)>(
        php5::module_symbol("tavrix", "session_timeout_get"));
    auto close = reinterpret_cast<decltype(&session_close)>(php5::module_symbol("tavrix", "session_close"));
    ASSERT_TRUE(timeout_get && close);
    // The record is read after its resource is gone. The 2000 given at opening shows that the
    // owned flag did not cause the release to destroy it.
    EXPECT_EQ(timeout_get(static_cast<session *>(record)), 2000);
    // The script can no longer reach this session, so it is closed here through the library.
    close(static_cast<session *>(record));
}

#ifdef ZTS
// ---------------------------------------------------------------------------
// Thread safety
// ---------------------------------------------------------------------------

TEST_F(Php5Session, EachThreadHasItsOwnErrorGlobals) {
    // Two requests run at once; one ends with a type error, the other
    // carries on with its own globals untouched.
    struct Seen {
        std::string first_message;
        int first_code = 0;
        std::string later_message;
        php5test::Globals *record = nullptr;
        std::string fatal;
        long leaked = -1;
    } seen[2];
    // The mutex guards stage alone. Each thread writes to its own element of seen, and the main
    // thread reads them after both joins, so the results need no lock.
    std::mutex m;
    std::condition_variable cv;
    int stage = 0;
    auto wait_for = [&](int n) {
        std::unique_lock<std::mutex> lock(m);
        // The test is for at least n, because a thread may wake when the stage has already moved
        // on. Waiting for an exact value could then block for ever.
        cv.wait(lock, [&] { return stage >= n; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> lock(m);
        ++stage;
        cv.notify_all();
    };
    // Each thread advances once, so stage 2 means that both have a running request. Thread 0 then
    // causes the error and advances to 3, which thread 1 waits for before its next call. This
    // fixes the order in which the two touch their globals.
    auto body = [&](int who) {
        Request r;
        r.call("tavrix_version", {});
        php5test::Globals *g = php5test::globals();
        seen[who].record = g;
        // The text is copied because the message changes with later calls. A missing record is not
        // asserted inside the thread; it shows as an empty message and code 0 in the checks after
        // the joins.
        seen[who].first_message = g ? g->error_message : "";
        seen[who].first_code = g ? g->error_code : 0;
        advance();
        wait_for(2); // both requests are running
        if (who == 0) {
            r.call("session_close", {r.integer(3)});
            seen[who].fatal = r.fatal();
            advance();
        } else {
            wait_for(3); // the other request has failed
            r.call("tavrix_debug", {});
        }
        // Read before the request ends, so that the end cannot affect the message that is
        // compared.
        seen[who].later_message = g ? g->error_message : "";
        seen[who].leaked = r.end();
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].first_message, "Unknown error occurred") << i;
        EXPECT_EQ(seen[i].first_code, 1) << i;
        EXPECT_EQ(seen[i].leaked, 0) << i;
    }
    // Both addresses were taken before either thread got past stage 2, so both records existed at
    // the same time and one cannot have reused the other's memory.
    EXPECT_NE(seen[0].record, seen[1].record);
    EXPECT_EQ(seen[0].fatal, "Type error in argument 1 of session_close. Expected SWIGTYPE_p_session");
    EXPECT_EQ(seen[0].later_message, seen[0].fatal);
    EXPECT_EQ(seen[1].later_message, "Unknown error occurred");
}

TEST_F(Php5Session, ConcurrentRequestsOpenTheirOwnSessions) {
    // Each thread writes its own slot. A login that fails leaves 0 and leaked request memory gives
    // -1, neither of which can equal the expected 1000 + i.
    long results[4] = {0, 0, 0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            Request r;
            Var s = r.call("session_open_timeout", {r.integer(0), r.string("127.0.0.1"), r.integer(server.port()),
                                                    r.string("admin"), r.string("secret"), r.integer(2000)});
            if (r.type(s) == IS_RESOURCE) {
                // Each thread sets a different time-out, from 1000 to 1003, so a call that reached
                // another thread's session could be seen in the value read back.
                r.call("session_timeout_set", {s, r.integer(1000 + i)});
                results[i] = r.lval(r.call("session_timeout_get", {s}));
                r.call("session_close", {s});
            }
            if (r.end() != 0)
                results[i] = -1;
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i], 1000 + i) << i;
}
#endif

} // namespace
