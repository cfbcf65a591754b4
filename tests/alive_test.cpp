// The table of live records that the PHP wrappers consult before they pass
// an address to the library.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tavrix/alive.h"

namespace {

struct Rec {
    int x;
};

TEST(Alive, LifecycleOfOneAddress)
{
    Rec r{1};
    int before = tvx_record_count();
    EXPECT_EQ(tvx_record_alive(&r), 0);
    EXPECT_EQ(tvx_record_born(&r, "domain"), 0);
    EXPECT_EQ(tvx_record_alive(&r), 1);
    EXPECT_EQ(tvx_record_count(), before + 1);
    // Born twice under the same type: still one entry, one death ends it.
    EXPECT_EQ(tvx_record_born(&r, "domain"), 0);
    EXPECT_EQ(tvx_record_count(), before + 1);
    tvx_record_dead(&r);
    EXPECT_EQ(tvx_record_alive(&r), 0);
    EXPECT_EQ(tvx_record_alive_as(&r, "domain"), 0);
    EXPECT_EQ(tvx_record_count(), before);
    // The allocator may hand the address out again: a new record is alive.
    EXPECT_EQ(tvx_record_born(&r, "account"), 0);
    EXPECT_EQ(tvx_record_alive_as(&r, "account"), 1);
    EXPECT_EQ(tvx_record_alive_as(&r, "domain"), 0);
    tvx_record_dead(&r);
}

TEST(Alive, TypeChecks)
{
    Rec owner{0}, typeless{0};
    char other_copy_of_name[] = "string_list_header"; // same text, other pointer
    tvx_record_born(&owner, "domain");
    tvx_record_born(&owner, "string_list_header"); // an entry embedded at offset 0
    tvx_record_born(&typeless, nullptr);

    struct Case {
        const void *p;
        const char *type;
        int alive_as;
    } cases[] = {
        {&owner, "domain", 1},
        {&owner, other_copy_of_name, 1},
        {&owner, "account", 0},
        {&owner, nullptr, 1}, // any type
        {&typeless, "anything", 1},
        {&typeless, nullptr, 1},
        {nullptr, "domain", 0},
        {nullptr, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tvx_record_alive_as(c.p, c.type), c.alive_as) << (c.type ? c.type : "(null)");

    // One death ends every type alive at the address.
    tvx_record_dead(&owner);
    EXPECT_EQ(tvx_record_alive_as(&owner, "domain"), 0);
    EXPECT_EQ(tvx_record_alive_as(&owner, "string_list_header"), 0);
    tvx_record_dead(&typeless);
}

TEST(Alive, NullAndUnknownAddressesAreHarmless)
{
    int before = tvx_record_count();
    EXPECT_EQ(tvx_record_born(nullptr, "domain"), 0);
    tvx_record_dead(nullptr);
    Rec never{0};
    tvx_record_dead(&never);
    EXPECT_EQ(tvx_record_alive(nullptr), 0);
    EXPECT_EQ(tvx_record_count(), before);
}

TEST(Alive, ConcurrentBirthsAndDeaths)
{
    constexpr int threads = 4, per_thread = 2000;
    std::vector<std::vector<Rec>> recs(threads, std::vector<Rec>(per_thread));
    int before = tvx_record_count();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (Rec &r : recs[t])
                tvx_record_born(&r, "queue_item");
            for (int i = 0; i < per_thread; i += 2)
                tvx_record_dead(&recs[t][i]);
        });
    for (auto &th : pool)
        th.join();
    EXPECT_EQ(tvx_record_count(), before + threads * per_thread / 2);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i) {
            ASSERT_EQ(tvx_record_alive_as(&recs[t][i], "queue_item"), i % 2) << t << "/" << i;
            tvx_record_dead(&recs[t][i]);
        }
    EXPECT_EQ(tvx_record_count(), before);
}

// Births and deaths in random order, growth and deletions inside probe runs
// included, against a plain set.
TEST(Alive, AgreesWithAReferenceSet)
{
    std::vector<Rec> recs(3000);
    std::set<const void *> live;
    std::mt19937 rng(12345);
    int before = tvx_record_count();
    for (int step = 0; step < 40000; ++step) {
        const Rec *r = &recs[rng() % recs.size()];
        if (rng() % 3) {
            ASSERT_EQ(tvx_record_born(r, "queue_item"), 0);
            live.insert(r);
        } else {
            tvx_record_dead(r);
            live.erase(r);
        }
        if (step % 5000 == 4999) {
            for (const Rec &x : recs)
                ASSERT_EQ(tvx_record_alive(&x), live.count(&x) ? 1 : 0) << step;
            ASSERT_EQ(tvx_record_count(), before + static_cast<int>(live.size()));
        }
    }
    for (const Rec &x : recs)
        tvx_record_dead(&x);
    EXPECT_EQ(tvx_record_count(), before);
}

// What the holders that skip the table (PHP resources, iterators) rely on:
// a birth leaves the count of deaths alone, a death that ends something
// moves it, and while it reads as it did before a look-up, that look-up's
// answer still holds -- through the table's growth, births at the same
// address under other types, and deaths at other addresses that cannot be
// told from this one without the table.
TEST(Alive, AnUnchangedDeathCountKeepsEveryAnswer)
{
    std::vector<Rec> recs(2000);
    const char *const types[] = {"queue_item", "domain", "string_list_header"};
    struct Seen {
        unsigned long long deaths, serial;
    };
    std::map<std::pair<const void *, const char *>, Seen> seen;
    std::set<const void *> live;
    std::mt19937 rng(2026);
    for (int step = 0; step < 60000; ++step) {
        const Rec *r = &recs[rng() % recs.size()];
        const char *type = types[rng() % 3];
        unsigned long long before = tvx_record_deaths();
        switch (rng() % 4) {
        case 0:
            ASSERT_EQ(tvx_record_born(r, type), 0);
            live.insert(r);
            ASSERT_EQ(tvx_record_deaths(), before) << "a birth moved the count";
            break;
        case 1:
            tvx_record_dead(r);
            ASSERT_EQ(tvx_record_deaths(), before + live.erase(r)) << step;
            break;
        default: {
            unsigned long long serial = tvx_record_serial_as(r, type);
            auto it = seen.find({r, type});
            if (it != seen.end() && it->second.deaths == before) {
                ASSERT_EQ(serial, it->second.serial) << "step " << step << ": an answer changed with the count unchanged";
            }
            if (serial)
                seen[{r, type}] = Seen{before, serial};
            else
                seen.erase({r, type});
        }
        }
    }
    for (const Rec &x : recs)
        tvx_record_dead(&x);
}

// Records born together as a group live under its type with one life
// number, beside the records born alone, and die together: the count of
// deaths moves once, and the same addresses born again (the allocator
// handing them to a new listing) are another life.
TEST(Alive, AGroupLivesAndDiesAtOnce)
{
    std::vector<Rec> recs(300), alone(1);
    std::vector<const void *> addresses;
    for (size_t i = recs.size(); i-- > 0;) // any order
        addresses.push_back(&recs[i]);
    const int before = tvx_record_count();
    tvx_record_group *chain = nullptr;
    ASSERT_EQ(tvx_records_born(addresses.data(), 0, "queue_item", &chain), 0);
    EXPECT_EQ(chain, nullptr);
    ASSERT_EQ(tvx_records_born(addresses.data(), 200, "queue_item", &chain), 0);
    ASSERT_EQ(tvx_records_born(addresses.data() + 200, 100, "queue_item", &chain), 0);
    ASSERT_EQ(tvx_record_born(&alone[0], "domain"), 0);
    EXPECT_EQ(tvx_record_count(), before + 301);

    const unsigned long long first = tvx_record_serial_as(&recs[299], "queue_item");
    EXPECT_NE(first, 0u);
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(i);
        // the first 200 addresses (recs 299 down to 100) are one group, the others another
        EXPECT_EQ(tvx_record_serial_as(&recs[i], "queue_item") == first, i >= 100);
        EXPECT_EQ(tvx_record_alive_as(&recs[i], "queue_item"), 1);
        EXPECT_EQ(tvx_record_alive_as(&recs[i], "quarantine_item"), 0);
        EXPECT_EQ(tvx_record_serial(&recs[i]), tvx_record_serial_as(&recs[i], nullptr));
    }
    const Rec *inside = &recs[0];
    EXPECT_EQ(tvx_record_alive(reinterpret_cast<const char *>(inside) + 1), 0); // not a record's address

    unsigned long long deaths = tvx_record_deaths();
    tvx_records_dead(&chain);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(tvx_record_deaths(), deaths + 1);
    EXPECT_EQ(tvx_record_count(), before + 1);
    for (const Rec &r : recs)
        EXPECT_EQ(tvx_record_alive(&r), 0);
    EXPECT_EQ(tvx_record_alive_as(&alone[0], "domain"), 1);

    ASSERT_EQ(tvx_records_born(addresses.data(), addresses.size(), "queue_item", &chain), 0);
    EXPECT_NE(tvx_record_serial_as(&recs[299], "queue_item"), first);
    EXPECT_NE(tvx_record_serial_as(&recs[299], "queue_item"), 0u);
    tvx_records_dead(&chain);
    tvx_records_dead(&chain); // an empty chain
    tvx_records_dead(nullptr);
    tvx_record_dead(&alone[0]);
    EXPECT_EQ(tvx_record_count(), before);
}

} // namespace
