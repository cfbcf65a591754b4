// The binding's type table and the process-wide type registry.
#include "binding/common/registry.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

namespace {

// The static type records, sorted by name in byte order (types.txt).
swig_type_record type_records[SWIG_TYPE_COUNT] = {
#define SWIG_TYPE(i, n, p) {n, p, nullptr, nullptr, nullptr, 0},
#include "swig_types.inc"
#undef SWIG_TYPE
};

// Each type's initial cast array: the type itself, then the closing entry.
swig_cast_record cast_records[SWIG_TYPE_COUNT][2] = {
#define SWIG_TYPE(i, n, p) {{&type_records[i], nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}},
#include "swig_types.inc"
#undef SWIG_TYPE
};

// Addresses of the static records in sorted order. swig_module_link reads names and casts through
// this table, while module_types receives the records finally in use, which may belong to another
// module.
swig_type_record *initial_types[SWIG_TYPE_COUNT] = {
#define SWIG_TYPE(i, n, p) &type_records[i],
#include "swig_types.inc"
#undef SWIG_TYPE
};

swig_cast_record *initial_casts[SWIG_TYPE_COUNT] = {
#define SWIG_TYPE(i, n, p) cast_records[i],
#include "swig_types.inc"
#undef SWIG_TYPE
};

// Filled by swig_module_link; the extra slot holds the closing null. The binary search needs these
// entries in strcmp order.
swig_type_record *module_types[SWIG_TYPE_COUNT + 1];

// Move-to-front in swig_cast_lookup; off in the thread-safe builds, where
// request threads look cast lists up concurrently.
bool cast_reorder = true;

// Links the cast in as the new head. It overwrites both links, so a cast that is already in a list
// must be unlinked first.
void cast_add_front(swig_type_record *type, swig_cast_record *cast) {
    swig_cast_record *head = type->cast_list;
    cast->prev = nullptr;
    cast->next = head;
    if (head)
        head->prev = cast;
    type->cast_list = cast;
}

// The calling thread's request (one request per thread at a time): its
// number and the records its end must see.  Plain data, so that a thread
// that outlives the module has nothing of it to destroy.
struct kept_record {
    // Not owned here: swig_request_end passes it to its callback and frees only the array around
    // it.
    void *record;
    unsigned long long serial;
};
struct request_state {
    unsigned long long number;
    kept_record *kept;
    size_t count;
    size_t room;
};
thread_local request_state current_request;
// Shared by all threads, hence atomic. The increment comes before the value is used, so the first
// request gets 1 and 0 means that the thread has no request.
std::atomic<unsigned long long> request_numbers{0};

} // namespace

extern "C" {

// Resets the count but leaves the array and its room in place for reuse.
void swig_request_begin(void) {
    current_request.number = ++request_numbers;
    current_request.count = 0;
}

unsigned long long swig_request_number(void) { return current_request.number; }

// Returns 0 once the record is stored, or -1 if the array cannot grow; the earlier entries then
// remain intact and the new record is not kept.
int swig_request_keep(void *record, unsigned long long serial) {
    request_state &r = current_request;
    if (r.count == r.room) {
        // Room goes 0, 8, 16, 32 and so on; with no array yet, realloc acts as malloc.
        size_t room = r.room ? r.room * 2 : 8;
        kept_record *grown = static_cast<kept_record *>(realloc(r.kept, room * sizeof(kept_record)));
        if (!grown)
            return -1;
        r.kept = grown;
        r.room = room;
    }
    r.kept[r.count++] = kept_record{record, serial};
    return 0;
}

// Calls back in the order of keeping. Count and array are read again on each pass, so a record
// kept from inside the callback is visited too. Afterwards the number is 0 again.
void swig_request_end(void (*end)(void *record, unsigned long long serial)) {
    request_state &r = current_request;
    for (size_t i = 0; i < r.count; ++i)
        end(r.kept[i].record, r.kept[i].serial);
    free(r.kept);
    r = request_state{0, nullptr, 0, 0};
}

swig_module_record swig_module = {module_types, SWIG_TYPE_COUNT, nullptr, nullptr, nullptr, nullptr};
int swig_resource_type_ids[SWIG_TYPE_COUNT];

// Searches each module from start until the ring comes round to end, which is itself not searched
// unless it is also start. Comparison is by exact bytes.
swig_type_record *swig_type_lookup_mangled(swig_module_record *start, swig_module_record *end, const char *name) {
    if (!start || !name)
        return nullptr;
    swig_module_record *iter = start;
    do {
        if (iter->types && iter->count > 0) {
            size_t low = 0, high = iter->count - 1;
            for (;;) {
                size_t middle = (low + high) / 2;
                const char *candidate = iter->types[middle] ? iter->types[middle]->name : nullptr;
                if (!candidate)
                    break;
                int order = strcmp(name, candidate);
                if (order == 0)
                    return iter->types[middle];
                if (order < 0) {
                    // The indexes are unsigned, so middle - 1 would wrap at 0. With four types and
                    // a name below them all, middle goes 1, then 0, and the search stops here.
                    if (middle == 0)
                        break;
                    high = middle - 1;
                } else {
                    low = middle + 1;
                }
                if (low > high)
                    break;
            }
        }
        iter = iter->next;
    } while (iter && iter != end);
    return nullptr;
}

swig_cast_record *swig_cast_lookup(const char *name, swig_type_record *type) {
    if (!type || !name)
        return nullptr;
    for (swig_cast_record *cast = type->cast_list; cast; cast = cast->next) {
        if (!cast->type || strcmp(cast->type->name, name) != 0)
            continue;
        // A hit moves to the front: A, B, C becomes C, A, B after a lookup of C. Every cast but
        // the head has a prev, so the unlinking needs no null check.
        if (cast != type->cast_list && cast_reorder) {
            cast->prev->next = cast->next;
            if (cast->next)
                cast->next->prev = cast->prev;
            cast_add_front(type, cast);
        }
        return cast;
    }
    return nullptr;
}

void *swig_cast_apply(swig_cast_record *cast, void *pointer) {
    // Without a converter the pointer already fits the target type and is returned unchanged, as
    // it is for a null cast.
    if (!cast || !cast->converter)
        return pointer;
    int newmemory = 0;
    return cast->converter(pointer, &newmemory);
}

void swig_type_client_data_set(swig_type_record *type, void *client_data) {
    if (!type)
        return;
    // Set before the spread, because the recursion skips types that already have data; this is
    // what ends it when casts form a cycle.
    type->client_data = client_data;
    // Spread to the types that convert without a converter; none of them
    // can take "no client data" as a mark of being done, so an empty value
    // is not spread.
    if (!client_data)
        return;
    for (swig_cast_record *cast = type->cast_list; cast; cast = cast->next) {
        if (!cast->converter && cast->type && !cast->type->client_data)
            swig_type_client_data_set(cast->type, client_data);
    }
}

// Client data must point to an int, as swig_register_resource_types arranges. 0 stands for a type
// with no id.
int swig_type_resource_id(const swig_type_record *type) {
    if (!type || !type->client_data)
        return 0;
    return *static_cast<const int *>(type->client_data);
}

void swig_module_link(swig_module_record *module, swig_type_record **initial, swig_cast_record **casts,
                      const swig_registry_hooks *hooks) {
    bool first_init = false;
    // A null next marks a module never linked before. Pointing it at itself makes a ring of one.
    if (!module->next) {
        module->initial_types = initial;
        module->initial_casts = casts;
        module->next = module;
        first_init = true;
    }
    cast_reorder = !(hooks && hooks->thread_safe);

    swig_module_record *head = hooks && hooks->get ? hooks->get(hooks->ctx) : nullptr;
    if (!head) {
        if (hooks && hooks->set)
            hooks->set(module, hooks->ctx);
    } else {
        swig_module_record *iter = head;
        do {
            if (iter == module)
                return; // already part of the registry
            iter = iter->next;
        } while (iter && iter != head);
        module->next = head->next;
        head->next = module;
    }
    // On a repeated call the casts are already in their lists; adding them again would corrupt the
    // links.
    if (!first_init)
        return;

    bool others = module->next != module;
    for (size_t i = 0; i < module->count; ++i) {
        swig_type_record *type = module->initial_types[i];
        if (others) {
            // The search starts after this module and stops on reaching it, since its own types
            // array is still being filled. A record of the same name found elsewhere replaces this
            // module's, so that all modules share one record per type.
            swig_type_record *found = swig_type_lookup_mangled(module->next, module, type->name);
            if (found) {
                if (type->client_data)
                    found->client_data = type->client_data;
                type = found;
            }
        }
        // Walks the array by position until the entry with a null type. Linking a cast changes
        // only its next and prev, so the walk is not disturbed.
        for (swig_cast_record *cast = module->initial_casts[i]; cast->type; ++cast) {
            swig_type_record *found =
                others ? swig_type_lookup_mangled(module->next, module, cast->type->name) : nullptr;
            bool add = true;
            if (found) {
                // If this module's own record stays in use, its cast is redirected to the shared
                // target. If the record was replaced, the cast is added only when the shared type
                // has none to that target yet.
                if (type == module->initial_types[i])
                    cast->type = found;
                else if (swig_cast_lookup(found->name, type))
                    add = false;
            }
            if (add)
                cast_add_front(type, cast);
        }
        module->types[i] = type;
    }
    module->types[module->count] = nullptr;
}

void swig_module_init(const swig_registry_hooks *hooks) {
    swig_module_link(&swig_module, initial_types, initial_casts, hooks);
}

void swig_register_resource_types(int (*register_type)(const char *name, void *ctx), void *ctx) {
    for (size_t i = 0; i < SWIG_TYPE_COUNT; ++i) {
        // Before linking, types[i] is null and the static record is used.
        swig_type_record *type = swig_module.types[i] ? swig_module.types[i] : initial_types[i];
        swig_resource_type_ids[i] = register_type(initial_types[i]->name, ctx);
        // Stores the address of the id, not its value. The spread may give a later type this id
        // for a while, but its own turn overwrites it: type 5 reached from type 0 holds the id of
        // 0 until i is 5.
        swig_type_client_data_set(type, &swig_resource_type_ids[i]);
    }
}

} // extern "C"
