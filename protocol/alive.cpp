// The table of live records (see tavrix/alive.h): an open-addressing hash
// table (linear probing, backward-shift deletion) of {address, type} under
// one lock.  A lookup is a multiply, a shift and, as a rule, one probe; the
// PHP wrappers and the iterators ask only when the count of deaths moved
// since their last check.  Beside it, the groups: each an array of the
// addresses of records born together, searched when the table has no entry
// for an address within the group's range; a walk that asks for its records
// in the order they were born finds each one next to the one it asked for
// before, any other question sorts the array once.
#define TVX_MODULE "alive"
#include "tavrix/alive.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

struct Slot {
    const void *key;  // NULL: empty
    const char *type; // NULL: any type
    unsigned long long serial; // this life of the address
};

struct Table {
    std::mutex lock;
    Slot *slots = nullptr;
    size_t mask = 0; // capacity - 1 (a power of two), 0 before the first birth
    size_t used = 0;
    unsigned shift = 64;
    unsigned long long births = 0;

    size_t home(const void *p) const
    {
        uint64_t x = reinterpret_cast<uintptr_t>(p);
        return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) >> shift);
    }

    bool grow()
    {
        size_t capacity = mask ? (mask + 1) * 2 : 64;
        Slot *fresh = static_cast<Slot *>(calloc(capacity, sizeof(Slot)));
        if (!fresh)
            return false;
        Slot *old = slots;
        size_t old_capacity = mask ? mask + 1 : 0;
        slots = fresh;
        mask = capacity - 1;
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift;
        for (size_t i = 0; i < old_capacity; ++i)
            if (old[i].key)
                place(old[i]);
        free(old);
        return true;
    }

    void place(const Slot &s)
    {
        size_t i = home(s.key);
        while (slots[i].key)
            i = (i + 1) & mask;
        slots[i] = s;
    }

    // Empties slot i and shifts back the entries of its probe run.
    void erase_at(size_t i)
    {
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (!slots[j].key)
                break;
            size_t k = home(slots[j].key);
            // The entry at j may move to i unless its home lies cyclically in (i, j].
            bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = Slot{nullptr, nullptr, 0};
        --used;
    }
};

// Never destroyed: records may die during static destruction.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

bool same_type(const char *a, const char *b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

} // namespace

struct tvx_record_group {
    const void **records; // in the order born, sorted at the first search that needs it
    size_t count;
    bool sorted;
    const void *lowest, *highest;
    const char *type;
    unsigned long long serial; // the life of every record of the group
    size_t last;               // where the last search found its address
    tvx_record_group *next;    // the owner's chain
    tvx_record_group *older;   // every group alive, newest first
    tvx_record_group *newer;
};

namespace {

// Every group alive (under the table's lock).
tvx_record_group *g_groups = nullptr;

// Whether the group holds `record`.  A walk that asks for the records in
// the order they were born (again and again) finds each one next to the
// one before; any other question sorts the group once and searches it.
bool group_holds(tvx_record_group *g, const void *record)
{
    if (record < g->lowest || record > g->highest)
        return false;
    for (size_t at : {g->last + 1, size_t{0}}) {
        if (at < g->count && g->records[at] == record) {
            g->last = at;
            return true;
        }
    }
    if (!g->sorted) {
        std::sort(g->records, g->records + g->count);
        g->sorted = true;
    }
    const void **found = std::lower_bound(g->records, g->records + g->count, record);
    if (found == g->records + g->count || *found != record)
        return false;
    g->last = static_cast<size_t>(found - g->records);
    return true;
}

// The life of `record` in a group, under `type` (NULL: any), or 0.
unsigned long long group_serial(const void *record, const char *type)
{
    for (tvx_record_group *g = g_groups; g; g = g->older)
        if (group_holds(g, record))
            return !type || !g->type || same_type(g->type, type) ? g->serial : 0;
    return 0;
}

} // namespace

unsigned long long tvx_record_deaths_count __attribute__((aligned(8))) = 0;

int tvx_record_born(const void *record, const char *type)
{
    if (!record)
        return 0;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.mask) {
        for (size_t i = t.home(record); t.slots[i].key; i = (i + 1) & t.mask)
            if (t.slots[i].key == record && same_type(t.slots[i].type, type))
                return 0;
    }
    if ((t.used + 1) * 2 > t.mask + 1 && !t.grow())
        return -1;
    t.place(Slot{record, type, ++t.births});
    ++t.used;
    return 0;
}

void tvx_record_dead(const void *record)
{
    if (!record)
        return;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.mask)
        return;
    size_t i = t.home(record);
    bool found = false;
    while (t.slots[i].key) {
        if (t.slots[i].key == record) {
            t.erase_at(i); // slot i now holds the next entry of the run, if any
            found = true;
        } else {
            i = (i + 1) & t.mask;
        }
    }
    if (found)
        __atomic_add_fetch(&tvx_record_deaths_count, 1, __ATOMIC_RELEASE);
}

void tvx_record_recheck(void)
{
    __atomic_add_fetch(&tvx_record_deaths_count, 1, __ATOMIC_RELEASE);
}

unsigned long long tvx_record_serial(const void *record)
{
    if (!record)
        return 0;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    unsigned long long oldest = 0;
    for (size_t i = t.mask ? t.home(record) : 0; t.mask && t.slots[i].key; i = (i + 1) & t.mask)
        if (t.slots[i].key == record && (!oldest || t.slots[i].serial < oldest))
            oldest = t.slots[i].serial;
    return oldest ? oldest : group_serial(record, nullptr);
}

unsigned long long tvx_record_serial_as(const void *record, const char *type)
{
    if (!record)
        return 0;
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The oldest life that matches, as tvx_record_serial: a birth (or the
    // table's growth, which may reorder a probe run) never changes it.
    unsigned long long oldest = 0;
    for (size_t i = t.mask ? t.home(record) : 0; t.mask && t.slots[i].key; i = (i + 1) & t.mask)
        if (t.slots[i].key == record && (!type || !t.slots[i].type || same_type(t.slots[i].type, type)) &&
            (!oldest || t.slots[i].serial < oldest))
            oldest = t.slots[i].serial;
    return oldest ? oldest : group_serial(record, type);
}

int tvx_record_alive(const void *record)
{
    return tvx_record_alive_as(record, nullptr);
}

int tvx_record_alive_as(const void *record, const char *type)
{
    return tvx_record_serial_as(record, type) ? 1 : 0;
}

int tvx_record_count(void)
{
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    int n = 0;
    for (size_t i = 0; t.mask && i <= t.mask; ++i) {
        const void *key = t.slots[i].key;
        if (!key)
            continue;
        // Count an address once: at its first slot in its probe run.
        size_t j = t.home(key);
        while (t.slots[j].key != key)
            j = (j + 1) & t.mask;
        if (j == i)
            ++n;
    }
    for (const tvx_record_group *g = g_groups; g; g = g->older)
        n += static_cast<int>(g->count);
    return n;
}

int tvx_records_born(const void *const *records, size_t count, const char *type, tvx_record_group **chain)
{
    if (!count || !records || !chain)
        return 0;
    auto *g = static_cast<tvx_record_group *>(calloc(1, sizeof(tvx_record_group)));
    auto *sorted = static_cast<const void **>(malloc(count * sizeof(const void *)));
    if (!g || !sorted) {
        free(g);
        free(sorted);
        return -1;
    }
    memcpy(sorted, records, count * sizeof(const void *));
    g->records = sorted;
    g->count = count;
    g->lowest = g->highest = sorted[0];
    for (size_t i = 1; i < count; ++i) {
        g->lowest = std::min(g->lowest, sorted[i]);
        g->highest = std::max(g->highest, sorted[i]);
    }
    g->type = type;
    g->last = static_cast<size_t>(-1); // the first search looks at entry 0 first
    Table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    g->serial = ++t.births;
    g->older = g_groups;
    if (g_groups)
        g_groups->newer = g;
    g_groups = g;
    g->next = *chain;
    *chain = g;
    return 0;
}

void tvx_records_dead(tvx_record_group **chain)
{
    if (!chain || !*chain)
        return;
    tvx_record_group *g = *chain;
    *chain = nullptr;
    {
        Table &t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        for (tvx_record_group *h = g; h; h = h->next) {
            (h->newer ? h->newer->older : g_groups) = h->older;
            if (h->older)
                h->older->newer = h->newer;
        }
        __atomic_add_fetch(&tvx_record_deaths_count, 1, __ATOMIC_RELEASE);
    }
    while (g) {
        tvx_record_group *next = g->next;
        free(g->records);
        free(g);
        g = next;
    }
}
