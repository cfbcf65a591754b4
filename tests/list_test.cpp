// Lists, string lists, the iterator families and the pending command queue.
#define TVX_MODULE "probe"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "protocol/list_impl.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/list.h"
#include "tavrix/string_list.h"

namespace {

// Flattens the error log into "file: message" strings in recorded order, so that a test can
// compare the whole log at once and notice an extra entry as well as an absent one. A null file or
// message shows as "?".
std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const error_entry *e = errors_first(); e; e = e->next)
        out.push_back(std::string(e->file ? e->file : "?") + ": " + (e->message ? e->message : "?"));
    return out;
}
using Entries = std::vector<std::string>;

// Heap items that count their destruction.
struct Item {
    std::string name;
    // Not owned: the vector must outlive the item. item() points it at g_freed.
    std::vector<std::string> *freed;
};
// Names in the order of destruction, shared by the fixtures below. ListTest and PendingTest empty
// it in SetUp, because tests compare the whole vector.
std::vector<std::string> g_freed;

// The item is on the heap because item_destroy deletes it. Whoever takes it over, a list, a queue
// record or the test itself, must free it exactly once.
Item *item(const char *name) { return new Item{name, &g_freed}; }
// Has the shape of a header's destroy callback. The name is logged before the delete, since it
// dies with the item.
int item_destroy(void *p) {
    auto *i = static_cast<Item *>(p);
    i->freed->push_back(i->name);
    delete i;
    return 0;
}

// The values of the list in ring order, checked both ways round.
std::vector<std::string> names(const list_header &h) {
    // Walks the ring once along next and once along prev. The backward walk starts at the last
    // node, first->prev, and inserts at the front, so for a whole ring a, b, c both vectors read
    // a, b, c. The limit of 100 makes a broken ring fail the comparison instead of looping
    // forever.
    std::vector<std::string> forward, backward;
    if (h.first) {
        const list *n = h.first;
        do {
            forward.push_back(static_cast<Item *>(n->value)->name);
            EXPECT_EQ(n->next->prev, n);
            n = n->next;
        } while (n != h.first && forward.size() < 100);
        n = h.first->prev;
        do {
            backward.insert(backward.begin(), static_cast<Item *>(n->value)->name);
            n = n->prev;
        } while (n != h.first->prev && backward.size() < 100);
    }
    EXPECT_EQ(forward, backward);
    return forward;
}

// Gives each test a fresh header whose destroy callback logs into g_freed. IteratorTest builds on
// it and adds a second list, that of an owner.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors_clear();
        g_freed.clear();
        h_ = list_header_init(item_destroy);
    }
    void TearDown() override {
        // Frees the nodes and items a test left linked, so an item a test deletes by hand must be
        // out of h_ before this runs. The errors are cleared last, which also drops anything
        // recorded by the destruction.
        list_header_destroy(&h_);
        errors_clear();
    }
    // The list owns the item. The returned pointer serves to identify it later, and is the
    // caller's to delete only once it has been removed by value.
    Item *add(const char *name) {
        Item *i = item(name);
        EXPECT_EQ(list_append(&h_, i), 0);
        return i;
    }
    list_header h_;
};

TEST_F(ListTest, HeaderStartsNotLoaded) {
    EXPECT_EQ(h_.first, nullptr);
    // A count of -1 means not loaded, which is different from 0, a list known to be empty. The
    // lists below go back to -1 when destroyed and to 0 when their last entry is removed.
    EXPECT_EQ(h_.count, -1);
    EXPECT_EQ(h_.destroy, item_destroy);
}

// The first append must not simply increment the count: -1 plus 1 would give 0 for a list of one.
// It goes from -1 straight to 1, and two more appends make 3.
TEST_F(ListTest, AppendingToANotLoadedListGivesCountOne) {
    add("a");
    EXPECT_EQ(h_.count, 1);
    add("b");
    add("c");
    EXPECT_EQ(h_.count, 3);
    EXPECT_EQ(names(h_), (std::vector<std::string>{"a", "b", "c"}));

    list_header other = list_header_init(nullptr);
    list *node = list_create(nullptr); // a NULL value is allowed
    ASSERT_NE(node, nullptr);
    // Links a node the caller made instead of creating one. A ring of one is closed on itself, so
    // its next is the node itself and not null.
    EXPECT_EQ(list_append_existing(&other, node), 0);
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(other.first, node);
    EXPECT_EQ(node->next, node);
    list_header_destroy(&other);
}

// Takes out the first, an inner and the last node of a, b, c, d. Removing "a" must move the
// header's first to "b", and removing "d" must repair the backward link of the first node; names()
// checks both directions.
TEST_F(ListTest, RemovingKeepsTheRingWhole) {
    struct Case {
        const char *remove;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a", {"b", "c", "d"}}, {"b", {"a", "c", "d"}}, {"d", {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.remove);
        // Starts each case from an unloaded header. This also logs the three items left by the
        // case before, which is why the check at the end of the loop looks at the last freed name
        // and not at the whole of g_freed.
        list_header_destroy(&h_);
        Item *victim = nullptr;
        for (const char *n : {"a", "b", "c", "d"}) {
            Item *i = add(n);
            if (!strcmp(n, c.remove))
                victim = i;
        }
        // list_remove: the node is kept, its links cleared.
        list *node = h_.first;
        while (node->value != victim)
            node = node->next;
        EXPECT_EQ(list_remove(&h_, node), 0);
        // Null links mark a node that is in no list; the second removal below is refused on that
        // ground. String list nodes differ: after removal their links point to themselves.
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->prev, nullptr);
        EXPECT_EQ(h_.count, 3);
        EXPECT_EQ(names(h_), c.left);
        // A node that is no longer linked cannot be removed again.
        EXPECT_EQ(list_remove(&h_, node), -1);
        EXPECT_EQ(entries(), Entries{"list: Invalid argument: list"});
        errors_clear();
        // The removed node belongs to the caller. This frees the node and hands its value to the
        // given callback, so the victim's name is now the last one logged.
        EXPECT_EQ(list_destroy(node, item_destroy), 0);
        EXPECT_EQ(g_freed.back(), c.remove);
    }
}

TEST_F(ListTest, RemoveValue) {
    Item *only = add("only");
    // Lives on the stack, so it must not end up in a list whose callback deletes its values.
    Item stranger{"stranger", &g_freed};
    EXPECT_EQ(list_remove_value(&h_, &stranger), -1); // held by no node: no entry
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(list_remove_value(&h_, only), 0);
    // Removing the last entry leaves 0 and not -1: the list is still loaded, just empty.
    EXPECT_EQ(h_.count, 0);
    EXPECT_EQ(h_.first, nullptr);
    EXPECT_TRUE(g_freed.empty()); // the value is not destroyed
    EXPECT_EQ(list_remove_value(&h_, only), -1);

    // The first node holding this very pointer goes; equal values do not count.
    Item *a = add("a");
    Item *b = add("b");
    // The same pointer is now in the list twice: a, b, a. Removing it by value takes the front one
    // and leaves b, a. Both occurrences must be gone before the deletes below, or TearDown would
    // free the item a second time.
    EXPECT_EQ(list_append(&h_, a), 0);
    EXPECT_EQ(list_remove_value(&h_, a), 0);
    EXPECT_EQ(names(h_), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(list_remove_value(&h_, a), 0);
    EXPECT_EQ(list_remove_value(&h_, b), 0);
    EXPECT_EQ(h_.count, 0);
    delete only;
    delete a;
    delete b;
    EXPECT_TRUE(entries().empty());
}

TEST_F(ListTest, HeaderDestroyFreesEveryValueInOrderAndResets) {
    add("a");
    add("b");
    add("c");
    EXPECT_EQ(list_header_destroy(&h_), 0);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"a", "b", "c"}));
    // Destroying the header returns it to the not loaded state but keeps its callback, so the
    // append of "d" counts from 1 again.
    EXPECT_EQ(h_.count, -1);
    EXPECT_EQ(h_.first, nullptr);
    EXPECT_EQ(h_.destroy, item_destroy); // ready for reuse
    add("d");
    EXPECT_EQ(h_.count, 1);
    // Unlinks the node, then frees it and its value through the header's own callback. The count
    // ends at 0 here, where destroying the header gave -1.
    EXPECT_EQ(list_remove_destroy(&h_, h_.first), 0);
    EXPECT_EQ(g_freed.back(), "d");
    EXPECT_EQ(h_.count, 0);
}

// Each refused call returns -1 and records one entry for each argument it rejects, in parameter
// order. list_append with two nulls complains about the header alone, because a null value is
// allowed there; list_append_not_null is the variant that rejects it.
TEST_F(ListTest, MissingArguments) {
    struct Case {
        const char *name;
        std::function<int()> call;
        Entries recorded;
    };
    // A node that was never linked. list_remove rejects it as "list" just as it rejects a null
    // one, so with a null header as well it records two entries.
    list *unlinked = list_create(nullptr);
    const Case cases[] = {
        {"header_destroy", [] { return list_header_destroy(nullptr); }, {"list: Invalid argument: header"}},
        {"destroy", [] { return list_destroy(nullptr, nullptr); }, {"list: Invalid argument: list"}},
        {"append", [] { return list_append(nullptr, nullptr); }, {"list: Invalid argument: header"}},
        {"append_not_null", [this] { return list_append_not_null(&h_, nullptr); }, {"list: Invalid argument: value"}},
        {"append_existing", [] { return list_append_existing(nullptr, nullptr); },
         {"list: Invalid argument: header", "list: Invalid argument: list"}},
        {"remove", [unlinked] { return list_remove(nullptr, unlinked); },
         {"list: Invalid argument: header", "list: Invalid argument: list"}},
        {"remove unlinked", [this, unlinked] { return list_remove(&h_, unlinked); }, {"list: Invalid argument: list"}},
        {"remove_value", [] { return list_remove_value(nullptr, nullptr); },
         {"list: Invalid argument: header", "list: Invalid argument: data"}},
        {"remove_destroy", [this] { return list_remove_destroy(&h_, nullptr); }, {"list: Invalid argument: list"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        errors_clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(entries(), c.recorded);
    }
    // The refused calls left the header untouched, still not loaded.
    EXPECT_EQ(h_.count, -1);
    list_destroy(unlinked, nullptr);
}

// ---------------------------------------------------------------- iterators

struct probe_owner {
    list_header children;
    // Read by the condition of the probe_lazy iterator: 0 makes its begin fail.
    int loaded;
};

} // namespace

typedef struct probe_child_iterator probe_child_iterator;
typedef struct probe_lazy_iterator probe_lazy_iterator;
// Generates the probe_child_iterator functions: the name prefix, the owner's type, the name
// reported for a null owner, the value type, and an expression that finds the list from a variable
// called owner. Their errors carry the module name "probe" defined at the top.
TVX_LIST_ITERATOR(probe_child, probe_owner, "probe_owner", Item, &owner->children);
// The conditional variant takes two more arguments: a condition on the owner, and the text
// recorded when begin is called while that condition is false.
TVX_LIST_ITERATOR_IF(probe_lazy, probe_owner, "probe_owner", Item, &owner->children, owner->loaded,
                     "must use probe load function");

namespace {

class IteratorTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        owner_.children = list_header_init(item_destroy);
        owner_.loaded = 1;
    }
    void TearDown() override {
        // The owner's list goes before the base TearDown, which clears the error log afterwards.
        list_header_destroy(&owner_.children);
        ListTest::TearDown();
    }
    Item *add_child(const char *name) {
        Item *i = item(name);
        list_append(&owner_.children, i);
        return i;
    }
    // Collects names from where the iterator stands, not from the start of the list, and moves the
    // iterator along. The limit of 10 turns a walk that circles the ring into a failed check
    // instead of a hang.
    std::vector<std::string> walk(probe_child_iterator *it) {
        std::vector<std::string> seen;
        while (probe_child_iterator_has_value(it) && seen.size() < 10) {
            seen.push_back(probe_child_iterator_value(it)->name);
            if (probe_child_iterator_next(it) != 0)
                break;
        }
        return seen;
    }
    probe_owner owner_{};
};

TEST_F(IteratorTest, WalksEachEntryOnce) {
    add_child("a");
    add_child("b");
    add_child("c");
    probe_child_iterator *it = probe_child_iterator_begin(&owner_);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(probe_child_iterator_has_value(it), 1);
    EXPECT_EQ(probe_child_iterator_value(it)->name, "a");
    EXPECT_EQ(probe_child_iterator_next(it), 0);
    EXPECT_EQ(probe_child_iterator_value(it)->name, "b");
    EXPECT_EQ(probe_child_iterator_next(it), 0);
    EXPECT_EQ(probe_child_iterator_value(it)->name, "c");
    // Stepping off the last entry returns -1 but records nothing, so a plain loop over a list
    // leaves the error log empty. Only asking an ended iterator for its value, or to step again,
    // counts as a wrong argument.
    EXPECT_EQ(probe_child_iterator_next(it), -1); // past the last
    EXPECT_EQ(probe_child_iterator_has_value(it), 0);
    EXPECT_TRUE(entries().empty());
    // An iterator that stands on nothing.
    EXPECT_EQ(probe_child_iterator_value(it), nullptr);
    EXPECT_EQ(probe_child_iterator_next(it), -1);
    EXPECT_EQ(entries(), (Entries{"probe: Invalid argument: iterator", "probe: Invalid argument: iterator"}));
    EXPECT_EQ(probe_child_iterator_destroy(it), 0);
}

TEST_F(IteratorTest, EmptyAndMissing) {
    probe_child_iterator *it = probe_child_iterator_begin(&owner_);
    // An empty list still yields an iterator, here even with the count at -1, so a null from begin
    // means a refused owner and not an empty list. The iterator must be destroyed in either case.
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(probe_child_iterator_has_value(it), 0);
    EXPECT_EQ(tvx_record_alive_as(it, "probe_child_iterator"), 1);
    EXPECT_EQ(probe_child_iterator_destroy(it), 0);
    EXPECT_EQ(tvx_record_alive(it), 0);
    EXPECT_TRUE(entries().empty());

    EXPECT_EQ(probe_child_iterator_begin(nullptr), nullptr);
    EXPECT_EQ(probe_child_iterator_has_value(nullptr), 0);
    EXPECT_EQ(probe_child_iterator_value(nullptr), nullptr);
    EXPECT_EQ(probe_child_iterator_next(nullptr), -1);
    EXPECT_EQ(probe_child_iterator_destroy(nullptr), -1);
    // Five calls but four entries: has_value answers 0 for a null iterator without recording
    // anything.
    EXPECT_EQ(entries(), (Entries{"probe: Invalid argument: probe_owner", "probe: Invalid argument: iterator",
                                  "probe: Invalid argument: iterator", "probe: Invalid argument: iterator"}));

    errors_clear();
    owner_.loaded = 0;
    EXPECT_EQ(probe_lazy_iterator_begin(&owner_), nullptr);
    EXPECT_EQ(entries(), Entries{"probe: Invalid argument: must use probe load function"});
    owner_.loaded = 1;
    add_child("x");
    probe_lazy_iterator *lazy = probe_lazy_iterator_begin(&owner_);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(probe_lazy_iterator_value(lazy)->name, "x");
    probe_lazy_iterator_destroy(lazy);
}

// A list changed during the walk is followed along its links.
TEST_F(IteratorTest, FollowsChangesAlongTheLinks) {
    add_child("a");
    add_child("b");
    add_child("c");
    // The entry it stands on is removed: the next _next ends the walk.
    {
        probe_child_iterator *it = probe_child_iterator_begin(&owner_);
        probe_child_iterator_next(it); // on "b"
        // The test reads the iterator's current node directly, because it needs the list node
        // itself and the iterator functions return only its value.
        list *node = it->current;
        ASSERT_EQ(list_remove(&owner_.children, node), 0);
        EXPECT_EQ(probe_child_iterator_next(it), -1);
        EXPECT_EQ(probe_child_iterator_has_value(it), 0);
        list_append_existing(&owner_.children, node); // a c b
        probe_child_iterator_destroy(it);
    }
    // An entry appended during the walk is reached.
    {
        probe_child_iterator *it = probe_child_iterator_begin(&owner_);
        probe_child_iterator_next(it);
        add_child("d");
        // The list is now a, c, b, d, with "d" added while the iterator stood on "c". This step
        // reaches "b", so the rest of the walk is b, d.
        probe_child_iterator_next(it);
        EXPECT_EQ(walk(it), (std::vector<std::string>{"b", "d"}));
        probe_child_iterator_destroy(it);
    }
    // The first entry seen at begin leaves the list: the walk ends rather
    // than circling the rest forever.
    {
        probe_child_iterator *it = probe_child_iterator_begin(&owner_);
        list *first = owner_.children.first;
        probe_child_iterator_next(it); // on "c"
        // The ring has no end of its own, so a walk has to recognise the entry it began with. With
        // "a" gone from a, c, b, d that entry can no longer come round; the iterator stands on "c"
        // and may yield at most c, b, d.
        ASSERT_EQ(list_remove(&owner_.children, first), 0);
        EXPECT_LE(walk(it).size(), 3u);
        // Puts the removed node back so that TearDown frees it together with its item.
        list_append_existing(&owner_.children, first);
        probe_child_iterator_destroy(it);
    }
    EXPECT_TRUE(entries().empty());
}

// The queue holds command records and not items, and its callback takes a single argument. This
// adapter passes on item_destroy, which the record uses if it owns its item.
int probe_queue_destroy(void *p) { return pending_command_free(static_cast<pending_command *>(p), item_destroy); }

// The owners' own removals free the node a script's iterator may stand on
// (a loop that removes the entry it is looking at): the iterator must see
// its end, not freed memory.
TEST_F(IteratorTest, OwnersRemovalsUnderTheIteratorEndTheWalk) {
    struct Case {
        const char *name;
        // Also the number of steps taken from begin before the removal.
        int stand_on; // 0 a, 1 b, 2 c
        // Receives the owner, a command queue and the item under the iterator. Removal by value
        // leaves the item to the callback, which therefore deletes it; a pending removal passes it
        // to the queue instead.
        std::function<void(probe_owner &, list_header &, Item *)> remove;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"remove_value, current", 1,
         [](probe_owner &o, list_header &, Item *i) {
             EXPECT_EQ(list_remove_value(&o.children, i), 0);
             delete i;
         },
         {"a", "c"}},
        {"remove_value, first seen", 1,
         [](probe_owner &o, list_header &, Item *) {
             // The iterator stands on "b" while the entry it began with is removed. The walk ends
             // at the next step although "c" is still in the list.
             Item *a = static_cast<Item *>(o.children.first->value);
             EXPECT_EQ(list_remove_value(&o.children, a), 0);
             delete a;
         },
         {"b", "c"}},
        {"pending remove, current", 1,
         [](probe_owner &o, list_header &q, Item *i) { EXPECT_EQ(pending_command_remove(&o.children, &q, i, 2), 0); },
         {"a", "c"}},
        {"remove_destroy, current", 0,
         [](probe_owner &o, list_header &, Item *) {
             EXPECT_EQ(list_remove_destroy(&o.children, o.children.first), 0);
         },
         {"b", "c"}},
        {"whole list destroyed", 1, [](probe_owner &o, list_header &, Item *) { list_header_destroy(&o.children); },
         {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        list_header_destroy(&owner_.children);
        // A new queue for each case. In the pending removal case it owns "b" until it is destroyed
        // at the end of the loop body.
        list_header queue = list_header_init(probe_queue_destroy);
        add_child("a");
        add_child("b");
        add_child("c");
        probe_child_iterator *it = probe_child_iterator_begin(&owner_);
        ASSERT_NE(it, nullptr);
        for (int i = 0; i < k.stand_on; ++i)
            ASSERT_EQ(probe_child_iterator_next(it), 0);
        // The value is fetched before the callback runs, while the iterator still stands on a live
        // entry. From the next line on the iterator must report its end.
        k.remove(owner_, queue, probe_child_iterator_value(it));
        EXPECT_EQ(probe_child_iterator_next(it), -1);
        EXPECT_EQ(probe_child_iterator_has_value(it), 0);
        EXPECT_EQ(probe_child_iterator_value(it), nullptr);
        EXPECT_EQ(names(owner_.children), k.left);
        EXPECT_EQ(probe_child_iterator_destroy(it), 0);
        list_header_destroy(&queue);
    }
}

TEST_F(IteratorTest, IteratorOutlivingItsOwnerEndsWithoutTouchingIt) {
    // The owner is a record on the heap that announces its life; the walk
    // must end once it is freed, even when a new record is born at the same
    // address (the iterator must not read the old list through it).
    for (bool reborn : {false, true}) {
        SCOPED_TRACE(reborn ? "new record at the same address" : "owner freed");
        auto *owner = static_cast<probe_owner *>(calloc(1, sizeof(probe_owner)));
        owner->children = list_header_init(item_destroy);
        owner->loaded = 1;
        // Announces the address as a live record of this type. The iterator started below is tied
        // to this life of the owner and not merely to its address.
        tvx_record_born(owner, "probe_owner");
        list_append(&owner->children, item("a"));
        list_append(&owner->children, item("b"));
        probe_child_iterator *it = probe_child_iterator_begin(owner);
        ASSERT_EQ(probe_child_iterator_has_value(it), 1);

        // The owner is announced dead before its list is freed, so the iterator can learn that the
        // list is gone without reading it.
        tvx_record_dead(owner);
        list_header_destroy(&owner->children);
        if (reborn) {
            // The memory is kept and announced again, which makes the address certain to be the
            // same; a free followed by a new allocation could not promise that. The new list is
            // empty, and address and type name alone would not tell the two lives apart.
            owner->children = list_header_init(item_destroy);
            tvx_record_born(owner, "probe_owner");
        } else {
            free(owner);
            owner = nullptr;
        }
        errors_clear();
        EXPECT_EQ(probe_child_iterator_has_value(it), 0);
        EXPECT_EQ(probe_child_iterator_value(it), nullptr);
        EXPECT_EQ(probe_child_iterator_next(it), -1);
        // The iterator is a record of its own, so destroying it succeeds after its owner has gone.
        EXPECT_EQ(probe_child_iterator_destroy(it), 0);
        if (owner) {
            tvx_record_dead(owner);
            list_header_destroy(&owner->children);
            free(owner);
        }
    }
}

// ---------------------------------------------------------------- string lists

struct HookLog {
    // Filled before the veto is applied, so refused changes are listed too.
    std::vector<std::string> calls;
    int veto_add = 0;
    int veto_remove = 0;
};

// The hook receives the user pointer and the name that were given to string_list_header_init,
// together with the node in question. A result other than 0 stops the change.
int on_add(void *user, const char *name, string_list *node) {
    auto *log = static_cast<HookLog *>(user);
    log->calls.push_back(std::string("add ") + name + " " + string_list_get_value(node));
    return log->veto_add ? -1 : 0;
}
int on_remove(void *user, const char *name, string_list *node) {
    auto *log = static_cast<HookLog *>(user);
    log->calls.push_back(std::string("remove ") + name + " " + string_list_get_value(node));
    return log->veto_remove ? -1 : 0;
}

// A string list has no separate iterator: the node itself is the position, and next goes round the
// ring endlessly. The loop therefore stops on coming back to the first node. An empty list gives a
// null first node, for which has_value is 0, and the result is empty.
std::vector<std::string> texts(string_list_header *h) {
    std::vector<std::string> out;
    string_list *first = string_list_iterator_begin(h);
    string_list *n = first;
    while (string_list_has_value(n) && out.size() < 100) {
        out.push_back(string_list_get_value(n));
        n = string_list_get_next(n);
        // Compares two positions: 1 when both are the same node, and also when both are null.
        if (string_list_easy_call(n, first))
            break;
    }
    return out;
}

class StringListTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors_clear();
        h_ = string_list_header_init(&log_, "aliases", on_add, on_remove);
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override {
        // Frees the header itself as well as its nodes, because string_list_header_init allocates
        // it. string_list_header_destroy only empties it.
        string_list_header_free(h_);
        errors_clear();
    }
    HookLog log_;
    string_list_header *h_ = nullptr;
};

TEST_F(StringListTest, HooksSeeEveryChangeAndMayVetoIt) {
    EXPECT_EQ(h_->count, -1);
    EXPECT_EQ(string_list_append(h_, "a@x"), 0);
    EXPECT_EQ(h_->count, 1);
    EXPECT_EQ(string_list_append(h_, "b@x"), 0);
    log_.veto_add = 1;
    // A vetoed append fails as a whole: the count stays at 2 and "c@x" is not linked.
    EXPECT_EQ(string_list_append(h_, "c@x"), -1);
    EXPECT_EQ(h_->count, 2);
    EXPECT_EQ(texts(h_), (std::vector<std::string>{"a@x", "b@x"}));
    log_.veto_add = 0;

    string_list *first = string_list_iterator_begin(h_);
    log_.veto_remove = 1;
    EXPECT_EQ(string_list_remove(h_, first), -1);
    EXPECT_EQ(h_->count, 2);
    log_.veto_remove = 0;
    EXPECT_EQ(string_list_remove(h_, first), 0);
    EXPECT_EQ(h_->count, 1);
    EXPECT_EQ(string_list_get_next(first), first); // links point to itself
    EXPECT_EQ(string_list_get_prev(first), first);
    EXPECT_EQ(texts(h_), std::vector<std::string>{"b@x"});
    // The removed node is the caller's: it may go back or be destroyed.
    EXPECT_EQ(string_list_append_existing(h_, first), 0);
    EXPECT_EQ(texts(h_), (std::vector<std::string>{"b@x", "a@x"}));
    EXPECT_EQ(string_list_remove_destroy(h_, string_list_iterator_begin(h_)), 0);
    EXPECT_EQ(string_list_remove_destroy(h_, string_list_iterator_begin(h_)), 0);
    EXPECT_EQ(h_->count, 0);
    EXPECT_EQ(string_list_iterator_begin(h_), nullptr);

    // "remove aliases a@x" stands twice in a row because the vetoed attempt was logged before the
    // accepted one. The second "add aliases a@x" comes from putting the removed node back, which
    // passes through the hook like a new text.
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"add aliases a@x", "add aliases b@x", "add aliases c@x",
                                                    "remove aliases a@x", "remove aliases a@x",
                                                    "add aliases a@x", "remove aliases b@x",
                                                    "remove aliases a@x"}));
    EXPECT_TRUE(entries().empty()); // a veto records nothing
}

TEST_F(StringListTest, WalkingTheRing) {
    for (const char *t : {"one", "two", "three"})
        string_list_append(h_, t);
    string_list *first = string_list_iterator_begin(h_);
    string_list *last = string_list_get_prev(first);
    EXPECT_STREQ(string_list_get_value(last), "three");
    EXPECT_EQ(string_list_get_next(last), first); // the ring never ends by itself
    EXPECT_EQ(texts(h_), (std::vector<std::string>{"one", "two", "three"}));

    // The functions that only read accept null and answer null or 0 without recording an error,
    // unlike those that change a list.
    EXPECT_EQ(string_list_iterator_begin(nullptr), nullptr);
    EXPECT_EQ(string_list_get_next(nullptr), nullptr);
    EXPECT_EQ(string_list_get_prev(nullptr), nullptr);
    EXPECT_EQ(string_list_has_value(nullptr), 0);
    EXPECT_EQ(string_list_get_value(nullptr), nullptr);
    EXPECT_EQ(string_list_easy_call(first, first), 1);
    EXPECT_EQ(string_list_easy_call(first, last), 0);
    EXPECT_EQ(string_list_easy_call(nullptr, nullptr), 1);
    EXPECT_TRUE(entries().empty());
}

TEST_F(StringListTest, AppendFormatFitsIn256Bytes) {
    struct Case {
        size_t length; // of the formatted text
        int result;
    };
    // The buffer of 256 bytes includes the terminating zero, so 255 characters fit and 256 do not.
    // The message gives the length without the terminator, hence "Buffer too small 256 and needing
    // 256" in the second case.
    const Case cases[] = {{255, 0}, {256, -1}, {300, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        errors_clear();
        // The format adds six characters of its own, "<" and ">.mbx", so a total of 255 needs 249
        // letters.
        const std::string a(c.length - 6, 'a');
        EXPECT_EQ(string_list_append_format(h_, "<%s>.mbx", a.c_str()), c.result);
        EXPECT_EQ(h_->count, 1); // only the text that fits was appended
        if (c.result == 0) {
            EXPECT_EQ(std::string(string_list_get_value(string_list_get_prev(string_list_iterator_begin(h_)))),
                      "<" + a + ">.mbx");
            EXPECT_TRUE(entries().empty());
        } else {
            EXPECT_EQ(entries(),
                      Entries{"string_list: Buffer too small 256 and needing " + std::to_string(c.length)});
        }
    }
    EXPECT_EQ(string_list_append_format2(h_, "%s@%s", "user", "example.com"), 0);
    EXPECT_STREQ(string_list_get_value(string_list_get_prev(string_list_iterator_begin(h_))), "user@example.com");
}

TEST_F(StringListTest, NodesAndHeaders) {
    EXPECT_EQ(string_list_create(nullptr), nullptr);
    EXPECT_TRUE(entries().empty());

    string_list_append(h_, "a");
    string_list_append(h_, "b");
    // A node still in its list is not freed under it, nor linked twice.
    string_list *linked = string_list_iterator_begin(h_);
    // Refused with an error entry because the node is still linked. Appending it again and
    // removing it through another header are refused too, which makes the three equal entries
    // checked below.
    string_list_destroy(linked);
    EXPECT_EQ(string_list_append_existing(h_, linked), -1);
    EXPECT_EQ(texts(h_), (std::vector<std::string>{"a", "b"}));
    // Nor removed through another list.
    string_list_header *other = string_list_header_init(nullptr, "other", nullptr, nullptr);
    EXPECT_EQ(string_list_remove(other, linked), -1);
    EXPECT_EQ(entries(), (Entries{"string_list: Invalid argument: list", "string_list: Invalid argument: list",
                                  "string_list: Invalid argument: list"}));
    errors_clear();

    // Empties the list and returns the same header, which stays allocated and not loaded. The
    // nodes are freed here, so the linked pointer must not be used from this point on.
    EXPECT_EQ(string_list_header_destroy(h_), h_);
    EXPECT_EQ(h_->count, -1);
    EXPECT_EQ(h_->first, nullptr);
    EXPECT_EQ(string_list_header_destroy(nullptr), nullptr);
    string_list_destroy(nullptr);

    EXPECT_EQ(string_list_append(nullptr, "x"), -1);
    EXPECT_EQ(string_list_append_existing(other, nullptr), -1);
    EXPECT_EQ(string_list_remove(nullptr, nullptr), -1);
    // Four entries from the last three calls, the last of which lacks both arguments. Destroying a
    // null header or a null node just before added none.
    EXPECT_EQ(entries(), (Entries{"string_list: Invalid argument: header", "string_list: Invalid argument: list",
                                  "string_list: Invalid argument: header", "string_list: Invalid argument: list"}));
    string_list_header_free(other);
}

// Nodes, headers and iterators reach scripts: each is announced alive from
// its making to its freeing, so that a stale handle is refused.
TEST_F(StringListTest, LivenessOfWhatScriptsHold) {
    EXPECT_EQ(tvx_record_alive_as(h_, "string_list_header"), 1);
    string_list_append(h_, "a");
    string_list_append(h_, "b");
    string_list *a = string_list_iterator_begin(h_);
    string_list *b = string_list_get_next(a);
    EXPECT_EQ(tvx_record_alive_as(a, "string_list"), 1);
    ASSERT_EQ(string_list_remove(h_, a), 0);
    EXPECT_EQ(tvx_record_alive_as(a, "string_list"), 1); // removed, not freed
    string_list_destroy(a);
    EXPECT_EQ(tvx_record_alive(a), 0);
    string_list_header_destroy(h_);
    // b was still linked, so emptying the header freed it. The check uses the pointer as an
    // address to look up.
    EXPECT_EQ(tvx_record_alive(b), 0);
    EXPECT_EQ(tvx_record_alive_as(h_, "string_list_header"), 1); // the header stays the owner's

    string_list_header *other = string_list_header_init(nullptr, "other", nullptr, nullptr);
    string_list_header_free(other);
    EXPECT_EQ(tvx_record_alive(other), 0);
}

// ---------------------------------------------------------------- pending commands

int probe_command_destroy(void *p) { return pending_command_free(static_cast<pending_command *>(p), item_destroy); }

// An owner with one child list and its queue; the "server" answers each
// command in turn from `answers` (0 accepted, -1 refused).
struct Owner {
    list_header children = list_header_init(item_destroy);
    list_header queue = list_header_init(probe_command_destroy);
    std::vector<std::string> sent;
    // Used up from the front, one for each command sent. Once it is empty, every further command
    // is accepted.
    std::vector<int> answers;
    // The queue goes first, while the items its addition records point to are still held by the
    // child list. Items waiting for removal are in the queue alone and are freed with it.
    ~Owner() {
        list_header_destroy(&queue);
        list_header_destroy(&children);
    }
    // Static, so that it can be passed as a plain function pointer; the owner comes in through the
    // context argument. The command is logged before it is answered, so a refused one appears in
    // sent as well.
    static int send(void *context, pending_command *command) {
        auto *o = static_cast<Owner *>(context);
        auto *i = static_cast<Item *>(command->item);
        o->sent.push_back((command->kind == 1 ? "ADD " : "REMOVE ") + i->name);
        int answer = o->answers.empty() ? 0 : o->answers.front();
        if (!o->answers.empty())
            o->answers.erase(o->answers.begin());
        return answer;
    }
    int replay() { return pending_command_replay(&queue, send, this); }
};

class PendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors_clear();
        g_freed.clear();
    }
    void TearDown() override { errors_clear(); }
};

TEST_F(PendingTest, ReplayStopsAtTheFirstFailureAndKeepsTheQueue) {
    Owner o;
    Item *old = item("old");
    // Appended directly, with no command, so it stands for a child that existed before. Only
    // changes made through the pending functions reach the queue.
    list_append(&o.children, old);
    ASSERT_EQ(pending_command_add(&o.children, &o.queue, item("a"), 1), 0);
    ASSERT_EQ(pending_command_remove(&o.children, &o.queue, old, 2), 0);
    ASSERT_EQ(pending_command_add(&o.children, &o.queue, item("c"), 1), 0);
    EXPECT_EQ(names(o.children), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(o.queue.count, 3);
    EXPECT_STREQ(static_cast<Item *>(old)->name.c_str(), "old"); // the queue keeps it alive

    // Accepts "ADD a" and refuses "REMOVE old", so "ADD c" is not sent. The queue keeps all three
    // commands, the accepted one included, and the next replay sends "ADD a" again.
    o.answers = {0, -1};
    EXPECT_EQ(o.replay(), -1);
    EXPECT_EQ(o.sent, (std::vector<std::string>{"ADD a", "REMOVE old"}));
    EXPECT_EQ(o.queue.count, 3);
    EXPECT_TRUE(g_freed.empty());

    // The next save replays it from the start; all accepted, it is emptied
    // and the removed item freed, the added ones stay in the child list.
    o.sent.clear();
    // Both answers were used up by the first replay, so everything is accepted this time.
    EXPECT_EQ(o.replay(), 0);
    EXPECT_EQ(o.sent, (std::vector<std::string>{"ADD a", "REMOVE old", "ADD c"}));
    EXPECT_EQ(o.queue.count, -1);
    EXPECT_EQ(o.queue.first, nullptr);
    EXPECT_EQ(g_freed, std::vector<std::string>{"old"});
    EXPECT_EQ(names(o.children), (std::vector<std::string>{"a", "c"}));

    o.sent.clear();
    EXPECT_EQ(o.replay(), 0); // an empty queue sends nothing
    EXPECT_TRUE(o.sent.empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(PendingTest, DestroyingTheOwnerFreesWhatTheQueueOwns) {
    {
        Owner o;
        Item *a = item("a");
        Item *b = item("b");
        pending_command_add(&o.children, &o.queue, a, 1);
        pending_command_add(&o.children, &o.queue, b, 3);
        // Each item now has two records, an addition and a removal, and is in no child list. An
        // addition's record does not own its item while a removal's does, so the two records do
        // not free it twice.
        pending_command_remove(&o.children, &o.queue, a, 2);
        pending_command_remove(&o.children, &o.queue, b, 4);
        EXPECT_EQ(o.children.count, 0);
        EXPECT_EQ(o.queue.count, 4);
        // Each item is freed exactly once: by its removal record.
    }
    EXPECT_EQ(g_freed, (std::vector<std::string>{"a", "b"}));
}

// An owner that keeps what it removed: an accepted removal hands its item
// to the owner's list of removed entries (alive, in no list), a dropped
// queue hands them over too, and a removal still queued when the owner goes
// frees its item once, with the node it carried.
TEST_F(PendingTest, KeptRemovalsPassToTheRemovedEntries) {
    Owner o;
    list_header removed = list_header_init(item_destroy);
    Item *a = item("a"), *b = item("b"), *c = item("c");
    for (Item *i : {a, b, c})
        list_append(&o.children, i);
    ASSERT_EQ(pending_command_remove_kept(&o.children, &o.queue, a, 2), 0);
    ASSERT_EQ(pending_command_remove_kept(&o.children, &o.queue, b, 2), 0);
    o.answers = {0, -1};
    // Unlike a replay, a drain takes each accepted command off the queue at once. The removal of
    // "a" is accepted and the item moves to removed; that of "b" is refused and stays queued, so a
    // later drain would not send "a" again.
    EXPECT_EQ(pending_command_drain_into(&o.queue, Owner::send, &o, &removed), -1);
    EXPECT_EQ(names(removed), std::vector<std::string>{"a"});
    EXPECT_EQ(o.queue.count, 1);
    EXPECT_TRUE(g_freed.empty());

    // Drops the remaining command without sending it. Its item still moves to the removed list and
    // is not freed, since something may hold a pointer to it.
    ASSERT_EQ(pending_command_clear(&o.queue, &removed), 0);
    EXPECT_EQ(names(removed), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.queue.count, -1);

    // The whole list joins them (a reset), in order.
    EXPECT_EQ(list_splice(&removed, &o.children), 0);
    EXPECT_EQ(names(removed), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(o.children.first, nullptr);
    EXPECT_TRUE(g_freed.empty());

    Item *d = item("d");
    list_append(&o.children, d);
    ASSERT_EQ(pending_command_remove_kept(&o.children, &o.queue, d, 2), 0);
    // Destroying the queue directly, with no list to hand its items to, frees "d". Those in
    // removed are untouched until that list is destroyed.
    list_header_destroy(&o.queue);
    EXPECT_EQ(g_freed, std::vector<std::string>{"d"});
    list_header_destroy(&removed);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(PendingTest, ItemEndsUpInExactlyOnePlace) {
    Owner o;
    Item *a = item("a");
    Item stranger{"stranger", &g_freed};
    // The child list must hold the item before a removal is queued. Had the stack item got into
    // the queue, destroying the queue would have deleted it.
    EXPECT_EQ(pending_command_remove(&o.children, &o.queue, &stranger, 2), -1); // not a child
    EXPECT_EQ(o.queue.count, -1);
    EXPECT_TRUE(entries().empty());

    // A failed add leaves the item with the caller. None of the calls below takes "a" into a list
    // or a queue, so the test deletes it itself.
    EXPECT_EQ(pending_command_add(nullptr, &o.queue, a, 1), -1);
    EXPECT_EQ(pending_command_add(&o.children, nullptr, a, 1), -1);
    EXPECT_EQ(pending_command_add(&o.children, &o.queue, nullptr, 1), -1);
    EXPECT_EQ(pending_command_replay(nullptr, Owner::send, &o), -1);
    EXPECT_EQ(pending_command_replay(&o.queue, nullptr, &o), -1);
    EXPECT_EQ(entries(), (Entries{"list: Invalid argument: header", "list: Invalid argument: queue",
                                  "list: Invalid argument: value", "list: Invalid argument: queue",
                                  "list: Invalid argument: send"}));
    EXPECT_EQ(o.children.count, -1);
    EXPECT_EQ(o.queue.count, -1);
    delete a;

    // A record freed with an addition kind leaves the item to its list.
    Item *b = item("b");
    // Made without a list or queue to show that the kind alone decides ownership: freeing the
    // record of kind 1 leaves "b" alive, and freeing that of kind 2 destroys it.
    pending_command *add = pending_command_create(b, 1);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(pending_command_free(add, item_destroy), 0);
    EXPECT_TRUE(g_freed.empty());
    pending_command *remove = pending_command_create(b, 2);
    EXPECT_EQ(pending_command_free(remove, item_destroy), 0);
    EXPECT_EQ(g_freed, std::vector<std::string>{"b"});
}

} // namespace
