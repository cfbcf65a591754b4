// Every argument and result kind of the generated PHP wrappers, through the
// PHP 5 binding: the binding built with the wrappers of a small stand-in
// library (probe/tavrix/probe.h) instead of the real one, loaded into the
// stand-in PHP 5 engine.
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "php5_support.h"

namespace {

using php5::Request;
using php5::Var;

::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new php5test::LoadEnvironment);

// Reads the counter straight from the loaded module's memory, so looking at it does not count as a
// library call. A module without the symbol gives -1.
int probe_calls() {
    int *calls = static_cast<int *>(php5::module_symbol("tavrix", "probe_calls"));
    return calls ? *calls : -1;
}

// Gives each test one request, which TearDown ends with the check that nothing allocated in it is
// left over. A test that ends the request itself must set finished, or it would be ended a second
// time.
class Probe : public ::testing::Test {
protected:
    // A failed assertion in SetUp makes the framework skip the test body, so no test runs against
    // a module that did not load.
    void SetUp() override { PHP5_REQUIRE_MODULE(); }
    void TearDown() override {
        if (!finished) {
            EXPECT_EQ(request.end(), 0) << "request memory nobody freed";
        }
    }
    // For calls that must leave the request running: a fatal error is reported with the function's
    // name, but the test goes on. Calls expected to end the request, or to be refused for their
    // argument count, use Request::call directly.
    Var call(const std::string &name, const std::vector<Var> &args = {}) {
        Var v = request.call(name, args);
        EXPECT_FALSE(request.ended()) << name << ": " << request.fatal();
        return v;
    }
    Request request;
    bool finished = false;
};

// A value as a script would write it.
using Make = std::function<Var(Request &)>;
// These makers only remember a plain C++ value. The script value is created when the maker is
// given a request, so a table can be built first and each row's value made just before its call.
Make integer(long v) { return [v](Request &r) { return r.integer(v); }; }
Make real(double v) { return [v](Request &r) { return r.real(v); }; }
Make text(const std::string &v) { return [v](Request &r) { return r.string(v); }; }
Make boolean(bool v) { return [v](Request &r) { return r.boolean(v); }; }
Make null() { return [](Request &r) { return r.null(); }; }
// The items are the integers from 0 to n - 1, so array(0) is an empty array and array(1) holds a
// single 0.
Make array(int n) {
    return [n](Request &r) {
        std::vector<Var> items;
        for (int i = 0; i < n; ++i)
            items.push_back(r.integer(i));
        return r.array(items);
    };
}

// The script's variable after the call: same type, same value, only its own
// reference.
void expect_unchanged(Request &r, Var v, int type, const std::string &printed) {
    // Type and reference count are checked on the variable itself, before the printing below works
    // on a copy.
    EXPECT_EQ(r.type(v), type);
    EXPECT_EQ(r.refcount(v), 1);
    // The plain assignment still shares the string buffer with the variable. zval_copy_ctor gives
    // the copy its own, so that convert_to_string and zval_dtor change and free only the copy;
    // without it the check would damage the value it examines.
    zval copy = *r.raw(v);
    zval_copy_ctor(&copy);
    convert_to_string(&copy);
    EXPECT_EQ(std::string(copy.value.str.val, size_t(copy.value.str.len)), printed);
    zval_dtor(&copy);
}

// A refusal: NULL, one warning that names the parameter, the library not
// called.
constexpr long kRefused = LONG_MIN;

// The caller must read calls_before ahead of the call under test: a refusal leaves the counter as
// it was, and a success adds exactly one. The expected value doubles as the switch, with kRefused
// choosing the refusal checks.
void expect_result(Request &r, Var result, long expected, int calls_before, const char *what, const char *warning) {
    if (expected == kRefused) {
        EXPECT_EQ(r.type(result), IS_NULL) << what;
        EXPECT_EQ(probe_calls(), calls_before) << what;
        // An assertion here, not an expectation, because the next line reads the first warning and
        // must not run on an empty list.
        ASSERT_EQ(r.warnings().size(), 1u) << what;
        EXPECT_EQ(r.warnings()[0], warning) << what;
    } else {
        EXPECT_EQ(r.type(result), IS_LONG) << what;
        EXPECT_EQ(r.lval(result), expected) << what;
        EXPECT_EQ(probe_calls(), calls_before + 1) << what;
        EXPECT_TRUE(r.warnings().empty()) << what;
    }
    // Table rows share one request, so the messages are dropped here; otherwise the next row would
    // count this row's warning as its own.
    r.clear_messages();
}

// The rows around the 32-bit limits show that nothing is cut to fit. 2^32 + 5 has the low 32 bits
// of 5, so a plain cast would pass 5 to the library; the wrapper must refuse it instead. In the
// same way 3.0 is taken as 3, while 3.99 is refused and not rounded down.
TEST_F(Probe, IntegerArgumentsReachTheLibraryExactlyOrNotAtAll) {
    struct Case {
        const char *what;
        Make value;
        long expected;
    } cases[] = {
        {"small", integer(5), 5},
        {"negative", integer(-5), -5},
#if LONG_MAX > 0x7fffffffL
        {"2^31 - 1", integer((1L << 31) - 1), 2147483647L},
        {"-2^31", integer(-(1L << 31)), -2147483648L},
        {"2^32 + 5", integer((1L << 32) + 5), kRefused},
        {"2^31", integer(1L << 31), kRefused},
        {"-2^31 - 1", integer(-(1L << 31) - 1), kRefused},
#else
        // The 32-bit engine holds these as floats: refused all the same.
        {"2^31 - 1", integer(2147483647L), 2147483647L},
        {"2^32 + 5", real(4294967301.0), kRefused},
        {"2^31", real(2147483648.0), kRefused},
        {"-2^31 - 1", real(-2147483649.0), kRefused},
#endif
        {"numeric text", text("12"), 12},
        {"blanks around digits", text(" 7 "), 7},
        {"text of a whole float", text("3.0"), 3},
        {"numeric prefix", text("12abc"), kRefused},
        {"no digits", text("abc"), kRefused},
        {"text out of range", text("4294967297"), kRefused},
        {"whole float", real(3.0), 3},
        {"float", real(3.99), kRefused},
        {"negative float", real(-3.99), kRefused},
        {"float out of range", real(1e20), kRefused},
        {"true", boolean(true), 1},
        {"null", null(), 0},
        {"empty array", array(0), kRefused},
        {"array", array(2), kRefused},
    };
    for (const Case &c : cases) {
        Var v = c.value(request);
        int type = request.type(v);
        // Keeps the raw value from before the call. The comparison of value.lval below looks at
        // the start of the value union, which for text is the buffer pointer, so a string
        // converted in place would show up as well as a changed integer.
        zval before = *request.raw(v);
        int calls = probe_calls();
        Var result = call("probe_int", {v});
        expect_result(request, result, c.expected, calls, c.what,
                      "probe_int() expects parameter 1 ($value) to be an integer from -2147483648 to 2147483647");
        EXPECT_EQ(request.type(v), type) << c.what;
        EXPECT_EQ(request.refcount(v), 1) << c.what;
        EXPECT_EQ(request.raw(v)->value.lval, before.value.lval) << c.what;
    }
}

TEST_F(Probe, LongLongAndDoubleArguments) {
#if LONG_MAX > 0x7fffffffL
    // 2^40 + 3 is 1099511627779. It needs more than 32 bits, and the low 3 would be all that
    // remained if the value passed through a 32-bit integer on its way in or out.
    EXPECT_EQ(request.lval(call("probe_longlong", {request.integer((1L << 40) + 3)})), (1L << 40) + 3);
    EXPECT_EQ(request.lval(call("probe_longlong", {request.string("-9000000000")})), -9000000000L);
#else
    // The 32-bit engine carries larger integers as floats or numeric text:
    // they reach the library whole and come back as floats.
    Var big = call("probe_longlong", {request.real(1099511627779.0)});
    ASSERT_EQ(request.type(big), IS_DOUBLE);
    EXPECT_EQ(request.dval(big), 1099511627779.0);
    Var numeric = call("probe_longlong", {request.string("-9000000000")});
    ASSERT_EQ(request.type(numeric), IS_DOUBLE);
    EXPECT_EQ(request.dval(numeric), -9000000000.0);
    Var small = call("probe_longlong", {request.integer(-5)});
    ASSERT_EQ(request.type(small), IS_LONG);
    EXPECT_EQ(request.lval(small), -5);
#endif
    // The counter is read in its own statement because C++ does not fix the order in which the
    // arguments of expect_result, the call among them, are evaluated.
    int calls = probe_calls();
    // 1e19 lies above the largest 64-bit signed integer, about 9.22e18, so the float has no exact
    // counterpart to pass on.
    expect_result(request, call("probe_longlong", {request.real(1e19)}), kRefused, calls, "2^63 and more",
                  "probe_longlong() expects parameter 1 ($value) to be an integer from -9223372036854775808 to "
                  "9223372036854775807");

    struct Case {
        const char *what;
        Make value;
        double expected; // NAN: refused
    } cases[] = {
        {"float", real(2.5), 2.5},   {"integer", integer(3), 3.0},     {"text", text("1.25"), 1.25},
        {"null", null(), 0.0},       {"true", boolean(true), 1.0},     {"negative", real(-0.125), -0.125},
        {"text with a tail", text("1.25x"), NAN}, {"array", array(1), NAN},
    };
    for (const Case &c : cases) {
        Var v = c.value(request);
        int type = request.type(v);
        Var result = call("probe_double", {v});
        // NaN is unequal to everything, itself included, so a refused row has to be recognised
        // with isnan and not by comparison.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(request.type(result), IS_NULL) << c.what;
            ASSERT_EQ(request.warnings().size(), 1u) << c.what;
            EXPECT_EQ(request.warnings()[0], "probe_double() expects parameter 1 ($value) to be a number") << c.what;
            request.clear_messages();
        } else {
            ASSERT_EQ(request.type(result), IS_DOUBLE) << c.what;
            // Exact comparison works because values such as 2.5, 1.25 and -0.125 are sums of
            // powers of two, which a double holds without rounding.
            EXPECT_EQ(request.dval(result), c.expected) << c.what;
        }
        EXPECT_EQ(request.type(v), type) << c.what;
    }
}

TEST_F(Probe, TextArgumentsArePassedOrConvertedOnAPrivateCopy) {
    struct Case {
        const char *what;
        Make value;
        // Null and a refusal are different outcomes: null reaches the library as a null pointer
        // and comes back as -1, while a refused value gives NULL and leaves the counter alone.
        long length; // -1: the library got NULL; kRefused: not called
        int type;
        // The text the variable must still print as after the call. A null pointer skips that
        // check, as for the text with an embedded NUL and the array, which are refused.
        const char *printed;
    } cases[] = {
        {"text", text("abc"), 3, IS_STRING, "abc"},
        {"empty", text(""), 0, IS_STRING, ""},
        {"embedded NUL", text(std::string("a\0b", 3)), kRefused, IS_STRING, nullptr},
        {"null", null(), -1, IS_NULL, ""},
        {"integer", integer(12345), 5, IS_LONG, "12345"},
        {"float", real(2.5), 3, IS_DOUBLE, "2.5"},
        {"true", boolean(true), 1, IS_BOOL, "1"},
        {"false", boolean(false), 0, IS_BOOL, ""},
        {"array", array(1), kRefused, IS_ARRAY, nullptr},
    };
    // A row such as the integer 12345 shows both halves: the library sees a text of length 5, yet
    // the script's variable must still be an integer with one reference.
    for (const Case &c : cases) {
        Var v = c.value(request);
        int calls = probe_calls();
        Var result = call("probe_text_length", {v});
        expect_result(request, result, c.length, calls, c.what,
                      "probe_text_length() expects parameter 1 ($text) to be a string without NUL bytes");
        EXPECT_EQ(request.type(v), c.type) << c.what;
        if (c.printed)
            expect_unchanged(request, v, c.type, c.printed);
    }
    // An array is refused before the engine would convert it (no notice).
    EXPECT_TRUE(request.notices().empty());
}

TEST_F(Probe, TextResultsAreCopies) {
    Var hello = request.string("hello");
    Var echoed = call("probe_text", {hello});
    ASSERT_EQ(request.type(echoed), IS_STRING);
    EXPECT_EQ(request.str(echoed), "hello");
    // The texts are equal but must sit at different addresses: the engine frees its strings
    // itself, so a result must not share the argument's buffer.
    EXPECT_NE(request.raw(echoed)->value.str.val, request.raw(hello)->value.str.val);

    // Changing the PHP string leaves the library's text alone.
    Var fixed = call("probe_fixed_text");
    EXPECT_EQ(request.str(fixed), "fixed text");
    // Writes into the result's own buffer. If that were the library's constant, the second call
    // could not return the unchanged text.
    request.raw(fixed)->value.str.val[0] = 'X';
    EXPECT_EQ(request.str(call("probe_fixed_text")), "fixed text");

    // A null text and a function without a result look the same to a script: both give NULL.
    EXPECT_EQ(request.type(call("probe_no_text")), IS_NULL);
    EXPECT_EQ(request.type(call("probe_nothing")), IS_NULL);
}

TEST_F(Probe, RecordsCrossAsTypedResources) {
    Var d = call("probe_domain_new", {request.string("example.com")});
    ASSERT_EQ(request.type(d), IS_RESOURCE);
    EXPECT_EQ(request.resource_type_name(d), "_p_domain");
    EXPECT_EQ(request.str(call("probe_domain_name", {d})), "example.com");
    EXPECT_EQ(request.lval(call("swig_tavrix_get_newobject", {d})), 0);

    // The same record returned again is a new resource with the same address.
    Var again = call("probe_domain_same", {d});
    ASSERT_EQ(request.type(again), IS_RESOURCE);
    // The handles differ while both payloads hold the same record address. Each resource has its
    // own payload, which is why the owned flag set on one further down does not show on the other.
    EXPECT_NE(request.handle(again), request.handle(d));
    EXPECT_EQ(static_cast<swig_resource_value *>(request.resource_pointer(again))->pointer,
              static_cast<swig_resource_value *>(request.resource_pointer(d))->pointer);
    EXPECT_EQ(request.lval(call("swig_tavrix_get_newobject", {again})), 0);

    EXPECT_EQ(request.type(call("probe_domain_none")), IS_NULL);
    // Null is accepted as a record argument: it travels as a null pointer and returns as NULL,
    // without a type error.
    EXPECT_EQ(request.type(call("probe_domain_same", {request.null()})), IS_NULL);

    Var a = call("probe_account_new");
    EXPECT_EQ(request.resource_type_name(a), "_p_account");
    Var object = request.object();
    // An object stands for the resource in its _cPtr property, so it can be passed where the
    // wrapper expects a domain.
    request.set_property(object, "_cPtr", d);
    // The scalar arguments are given in the wrong type on purpose: the text "7" must arrive as an
    // integer, the integer 99 as text and the text "2.5" as a float.
    Var mixed = call("probe_mixed", {object, request.string("7"), request.integer(99), request.string("2.5"), a});
    EXPECT_EQ(request.str(mixed), "example.com|7|99|2.5|account");
    Var blanks = call("probe_mixed", {request.null(), request.null(), request.null(), request.null(), request.null()});
    EXPECT_EQ(request.str(blanks), "-|0|-|0|-");

    // Releasing a resource frees its payload, never the record, whatever
    // its owned flag says: the other resource still reaches the record.
    call("swig_tavrix_alter_newobject", {d, request.boolean(true)});
    EXPECT_EQ(request.lval(call("swig_tavrix_get_newobject", {d})), 1);
    EXPECT_EQ(request.lval(call("swig_tavrix_get_newobject", {again})), 0);
    request.unset(d);
    // The object's property refers to the same resource, so both the variable and the object have
    // to go before that resource is released.
    request.unset(object);
    EXPECT_EQ(request.str(call("probe_domain_name", {again})), "example.com");
    // Releasing resources leaves the record allocated, so it is freed here explicitly, through the
    // resource that is left.
    call("probe_domain_free", {again});
}

TEST_F(Probe, NineArguments) {
    std::vector<Var> args;
    for (int i = 1; i <= 9; ++i)
        args.push_back(request.integer(i));
    EXPECT_EQ(request.lval(call("probe_nine", args)), 987654321L);
    int before = probe_calls();
    // With eight arguments left, the count check must stop the call before the library runs, with
    // a warning and not a fatal error.
    args.pop_back();
    request.call("probe_nine", args);
    ASSERT_EQ(request.warnings().size(), 1u);
    EXPECT_EQ(request.warnings()[0], "Wrong parameter count for probe_nine()");
    EXPECT_EQ(probe_calls(), before);
}

TEST_F(Probe, UntypedDestroyFreesOnlyItsOwnKind) {
    // The total of freed listeners belongs to the process and is not reset between tests, so the
    // test compares with its starting value instead of zero.
    auto freed = [&] { return request.lval(call("probe_listeners_freed")); };
    long start = freed();
    Var l = call("probe_listener_new");
    EXPECT_EQ(request.resource_type_name(l), "_p_listener");
    // Null is let through to the library, which frees nothing for it, so the total must stay the
    // same.
    call("listener_destroy", {request.null()});
    EXPECT_EQ(freed(), start);
    call("listener_destroy", {l});
    EXPECT_EQ(freed(), start + 1);
}

// ---------------------------------------------------------------------------
// Calls that end the request
// ---------------------------------------------------------------------------

struct FatalCase {
    // Names the row in the trace of each failure.
    const char *what;
    // Builds the call in a fresh request: the function and its arguments.
    std::function<std::pair<std::string, std::vector<Var>>(Request &)> setup;
    // The complete fatal message, compared as a whole, so the argument number and the expected
    // type are checked too.
    const char *error;
};

// Takes the request as a parameter because each fatal row works in its own request, not in the
// fixture's.
Var live_domain(Request &r) { return r.call("probe_domain_new", {r.string("example.com")}); }

// The script's variable outlives the record: it still holds a resource whose address has been
// freed, which the wrappers must turn down.
Var freed_domain(Request &r) {
    Var d = live_domain(r);
    r.call("probe_domain_free", {d});
    return d;
}

TEST_F(Probe, WrongValuesEndTheRequestBeforeTheLibraryRuns) {
    // Each row below needs its own request, since a fatal error ends it. The fixture's request is
    // therefore closed first, and finished keeps TearDown from closing it again.
    request.end();
    finished = true;
    // Static, so the type is registered only once in the process even if the test is repeated.
    static int foreign_type = php5::register_foreign_resource_type("stream");
    static int foreign_data = 5;
    const char *domain_error = "Type error in argument 1 of probe_domain_name. Expected SWIGTYPE_p_domain";
    const char *destroy_error = "Type error in argument 1 of listener_destroy. Expected SWIGTYPE_p_p_void";
    FatalCase cases[] = {
        {"integer", [](Request &r) { return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{r.integer(1)}); },
         domain_error},
        {"text", [](Request &r) { return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{r.string("example.com")}); },
         domain_error},
        {"record of another type",
         [](Request &r) { return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{r.call("probe_account_new", {})}); },
         domain_error},
        {"object holding another type",
         [](Request &r) {
             // The wrapped resource must pass the same type check as one given directly: an
             // account inside an object is still no domain.
             Var o = r.object();
             r.set_property(o, "_cPtr", r.call("probe_account_new", {}));
             return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{o});
         },
         domain_error},
        {"freed record", [](Request &r) { return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{freed_domain(r)}); },
         domain_error},
        {"another resource of a freed record",
         [](Request &r) {
             // The record is freed through one resource and then used through the other, so
             // whether it is alive must be judged by the record and not by the resource that freed
             // it.
             Var d = live_domain(r);
             Var same = r.call("probe_domain_same", {d});
             r.call("probe_domain_free", {d});
             return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{same});
         },
         domain_error},
        {"released resource",
         [](Request &r) {
             // The reverse of the freed record: the domain itself was not freed, but the variable
             // now names a resource that is gone.
             Var d = live_domain(r);
             r.release_resource(d);
             return std::make_pair(std::string("probe_domain_name"), std::vector<Var>{d});
         },
         domain_error},
        {"another extension's resource",
         [](Request &r) {
             return std::make_pair(std::string("probe_domain_name"),
                                   std::vector<Var>{r.foreign_resource(foreign_type, &foreign_data)});
         },
         domain_error},
        {"fifth argument of another type",
         [](Request &r) {
             // The first four arguments are good, and the domain in fifth place is the only wrong
             // one, so the message must name argument 5.
             Var d = live_domain(r);
             return std::make_pair(std::string("probe_mixed"),
                                   std::vector<Var>{d, r.integer(1), r.string("x"), r.real(1), d});
         },
         "Type error in argument 5 of probe_mixed. Expected SWIGTYPE_p_account"},
        {"arguments convert from left to right: the third fails first",
         [](Request &r) {
             // Both the object in third place and the domain in fifth place are wrong. The
             // expected message is about the object, which shows that conversion stops at the
             // first failure.
             Var d = live_domain(r);
             return std::make_pair(std::string("probe_mixed"),
                                   std::vector<Var>{d, r.integer(1), r.object(), r.real(1), d});
         },
         "Object of class stdClass could not be converted to string"},
        {"arguments convert from left to right: the first fails first",
         [](Request &r) {
             // The first, third and fifth arguments are all wrong, and only the first may be
             // reported.
             return std::make_pair(std::string("probe_mixed"),
                                   std::vector<Var>{r.integer(1), r.integer(1), r.object(), r.real(1), r.integer(1)});
         },
         "Type error in argument 1 of probe_mixed. Expected SWIGTYPE_p_domain"},
        {"untyped destroy given another kind",
         [](Request &r) { return std::make_pair(std::string("listener_destroy"), std::vector<Var>{live_domain(r)}); },
         destroy_error},
        {"untyped destroy given a freed listener",
         [](Request &r) {
             // The first destroy is valid and frees the listener; the second must be refused
             // before it could free the same memory again.
             Var l = r.call("probe_listener_new", {});
             r.call("listener_destroy", {l});
             return std::make_pair(std::string("listener_destroy"), std::vector<Var>{l});
         },
         destroy_error},
        {"untyped destroy given an integer",
         [](Request &r) { return std::make_pair(std::string("listener_destroy"), std::vector<Var>{r.integer(9)}); },
         destroy_error},
    };
    for (const FatalCase &c : cases) {
        SCOPED_TRACE(c.what);
        Request r;
        // Setup may call the library itself, for example to make and free a domain, so it has to
        // run before the counter is read. The check after it makes sure that a fatal error seen
        // later comes from the call under test.
        auto [function, args] = c.setup(r);
        ASSERT_FALSE(r.ended()) << r.fatal();
        int calls = probe_calls();
        Var result = r.call(function, args);
        EXPECT_TRUE(r.ended());
        EXPECT_EQ(r.fatal(), c.error);
        EXPECT_EQ(r.type(result), IS_NULL);
        EXPECT_EQ(probe_calls(), calls) << "the library ran";
        // Even a request cut short by a fatal error must leave nothing behind, including texts
        // already converted for earlier arguments.
        EXPECT_EQ(r.end(), 0) << "request memory nobody freed";
    }
    // The other extension's data must come through the refused call untouched.
    EXPECT_EQ(foreign_data, 5);
}

} // namespace
