// Start-up in a process where another module of this binding kind already
// published the type registry: the PHP 5 extension joins that registry,
// shares its types of the same name and publishes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fake/fake_server.h"
#include "fake/model.h"
#include "php5_support.h"

namespace {

using php5::Request;
using php5::Var;

// The other module: three types, one of them named like the extension's.
swig_type_record other_types[3] = {
    {"_p_aaa_other", "struct aaa_other *", nullptr, nullptr, nullptr, 0},
    {"_p_session", "struct session *", nullptr, nullptr, nullptr, 0},
    {"_p_zzz_other", "struct zzz_other *", nullptr, nullptr, nullptr, 0},
};
swig_cast_record other_casts[3] = {
    {&other_types[0], nullptr, nullptr, nullptr},
    {&other_types[1], nullptr, nullptr, nullptr},
    {&other_types[2], nullptr, nullptr, nullptr},
};
swig_type_record *other_type_list[4] = {&other_types[0], &other_types[1], &other_types[2], nullptr};
swig_module_record other_module = {other_type_list, 3, &other_module, nullptr, nullptr, nullptr};

class JoinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            other_types[i].cast_list = &other_casts[i];
        // What the other module's start-up did.
        zend_register_long_constant("swig_runtime_data_type_pointer", 31,
                                    static_cast<long>(reinterpret_cast<uintptr_t>(&other_module)),
                                    CONST_CS | CONST_PERSISTENT, 0);
        php5test::load();
    }
};
::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new JoinEnvironment);

TEST(Join, TheExtensionJoinsTheRegistryItFinds) {
    PHP5_REQUIRE_MODULE();
    // The constant still names the first module.
    EXPECT_EQ(php5test::registry_head(), &other_module);

    // The extension's module sits right after the head.
    swig_module_record *mine = other_module.next;
    ASSERT_NE(mine, &other_module);
    EXPECT_EQ(mine->next, &other_module);
    ASSERT_EQ(mine->count, size_t(SWIG_TYPE_COUNT));

    // Types of a shared name are the other module's records; the rest its own.
    const std::vector<std::string> listed = php5test::listed_types();
    for (size_t i = 0; i < listed.size(); ++i) {
        swig_type_record *t = mine->types[i];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, listed[i]);
        if (listed[i] == "_p_session") {
            EXPECT_EQ(t, &other_types[1]);
        }
        EXPECT_EQ(php5::resource_type_name(php5test::resource_id(t)), listed[i]);
    }
    // The shared record took the extension's resource type; it still stands
    // only for itself.
    EXPECT_EQ(php5::resource_type_name(php5test::resource_id(&other_types[1])), "_p_session");
    EXPECT_EQ(other_types[1].cast_list, &other_casts[1]);
    EXPECT_EQ(other_casts[1].next, nullptr);
    EXPECT_EQ(other_types[0].client_data, nullptr);
    EXPECT_EQ(other_types[2].client_data, nullptr);
}

TEST(Join, SessionsCrossBetweenTheModules) {
    PHP5_REQUIRE_MODULE();
    fake::Model model;
    fake::Server server;
    server.set_model(&model);
    Request r;
    Var s = r.call("session_open_timeout", {r.integer(0), r.string("127.0.0.1"), r.integer(server.port()),
                                            r.string("admin"), r.string("secret"), r.integer(2000)});
    ASSERT_EQ(r.type(s), IS_RESOURCE) << r.fatal();
    EXPECT_EQ(r.resource_type_name(s), "_p_session");

    // A resource that the other module made for the same record, under its
    // own resource type of the same name, is accepted.
    static int other_session_type = php5::register_foreign_resource_type("_p_session");
    swig_resource_value payload = *static_cast<swig_resource_value *>(r.resource_pointer(s));
    payload.newobject = 0;
    Var from_other = r.foreign_resource(other_session_type, &payload);
    EXPECT_EQ(r.lval(r.call("session_timeout_set", {from_other, r.integer(600)})), 0);
    EXPECT_EQ(r.lval(r.call("session_timeout_get", {s})), 600);
    r.call("session_close", {s});
    EXPECT_FALSE(r.ended()) << r.fatal();
    EXPECT_EQ(r.end(), 0);
}

} // namespace
