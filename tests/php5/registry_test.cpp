// The binding's type table and the process-wide type registry, without an
// engine: the engine's constant is a variable of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "binding/common/registry.h"

namespace {

std::vector<std::string> listed_types() {
    std::ifstream in(TVX_TYPES_FILE);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

// The registry constant of a pretend engine.
struct FakeConstant {
    swig_module_record *value = nullptr;
    int sets = 0;
};

swig_module_record *fake_get(void *ctx) { return static_cast<FakeConstant *>(ctx)->value; }

void fake_set(swig_module_record *module, void *ctx) {
    FakeConstant *c = static_cast<FakeConstant *>(ctx);
    c->value = module;
    c->sets++;
}

// A small module of the test's own: types named as given (byte order), each
// with the casts named in `casts` (the type itself first).
struct TestModule {
    std::vector<std::string> names;
    std::vector<swig_type_record> records;
    std::vector<std::vector<swig_cast_record>> cast_arrays;
    std::vector<swig_type_record *> initial;
    std::vector<swig_cast_record *> initial_casts;
    std::vector<swig_type_record *> types;
    swig_module_record module{};

    TestModule(std::vector<std::string> type_names, std::vector<std::vector<std::string>> casts)
        : names(std::move(type_names)) {
        records.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            records[i] = swig_type_record{names[i].c_str(), "test", nullptr, nullptr, nullptr, 0};
        cast_arrays.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            for (const std::string &c : casts[i]) {
                size_t j = size_t(std::find(names.begin(), names.end(), c) - names.begin());
                cast_arrays[i].push_back(swig_cast_record{&records.at(j), nullptr, nullptr, nullptr});
            }
            cast_arrays[i].push_back(swig_cast_record{nullptr, nullptr, nullptr, nullptr});
        }
        for (size_t i = 0; i < names.size(); ++i) {
            initial.push_back(&records[i]);
            initial_casts.push_back(cast_arrays[i].data());
        }
        types.assign(names.size() + 1, nullptr);
        module.types = types.data();
        module.count = names.size();
    }

    void link(FakeConstant &constant, int thread_safe = 0) {
        swig_registry_hooks hooks{fake_get, fake_set, &constant, thread_safe};
        swig_module_link(&module, initial.data(), initial_casts.data(), &hooks);
    }

    swig_type_record *own(const std::string &name) {
        return &records[size_t(std::find(names.begin(), names.end(), name) - names.begin())];
    }
};

std::vector<std::string> cast_names(const swig_type_record *type) {
    std::vector<std::string> out;
    for (const swig_cast_record *c = type->cast_list; c; c = c->next)
        out.push_back(c->type->name);
    return out;
}

int register_counting(const char *name, void *ctx) {
    auto *seen = static_cast<std::vector<std::string> *>(ctx);
    seen->push_back(name);
    return 100 + int(seen->size());
}

// The binding's own module: the only test that starts it, since it starts
// once per process.
TEST(BindingModule, StartsTheRegistryAndRegistersEveryTypeOnce) {
    const std::vector<std::string> listed = listed_types();
    ASSERT_EQ(listed.size(), size_t(SWIG_TYPE_COUNT));

    FakeConstant constant;
    swig_registry_hooks hooks{fake_get, fake_set, &constant, 0};
    swig_module_init(&hooks);
    EXPECT_EQ(constant.sets, 1);
    EXPECT_EQ(constant.value, &swig_module);
    EXPECT_EQ(swig_module.next, &swig_module);
    EXPECT_EQ(swig_module.count, size_t(SWIG_TYPE_COUNT));
    EXPECT_EQ(swig_module.client_data, nullptr);
    EXPECT_EQ(swig_module.types[SWIG_TYPE_COUNT], nullptr);

    for (size_t i = 0; i < listed.size(); ++i) {
        swig_type_record *t = swig_module.types[i];
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t, swig_module.initial_types[i]);
        EXPECT_EQ(std::string(t->name), listed[i]);
        std::string expected_pretty =
            listed[i] == "_p_p_void" ? "void **" : "struct " + listed[i].substr(3) + " *";
        EXPECT_EQ(std::string(t->pretty_name), expected_pretty);
        EXPECT_EQ(t->dcast, nullptr);
        EXPECT_EQ(t->owns_client_data, 0);
        // A type stands only for itself.
        EXPECT_EQ(cast_names(t), std::vector<std::string>{listed[i]});
        EXPECT_EQ(t->cast_list->converter, nullptr);
        // Every name is found, as itself, by the binary search.
        EXPECT_EQ(swig_type_lookup_mangled(&swig_module, &swig_module, listed[i].c_str()), t);
        if (i > 0) {
            EXPECT_LT(std::strcmp(swig_module.types[i - 1]->name, t->name), 0);
        }
    }

    std::vector<std::string> seen;
    swig_register_resource_types(register_counting, &seen);
    EXPECT_EQ(seen, listed);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(swig_module.types[i]->client_data, &swig_resource_type_ids[i]);
        EXPECT_EQ(swig_type_resource_id(swig_module.types[i]), 101 + int(i));
    }

    // A second start-up changes nothing.
    swig_type_record *first = swig_module.types[0];
    swig_module_init(&hooks);
    EXPECT_EQ(constant.sets, 1);
    EXPECT_EQ(swig_module.next, &swig_module);
    EXPECT_EQ(swig_module.types[0], first);
    EXPECT_EQ(cast_names(first).size(), 1u);
}

TEST(TypeLookup, FindsOnlyNamesOfTheTable) {
    TestModule m({"_p_b", "_p_d", "_p_f", "_p_h", "_p_j"}, {{"_p_b"}, {"_p_d"}, {"_p_f"}, {"_p_h"}, {"_p_j"}});
    FakeConstant constant;
    m.link(constant);
    struct Case {
        const char *name;
        bool found;
    } cases[] = {
        {"_p_b", true}, {"_p_d", true}, {"_p_f", true}, {"_p_h", true}, {"_p_j", true},
        {"_p_a", false},  // before the first
        {"_p_k", false},  // after the last
        {"_p_e", false},  // between two
        {"_p_", false},   // a prefix of every name
        {"_p_bb", false}, // longer than a name
        {"", false},
    };
    for (const Case &c : cases) {
        swig_type_record *t = swig_type_lookup_mangled(&m.module, &m.module, c.name);
        EXPECT_EQ(t, c.found ? m.own(c.name) : nullptr) << c.name;
    }
    EXPECT_EQ(swig_type_lookup_mangled(nullptr, nullptr, "_p_b"), nullptr);
}

TEST(Registry, ASecondModuleJoinsAndSharesTypesOfTheSameName) {
    FakeConstant constant;
    TestModule a({"_p_a", "_p_b", "_p_c"}, {{"_p_a"}, {"_p_b"}, {"_p_c"}});
    a.link(constant);
    ASSERT_EQ(constant.value, &a.module);

    // b is shared; d is new and also accepts b; b of the second module also
    // lists d, which lengthens the first module's b.
    TestModule b({"_p_b", "_p_d"}, {{"_p_b", "_p_d"}, {"_p_d", "_p_b"}});
    b.link(constant);
    EXPECT_EQ(constant.sets, 1); // the head stays the first module
    EXPECT_EQ(constant.value, &a.module);
    EXPECT_EQ(a.module.next, &b.module);
    EXPECT_EQ(b.module.next, &a.module);

    EXPECT_EQ(b.module.types[0], a.own("_p_b")); // shared name: the first module's record
    EXPECT_EQ(b.module.types[1], b.own("_p_d")); // new name: its own record
    EXPECT_EQ(b.module.types[2], nullptr);

    // d's casts: its own entry, and b's redirected to the shared record.
    EXPECT_EQ(cast_names(b.own("_p_d")), (std::vector<std::string>{"_p_b", "_p_d"}));
    EXPECT_EQ(b.own("_p_d")->cast_list->type, a.own("_p_b"));
    // The shared b keeps one entry of its own name and gains d.
    EXPECT_EQ(cast_names(a.own("_p_b")), (std::vector<std::string>{"_p_d", "_p_b"}));

    // Lookups span both modules, from either.
    EXPECT_EQ(swig_type_lookup_mangled(&a.module, &a.module, "_p_d"), b.own("_p_d"));
    EXPECT_EQ(swig_type_lookup_mangled(&b.module, &b.module, "_p_a"), a.own("_p_a"));

    // Linking again changes nothing.
    b.link(constant);
    EXPECT_EQ(a.module.next, &b.module);
    EXPECT_EQ(b.module.next, &a.module);
    EXPECT_EQ(cast_names(a.own("_p_b")).size(), 2u);
}

TEST(Registry, CastLookupMovesTheMatchToTheFrontUnlessThreadSafe) {
    for (int thread_safe : {0, 1}) {
        FakeConstant constant;
        TestModule a({"_p_a", "_p_b"}, {{"_p_a"}, {"_p_b"}});
        a.link(constant, thread_safe);
        TestModule b({"_p_b", "_p_c"}, {{"_p_b", "_p_c"}, {"_p_c"}});
        b.link(constant, thread_safe);
        swig_type_record *shared = a.own("_p_b");
        ASSERT_EQ(cast_names(shared), (std::vector<std::string>{"_p_c", "_p_b"}));

        swig_cast_record *found = swig_cast_lookup("_p_b", shared);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->type, shared);
        std::vector<std::string> expected =
            thread_safe ? std::vector<std::string>{"_p_c", "_p_b"} : std::vector<std::string>{"_p_b", "_p_c"};
        EXPECT_EQ(cast_names(shared), expected);
        // The list stays well linked either way.
        for (swig_cast_record *c = shared->cast_list; c && c->next; c = c->next)
            EXPECT_EQ(c->next->prev, c);
        EXPECT_EQ(shared->cast_list->prev, nullptr);

        EXPECT_EQ(swig_cast_lookup("_p_a", shared), nullptr);
        EXPECT_EQ(swig_cast_lookup("_p_b", nullptr), nullptr);
    }
}

void *shift_by_one(void *p, int *) { return static_cast<char *>(p) + 1; }

TEST(Registry, CastApplyUsesTheConverterOnlyWhenThereIsOne) {
    char data[2];
    swig_cast_record plain{nullptr, nullptr, nullptr, nullptr};
    swig_cast_record converting{nullptr, shift_by_one, nullptr, nullptr};
    EXPECT_EQ(swig_cast_apply(nullptr, data), data);
    EXPECT_EQ(swig_cast_apply(&plain, data), data);
    EXPECT_EQ(swig_cast_apply(&converting, data), data + 1);
}

TEST(Registry, ClientDataSpreadsToCastTypesThatHaveNone) {
    FakeConstant constant;
    TestModule m({"_p_a", "_p_b", "_p_c"}, {{"_p_a", "_p_b", "_p_c"}, {"_p_b"}, {"_p_c"}});
    m.link(constant);
    int id_c = 7, id_a = 3;
    swig_type_client_data_set(m.own("_p_c"), &id_c);
    swig_type_client_data_set(m.own("_p_a"), &id_a);
    EXPECT_EQ(m.own("_p_a")->client_data, &id_a);
    EXPECT_EQ(m.own("_p_b")->client_data, &id_a); // had none: takes a's
    EXPECT_EQ(m.own("_p_c")->client_data, &id_c); // had its own: keeps it
    EXPECT_EQ(swig_type_resource_id(m.own("_p_b")), 3);
    EXPECT_EQ(swig_type_resource_id(nullptr), 0);

    // Clearing does not spread (and does not loop).
    swig_type_client_data_set(m.own("_p_a"), nullptr);
    EXPECT_EQ(m.own("_p_a")->client_data, nullptr);
    EXPECT_EQ(m.own("_p_b")->client_data, &id_a);
    EXPECT_EQ(swig_type_resource_id(m.own("_p_a")), 0);
}

} // namespace
