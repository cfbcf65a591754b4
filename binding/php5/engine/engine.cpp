// The stand-in PHP 5 engine (see php5_engine.h and harness.h).
//
// Process-wide: resource types, constants, loaded modules, the function
// table and (ZTS) the thread resource tables, all behind one lock.  Per
// thread: the running request's memory blocks, resource list, objects,
// call frames and messages.
//
// zend_error with a fatal level jumps back to the engine (longjmp), as the
// real engine's bailout does; the frames it leaves hold nothing that needs
// a destructor.
#include "binding/php5/engine/harness.h"

#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// The engine plays PHP 5.5 when thread-safe and 5.6 otherwise, unless
// TVX_PHP5_MINOR names the version (the i386 build's thread-safe 5.6).
#ifndef TVX_PHP5_MINOR
#ifdef ZTS
#define TVX_PHP5_MINOR 5
#else
#define TVX_PHP5_MINOR 6
#endif
#endif
#if TVX_PHP5_MINOR == 5
#define ENGINE_API_NO 20121212
// The number and the text must stay in step: load_module compares the number with the module's
// zend_api, while the text is pasted into the build ID as a string literal.
#define ENGINE_API_TEXT "20121212"
#else
#define ENGINE_API_NO 20131226
#define ENGINE_API_TEXT "20131226"
#endif
#ifdef ZTS
#define ENGINE_BUILD_ID "API" ENGINE_API_TEXT ",TS"
#else
#define ENGINE_BUILD_ID "API" ENGINE_API_TEXT ",NTS"
#endif

struct _hashtable {
    // Keys carry their terminating NUL, as the engine's hash keys do.
    std::map<std::string, zval *> items;
};

// Nothing here looks inside a class entry; active_class_entry and its setter only pass the pointer
// through, so one placeholder member is enough.
struct _zend_class_entry {
    int unused;
};

namespace {

// For a caller that breaks a rule of the engine's API, not for an error of the PHP program. It
// aborts instead of going through zend_error, so a bailout point set by guarded or run_handler
// cannot swallow it.
[[noreturn]] void misuse(const char *what) {
    fprintf(stderr, "php5 engine: %s\n", what);
    abort();
}

// refcount counts the values that carry this handle. At 0 the property table goes, but the entry
// keeps its place until the request ends, so a handle is not given out twice in one request and a
// late use is caught by the missing table.
struct ObjectEntry {
    HashTable *properties = nullptr;
    int refcount = 0;
};

// One running call. slots holds one zval pointer per argument, and a handler receives the
// addresses of these slots, so it can put another zval into a slot without touching the caller's
// variable.
struct Frame {
    const char *name = nullptr;
    int argc = 0;
    zval **slots = nullptr;
};

struct Message {
    int level;
    std::string text;
};

struct ThreadState {
    bool in_request = false;
    // The blocks from emalloc that have not been freed yet. efree checks against this set, and
    // what is left at the end of the request is the leak count.
    std::unordered_set<void *> blocks;
    std::vector<zend_rsrc_list_entry *> resources{nullptr}; // handle 0 is never used
    std::vector<ObjectEntry> objects{ObjectEntry{}};        // handle 0 is never used
    std::vector<Frame *> frames;
    // The innermost bailout point. guarded and run_handler save the previous one and put it back,
    // so nested calls each return to their own frame.
    jmp_buf *bailout = nullptr;
    // A fixed buffer of the thread, not a string on the stack, so the text of a fatal error is
    // still readable after the jump has left the frame that raised it.
    char message[8192];
    int fatal_level = 0;
    std::vector<Message> messages;
    std::string output;
};

thread_local ThreadState ts;

// Recursive because load_module and shutdown_modules hold it while they run a module's own
// functions, which register types and constants and so take it again on the same thread.
std::recursive_mutex engine_lock;

struct ResourceType {
    rsrc_dtor_func_t dtor;
    rsrc_dtor_func_t persistent_dtor;
    std::string name;
    int module_number;
};
// A type's id is its position plus 1, so entries are only appended; removing one would shift the
// ids that modules already keep.
std::vector<ResourceType> resource_types;

struct Constant {
    long value;
    int flags;
    int module_number;
};
// The key is the name without its NUL: as written for a constant with CONST_CS, in lower case for
// one without.
std::map<std::string, Constant> constants;

struct Module {
    zend_module_entry *entry;
    void *handle;
};
// A module's number is its position plus 1. A module whose start-up failed stays listed, with
// module_started unset, and is then passed over by requests and by shutdown.
std::vector<Module> modules;

struct Function {
    const zend_function_entry *entry;
    std::string name;
};
// Keyed by the lower-case name, since PHP function names ignore case; each look-up has to lower
// its name first.
std::map<std::string, Function> functions;

// Changes the ASCII letters only and does not depend on the locale; other bytes pass through as
// they are.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

#ifdef ZTS
// ---- thread resource tables ---------------------------------------------------

struct TsId {
    size_t size;
    ts_allocate_ctor ctor;
    ts_allocate_dtor dtor;
    // Cleared by ts_free_id. The entry itself stays, so the ids after it keep their positions, and
    // tables made later leave this slot empty.
    bool live;
};
std::vector<TsId> ts_ids;

// tsrm_ls is the address of the storage member, not of the array. The array may move when it
// grows, but the TsTable must stay where it is, which is why it is allocated on its own and the
// set holds pointers.
struct TsTable {
    void **storage = nullptr; // tsrm_ls points here
    size_t count = 0;
};
std::set<TsTable *> ts_tables;

void ts_table_grow(TsTable *t, size_t count) {
    if (count <= t->count)
        return;
    void **grown = static_cast<void **>(realloc(t->storage, count * sizeof(void *)));
    if (!grown)
        misuse("out of memory");
    // A null slot means no resource yet; ts_table_free and ts_free_id pass over such slots.
    for (size_t i = t->count; i < count; ++i)
        grown[i] = nullptr;
    t->storage = grown;
    t->count = count;
}

void ts_table_fill(TsTable *t, size_t index) {
    const TsId &id = ts_ids[index];
    if (!id.live)
        return;
    // The memory is zeroed before the constructor sees it, so a resource without a constructor
    // starts as all zeros. A size of 0 still takes one byte, which keeps the slot non-null.
    void *resource = calloc(1, id.size ? id.size : 1);
    if (!resource)
        misuse("out of memory");
    t->storage[index] = resource;
    if (id.ctor)
        id.ctor(resource, &t->storage);
}

// The destructors run while the table is still registered and its array still exists, because each
// is handed this table's tsrm_ls. Only then are the array and the table given up.
void ts_table_free(TsTable *t) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    for (size_t i = 0; i < t->count && i < ts_ids.size(); ++i) {
        if (!t->storage[i])
            continue;
        if (ts_ids[i].dtor)
            ts_ids[i].dtor(t->storage[i], &t->storage);
        free(t->storage[i]);
    }
    free(t->storage);
    ts_tables.erase(t);
    delete t;
}

// Ties the table to the life of its thread: the destructor of this thread-local object frees it
// when the thread ends.
struct TableHolder {
    TsTable *table = nullptr;
    ~TableHolder() {
        if (table)
            ts_table_free(table);
    }
};
thread_local TableHolder thread_table;

TsTable *current_table() {
    if (!thread_table.table) {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        TsTable *t = new TsTable;
        ts_table_grow(t, ts_ids.size());
        ts_tables.insert(t);
        // Set before the slots are filled: a constructor that asks for the thread's table then
        // finds this one, where it would otherwise start building a second.
        thread_table.table = t;
        for (size_t i = 0; i < ts_ids.size(); ++i)
            ts_table_fill(t, i);
    }
    return thread_table.table;
}

void ***thread_ls() { return &current_table()->storage; }

// Each API function of the ZTS build that takes tsrm_ls checks it here, so a module that keeps a
// pointer from one thread and uses it on another stops at once.
void check_ls(void ***ls) {
    if (ls != thread_ls())
        misuse("a call passed another thread's resource table");
}
// The comma belongs to the macro, so a call written f(x LS_ARG) passes the table in the ZTS build
// and just x in the other.
#define LS_ARG , thread_ls()
#define CHECK_LS() check_ls(tsrm_ls)
#else
#define LS_ARG
#define CHECK_LS()
#endif

void require_request(const char *what) {
    if (!ts.in_request) {
        fprintf(stderr, "php5 engine: %s outside a request\n", what);
        abort();
    }
}

// E_RECOVERABLE_ERROR counts as fatal because this engine has no user error handler that could
// catch it.
bool fatal_level(int level) {
    return level == E_ERROR || level == E_CORE_ERROR || level == E_COMPILE_ERROR || level == E_USER_ERROR ||
           level == E_RECOVERABLE_ERROR;
}

// ---- values --------------------------------------------------------------------

HashTable *object_properties(zval *object TSRMLS_DC) {
    CHECK_LS();
    // Handle 0 is reserved, and a released object keeps its entry but has no table, so both cases
    // are caught here instead of returning a null table to the module.
    zend_uint h = object->value.obj.handle;
    if (h == 0 || h >= ts.objects.size() || !ts.objects[h].properties)
        misuse("get_properties of a dead object");
    return ts.objects[h].properties;
}

const zend_object_handlers std_object_handlers = {object_properties};

void table_destroy(HashTable *table) {
    if (!table)
        return;
    // The items are moved out and the table deleted before any reference is dropped. Dropping one
    // may destroy further arrays and objects, and none of that runs while this table is half
    // emptied.
    std::map<std::string, zval *> items;
    items.swap(table->items);
    delete table;
    for (auto &item : items)
        zval_ptr_dtor(&item.second);
}

// A shallow copy: both tables hold the same zvals, each with one more reference. A caller that
// wants to change an item has to separate it first.
HashTable *table_copy(const HashTable *table) {
    HashTable *copy = new HashTable;
    for (const auto &item : table->items) {
        item.second->refcount__gc++;
        copy->items.emplace(item.first, item.second);
    }
    return copy;
}

void object_release(zend_uint h) {
    if (h == 0 || h >= ts.objects.size() || ts.objects[h].refcount <= 0)
        misuse("release of a dead object");
    if (--ts.objects[h].refcount == 0) {
        HashTable *properties = ts.objects[h].properties;
        // Detached before its items are released, so that whatever their release sets off sees an
        // object without properties, not a table being taken apart.
        ts.objects[h].properties = nullptr;
        table_destroy(properties);
    }
}

void resource_destroy(int handle) {
    zend_rsrc_list_entry *entry = ts.resources[size_t(handle)];
    // The list slot is emptied before the destructor runs. A destructor that looks up or deletes
    // its own handle finds nothing, so the resource cannot be destroyed a second time.
    ts.resources[size_t(handle)] = nullptr;
    rsrc_dtor_func_t dtor = nullptr;
    {
        // The lock covers only the look-up of the destructor. The destructor itself is called
        // without this guard, so a slow one does not by itself hold up other threads.
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        if (entry->type >= 1 && size_t(entry->type) <= resource_types.size())
            dtor = resource_types[size_t(entry->type) - 1].dtor;
    }
    if (dtor)
        dtor(entry LS_ARG);
    delete entry;
}

// Gives null for handle 0, a negative or unknown handle and a resource already destroyed, so
// callers need only this one test.
zend_rsrc_list_entry *resource_entry(long handle) {
    if (handle <= 0 || size_t(handle) >= ts.resources.size())
        return nullptr;
    return ts.resources[size_t(handle)];
}

// Converts by wrapping, not clamping. With a 64-bit long, 2^63 leaves fmod as 2^63, is not below
// half, and becomes 2^63 - 2^64 = -2^63. With a 32-bit long, 4294967297 becomes 1. NaN and the
// infinities give 0.
long dval_to_lval(double d) {
    if (!isfinite(d))
        return 0;
    // Modular beyond the range of long: 2^64 wide here, 2^32 on i386.
    const double range = ldexp(1.0, int(sizeof(long) * CHAR_BIT));
    const double half = range / 2;
    if (d >= -half && d < half)
        return long(d);
    // fmod keeps the sign of d, so a negative remainder is first moved into 0..range and the upper
    // half is then folded to the negative side. On 32 bits, -2147483649 goes to 2147483647 this
    // way.
    double m = fmod(d, range);
    if (m < 0)
        m += range;
    if (m >= half)
        m -= range;
    return long(m);
}

// Overwrites the value without releasing what it held; the conversions below free the old content
// first. text must end in a NUL and is copied.
void set_string(zval *z, const char *text) {
    size_t n = strlen(text);
    z->value.str.val = estrndup(text, zend_uint(n));
    z->value.str.len = int(n);
    z->type = IS_STRING;
}

} // namespace

extern "C" {

// ---- request memory -----------------------------------------------------------------

void *emalloc(size_t size) {
    // A request for 0 bytes still gets a block of its own, so the result is never null and can be
    // passed to efree.
    void *block = malloc(size ? size : 1);
    if (!block)
        misuse("out of memory");
    ts.blocks.insert(block);
    return block;
}

void efree(void *block) {
    if (!block)
        return;
    // The set belongs to the calling thread, so a block freed twice, taken from malloc or
    // allocated on another thread is not found here and stops the program before free sees it.
    if (ts.blocks.erase(block) != 1)
        misuse("efree of a block that is not request memory of this thread (double free?)");
    free(block);
}

// Copies length bytes, embedded NULs included, and adds the terminating NUL that length does not
// count. The copy is request memory and is released with efree.
char *estrndup(const char *text, zend_uint length) {
    char *copy = static_cast<char *>(emalloc(size_t(length) + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// ---- zvals ------------------------------------------------------------------------------

void zval_copy_ctor(zval *value) {
    // Called on a zval that was copied bit by bit and still shares its content with the original.
    // Strings and array tables get a copy of their own; objects and resources stay shared and gain
    // a reference.
    switch (value->type) {
    case IS_STRING:
        value->value.str.val = estrndup(value->value.str.val, zend_uint(value->value.str.len));
        break;
    case IS_ARRAY:
        value->value.ht = table_copy(value->value.ht);
        break;
    case IS_OBJECT:
        ts.objects[value->value.obj.handle].refcount++;
        break;
    case IS_RESOURCE: {
        zend_rsrc_list_entry *entry = resource_entry(value->value.lval);
        // A closed resource has no entry left. The copy then carries the same dead handle and
        // there is no count to raise.
        if (entry)
            entry->refcount++;
        break;
    }
    default:
        break;
    }
}

// Releases the content but not the zval itself; zval_ptr_dtor frees the zval. For a resource this
// drops one reference, and the last one runs the type's destructor.
void zval_dtor(zval *value) {
    switch (value->type) {
    case IS_STRING:
        efree(value->value.str.val);
        break;
    case IS_ARRAY:
        table_destroy(value->value.ht);
        break;
    case IS_OBJECT:
        object_release(value->value.obj.handle);
        break;
    case IS_RESOURCE: {
        zend_rsrc_list_entry *entry = resource_entry(value->value.lval);
        if (entry && --entry->refcount <= 0)
            resource_destroy(int(value->value.lval));
        break;
    }
    default:
        break;
    }
    // Marks the value as empty, so a second zval_dtor on it finds nothing to release.
    value->type = IS_NULL;
}

void zval_ptr_dtor(zval **value) {
    zval *z = *value;
    // Stops on a count that is already 0, where the decrement would wrap around and the zval would
    // never be freed.
    if (!z || z->refcount__gc == 0)
        misuse("zval_ptr_dtor of a zval without references");
    if (--z->refcount__gc == 0) {
        zval_dtor(z);
        efree(z);
    }
}

// Gives the slot a private copy when its zval is shared, so that a conversion in place does not
// reach the other holders. A PHP reference is left shared on purpose, as changes to it are meant
// to be seen.
void zend_separate_zval_if_not_ref(zval **slot) {
    zval *orig = *slot;
    if (orig->is_ref__gc || orig->refcount__gc <= 1)
        return;
    // The slot's reference moves from the original to the copy. An argument with count 2, one for
    // the caller and one for the slot, goes back to 1, and the copy starts at 1.
    orig->refcount__gc--;
    zval *copy = static_cast<zval *>(emalloc(sizeof(zval)));
    *copy = *orig;
    zval_copy_ctor(copy);
    copy->refcount__gc = 1;
    copy->is_ref__gc = 0;
    *slot = copy;
}

// Converts in place and releases the old content, so a shared zval must be separated before. Each
// case reads what it needs before it frees, because the new value goes over the same union.
void convert_to_long(zval *z) {
    long l = 0;
    switch (z->type) {
    case IS_NULL:
        break;
    case IS_BOOL:
    case IS_LONG:
        l = z->value.lval;
        break;
    case IS_DOUBLE:
        l = dval_to_lval(z->value.dval);
        break;
    case IS_STRING:
        // Takes the leading integer and ignores the rest: "12abc" gives 12, "abc" gives 0. A value
        // beyond long is clamped by strtol, unlike a double, which wraps.
        l = strtol(z->value.str.val, nullptr, 10);
        efree(z->value.str.val);
        break;
    case IS_ARRAY:
        l = z->value.ht->items.empty() ? 0 : 1;
        table_destroy(z->value.ht);
        break;
    case IS_OBJECT:
        zend_error(E_NOTICE, "Object of class stdClass could not be converted to int");
        object_release(z->value.obj.handle);
        l = 1;
        break;
    case IS_RESOURCE:
        // The handle is read first, since zval_dtor may destroy the resource if this was its last
        // reference.
        l = z->value.lval;
        zval_dtor(z);
        break;
    }
    z->value.lval = l;
    z->type = IS_LONG;
}

void convert_to_double(zval *z) {
    double d = 0;
    switch (z->type) {
    case IS_NULL:
        break;
    case IS_BOOL:
    case IS_LONG:
        d = double(z->value.lval);
        break;
    case IS_DOUBLE:
        d = z->value.dval;
        break;
    case IS_STRING:
        // Like strtol in convert_to_long it takes the leading number, here with fraction and
        // exponent: "1.5x" gives 1.5 and text without a number gives 0.
        d = strtod(z->value.str.val, nullptr);
        efree(z->value.str.val);
        break;
    case IS_ARRAY:
        d = z->value.ht->items.empty() ? 0 : 1;
        table_destroy(z->value.ht);
        break;
    case IS_OBJECT:
        zend_error(E_NOTICE, "Object of class stdClass could not be converted to double");
        object_release(z->value.obj.handle);
        d = 1;
        break;
    case IS_RESOURCE:
        d = double(z->value.lval);
        zval_dtor(z);
        break;
    }
    z->value.dval = d;
    z->type = IS_DOUBLE;
}

// Converts in place; an existing string is left as it is. For an object zend_error does not
// return, so the value is still the object when the request is abandoned.
void convert_to_string(zval *z) {
    char buffer[64];
    switch (z->type) {
    case IS_NULL:
        set_string(z, "");
        break;
    case IS_BOOL:
        set_string(z, z->value.lval ? "1" : "");
        break;
    case IS_LONG:
        snprintf(buffer, sizeof buffer, "%ld", z->value.lval);
        set_string(z, buffer);
        break;
    case IS_DOUBLE:
        // NaN and infinity are written out by hand to get PHP's spelling whatever the C library
        // prints. Other values use 14 significant digits: 0.1 + 0.2 reads 0.3, and 1e14 reads
        // 1E+14 because its exponent reaches the precision.
        if (isnan(z->value.dval))
            snprintf(buffer, sizeof buffer, "NAN");
        else if (isinf(z->value.dval))
            snprintf(buffer, sizeof buffer, "%sINF", z->value.dval < 0 ? "-" : "");
        else
            snprintf(buffer, sizeof buffer, "%.*G", 14, z->value.dval);
        set_string(z, buffer);
        break;
    case IS_STRING:
        break;
    case IS_ARRAY:
        zend_error(E_NOTICE, "Array to string conversion");
        table_destroy(z->value.ht);
        set_string(z, "Array");
        break;
    case IS_OBJECT:
        // stdClass has no __toString: a catchable fatal error, which ends
        // the request unless a handler catches it (the stand-in has none).
        zend_error(E_RECOVERABLE_ERROR, "Object of class stdClass could not be converted to string");
        break;
    case IS_RESOURCE:
        // The text is formatted before the reference is dropped, as zval_dtor may close the
        // resource. The number in the text then names a handle that is no longer live.
        snprintf(buffer, sizeof buffer, "Resource id #%ld", z->value.lval);
        zval_dtor(z);
        set_string(z, buffer);
        break;
    }
}

int zval_is_true(zval *z) {
    switch (z->type) {
    case IS_LONG:
    case IS_BOOL:
    case IS_RESOURCE:
        return z->value.lval ? 1 : 0;
    case IS_DOUBLE:
        return z->value.dval ? 1 : 0;
    case IS_STRING:
        // Only the empty string and exactly "0" are false; "00", "0.0" and " " are true.
        return !(z->value.str.len == 0 || (z->value.str.len == 1 && z->value.str.val[0] == '0'));
    case IS_ARRAY:
        return z->value.ht->items.empty() ? 0 : 1;
    case IS_OBJECT:
        return 1;
    default:
        return 0;
    }
}

// key_length_with_nul counts the terminating NUL, so "_cPtr" is looked up with 6. With 5 the bytes
// would not match the stored key and the look-up would fail.
int zend_hash_find(const HashTable *ht, const char *key, zend_uint key_length_with_nul, void **data) {
    if (!ht || !key || key_length_with_nul == 0)
        return FAILURE;
    // On success data receives the address of the table's own zval pointer, a zval **, which stays
    // valid while the item remains in the table. No reference is added.
    auto it = ht->items.find(std::string(key, key_length_with_nul));
    if (it == ht->items.end())
        return FAILURE;
    *data = const_cast<zval **>(&it->second);
    return SUCCESS;
}

// ---- functions and errors -----------------------------------------------------------------

int zend_get_parameters_array_ex(int count, zval ***args TSRMLS_DC) {
    CHECK_LS();
    if (ts.frames.empty())
        misuse("zend_get_parameters_array_ex outside a function");
    Frame *frame = ts.frames.back();
    // Asking for fewer arguments than were passed is allowed and gives the first ones; asking for
    // more fails and leaves args unfilled.
    if (count < 0 || count > frame->argc)
        return FAILURE;
    // The addresses of the slots are handed out, not the zvals. When a handler separates an
    // argument, the copy lands in the slot, and Request::call releases it along with the others.
    for (int i = 0; i < count; ++i)
        args[i] = &frame->slots[i];
    return SUCCESS;
}

void zend_wrong_param_count(TSRMLS_D) {
    CHECK_LS();
    const char *name = ts.frames.empty() ? "" : ts.frames.back()->name;
    zend_error(E_WARNING, "Wrong parameter count for %s()", name);
}

void zend_error(int type, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(ts.message, sizeof ts.message, format, ap);
    va_end(ap);
    // A fatal message is not queued: it stays in ts.message with its level in ts.fatal_level,
    // where the code behind the bailout point picks both up.
    if (fatal_level(type)) {
        ts.fatal_level = type;
        if (!ts.bailout) {
            fprintf(stderr, "php5 engine: fatal error with nowhere to go: %s\n", ts.message);
            abort();
        }
        longjmp(*ts.bailout, 1);
    }
    // Notices and warnings return to the caller and wait here until drain_messages sorts them into
    // the request's lists.
    ts.messages.push_back(Message{type, ts.message});
}

int php_printf(const char *format, ...) {
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    ts.output += buffer;
    return n;
}

// ---- resources ----------------------------------------------------------------------------------

int zend_register_list_destructors_ex(rsrc_dtor_func_t dtor, rsrc_dtor_func_t persistent_dtor, const char *type_name,
                                      int module_number) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    resource_types.push_back(ResourceType{dtor, persistent_dtor, type_name ? type_name : "", module_number});
    // The size after the append is the new id, so the first type gets 1 and 0 can stand for no
    // type.
    return int(resource_types.size());
}

int zend_register_resource(zval *result, void *pointer, int type TSRMLS_DC) {
    CHECK_LS();
    require_request("zend_register_resource");
    {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        if (type < 1 || size_t(type) > resource_types.size())
            misuse("zend_register_resource with an unknown resource type");
    }
    // The entry starts with one reference, the one the result zval holds. The handle is the
    // entry's index, and since the list only grows during a request, a closed resource's handle is
    // not given to another.
    ts.resources.push_back(new zend_rsrc_list_entry{pointer, type, 1});
    int handle = int(ts.resources.size() - 1);
    if (result) {
        result->value.lval = handle;
        result->type = IS_RESOURCE;
    }
    return handle;
}

void *zend_list_find(int handle, int *type TSRMLS_DC) {
    CHECK_LS();
    zend_rsrc_list_entry *entry = resource_entry(handle);
    // An unknown or closed handle reports type -1, so a caller can tell it from a live resource
    // that carries a null pointer.
    if (!entry) {
        if (type)
            *type = -1;
        return nullptr;
    }
    if (type)
        *type = entry->type;
    return entry->ptr;
}

int zend_list_addref(int handle TSRMLS_DC) {
    CHECK_LS();
    zend_rsrc_list_entry *entry = resource_entry(handle);
    if (!entry)
        return FAILURE;
    entry->refcount++;
    return SUCCESS;
}

int zend_list_delete(int handle TSRMLS_DC) {
    CHECK_LS();
    zend_rsrc_list_entry *entry = resource_entry(handle);
    if (!entry)
        return FAILURE;
    // Only the last reference destroys the resource; otherwise the handle stays live for the other
    // holders.
    if (--entry->refcount <= 0)
        resource_destroy(handle);
    return SUCCESS;
}

const char *zend_rsrc_list_get_rsrc_type(int handle TSRMLS_DC) {
    CHECK_LS();
    zend_rsrc_list_entry *entry = resource_entry(handle);
    if (!entry)
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    if (entry->type < 1 || size_t(entry->type) > resource_types.size())
        return nullptr;
    return resource_types[size_t(entry->type) - 1].name.c_str();
}

// ---- constants ----------------------------------------------------------------------------------

void zend_register_long_constant(const char *name, zend_uint name_length, long value, int flags,
                                 int module_number TSRMLS_DC) {
    CHECK_LS();
    if (!name || name_length == 0)
        misuse("zend_register_long_constant without a name");
    // Here name_length counts the terminating NUL, while zend_get_constant takes the length
    // without it. Both arrive at the same key.
    std::string key(name, name_length - 1);
    if (!(flags & CONST_CS))
        key = lower(key);
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    // The first definition wins: a second one raises a notice and leaves the stored value alone.
    // The notice returns normally, so the lock is released on the way out.
    if (constants.count(key)) {
        zend_error(E_NOTICE, "Constant %s already defined", key.c_str());
        return;
    }
    constants.emplace(key, Constant{value, flags, module_number});
}

int zend_get_constant(const char *name, zend_uint name_length, zval *result TSRMLS_DC) {
    CHECK_LS();
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    std::string key(name, name_length);
    auto it = constants.find(key);
    // The exact spelling is accepted only for a case-sensitive constant, and the lower-case
    // spelling only for a case-insensitive one. So "FOO" finds a constant registered without
    // CONST_CS, stored as "foo", but not one registered as "foo" with CONST_CS.
    if (it == constants.end() || !(it->second.flags & CONST_CS)) {
        it = constants.find(lower(key));
        if (it != constants.end() && (it->second.flags & CONST_CS))
            it = constants.end();
    }
    if (it == constants.end())
        return 0;
    // result is filled as a fresh zval without releasing what it held. The return value is 1 for
    // found and 0 for missing, not SUCCESS and FAILURE.
    result->value.lval = it->second.value;
    result->type = IS_LONG;
    result->refcount__gc = 1;
    result->is_ref__gc = 0;
    return 1;
}

// ---- compiler globals and thread resources --------------------------------------------------------

#ifdef ZTS
int compiler_globals_id = 0;

ts_rsrc_id ts_allocate_id(ts_rsrc_id *id, size_t size, ts_allocate_ctor ctor, ts_allocate_dtor dtor) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    ts_ids.push_back(TsId{size, ctor, dtor, true});
    ts_rsrc_id new_id = ts_rsrc_id(ts_ids.size());
    // Written before any table is filled, so a constructor that goes through the id variable
    // already finds the new id.
    if (id)
        *id = new_id;
    // Tables that exist now get the new resource at once; a thread that first asks for its table
    // later has it filled in current_table.
    for (TsTable *t : ts_tables) {
        ts_table_grow(t, ts_ids.size());
        ts_table_fill(t, ts_ids.size() - 1);
    }
    return new_id;
}

// Destroys the resource in each registered table, not just in the caller's. The id is retired, not
// reused, and freeing it again stops the program.
void ts_free_id(ts_rsrc_id id) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    if (id < 1 || size_t(id) > ts_ids.size() || !ts_ids[size_t(id) - 1].live)
        misuse("ts_free_id of an unknown id");
    TsId &entry = ts_ids[size_t(id) - 1];
    for (TsTable *t : ts_tables) {
        void *&slot = t->storage[id - 1];
        if (!slot)
            continue;
        if (entry.dtor)
            entry.dtor(slot, &t->storage);
        free(slot);
        slot = nullptr;
    }
    entry.live = false;
}

void *ts_resource_ex(ts_rsrc_id id, void *th_id) {
    if (th_id)
        misuse("ts_resource_ex for another thread");
    TsTable *t = current_table();
    // Id 0 asks for the table itself, so the result is the thread's tsrm_ls and not a resource.
    if (id == 0)
        return &t->storage;
    if (id < 0 || size_t(id) > t->count)
        misuse("ts_resource_ex of an unknown id");
    return t->storage[id - 1];
}
#else
zend_compiler_globals compiler_globals;
#endif

} // extern "C"

namespace php5 {

namespace {

void engine_init() {
#ifdef ZTS
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    // Runs once, while the id is still 0. load_module comes through here before a module is
    // opened, so the compiler globals have their id before module code can ask for them.
    if (compiler_globals_id == 0)
        ts_allocate_id(&compiler_globals_id, sizeof(zend_compiler_globals), nullptr, nullptr);
#endif
}

zend_compiler_globals *cg() {
#ifdef ZTS
    engine_init();
    return static_cast<zend_compiler_globals *>(ts_resource_ex(compiler_globals_id, nullptr));
#else
    return &compiler_globals;
#endif
}

// Runs fn under a bailout point; false when it ended with a fatal error.
template <typename Fn> bool guarded(Fn fn) {
    jmp_buf env;
    // None of these locals changes between setjmp and a jump back, so their values are still
    // defined afterwards. ok is set to false only once the jump has landed.
    jmp_buf *previous = ts.bailout;
    ts.bailout = &env;
    bool ok = true;
    if (setjmp(env) == 0)
        fn();
    else
        ok = false;
    // Restored on both paths; otherwise the next fatal error would jump into a frame that has
    // already returned.
    ts.bailout = previous;
    return ok;
}

// The handler call itself; nothing here needs a destructor, as a fatal
// error jumps back to the setjmp in guarded().
int run_handler(const zend_function_entry *fe, int argc, zval *result) {
    // The handler gets the result zval and also the address of a pointer to it. The null argument
    // is the missing $this, and 1 says that the return value is used.
    zval *result_ptr = result;
    jmp_buf env;
    jmp_buf *previous = ts.bailout;
    ts.bailout = &env;
    int failed = 0;
    if (setjmp(env) == 0)
        fe->handler(argc, result, &result_ptr, nullptr, 1 LS_ARG);
    else
        failed = 1;
    ts.bailout = previous;
    return failed;
}

Module *find_module(const std::string &name) {
    for (Module &m : modules)
        if (m.entry->name && name == m.entry->name)
            return &m;
    return nullptr;
}

// Only E_WARNING goes to the warnings; every other level that was queued lands among the notices.
void drain_messages(std::vector<std::string> &warnings, std::vector<std::string> &notices) {
    for (Message &m : ts.messages)
        (m.level == E_WARNING ? warnings : notices).push_back(m.text);
    ts.messages.clear();
}

} // namespace

int api_number() { return ENGINE_API_NO; }
const char *build_id() { return ENGINE_BUILD_ID; }

std::string load_module(const std::string &path, zend_module_entry **out) {
    engine_init();
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so module_symbol has to
    // search through the handle kept in modules.
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return std::string("Unable to load dynamic library '") + path + "' - " + dlerror();
    typedef zend_module_entry *(*get_module_fn)(void);
    get_module_fn get = reinterpret_cast<get_module_fn>(dlsym(handle, "get_module"));
    if (!get) {
        dlclose(handle);
        return "Invalid library (maybe not a PHP library) '" + path + "'";
    }
    zend_module_entry *entry = get();
    if (!entry)
        return "Invalid library (get_module gave nothing) '" + path + "'";
    // The checks from here to the module's name come before anything is registered, so a mismatch
    // leaves the function table and the module list as they were.
    if (entry->zend_api != ENGINE_API_NO)
        return std::string(entry->name ? entry->name : "?") +
               ": Unable to initialize module\nModule compiled with module API=" + std::to_string(entry->zend_api) +
               "\nPHP    compiled with module API=" + std::to_string(ENGINE_API_NO) +
               "\nThese options need to match\n";
    if (!entry->build_id || strcmp(entry->build_id, ENGINE_BUILD_ID) != 0)
        return std::string(entry->name ? entry->name : "?") + ": Unable to initialize module\nModule compiled with build ID=" +
               (entry->build_id ? entry->build_id : "") + "\nPHP    compiled with build ID=" + ENGINE_BUILD_ID +
               "\nThese options need to match\n";
    if (entry->size != sizeof(zend_module_entry))
        return "module entry of a foreign layout";
#ifdef ZTS
    if (entry->zts != 1)
        return "module built without thread safety";
#else
    if (entry->zts != 0)
        return "module built with thread safety";
#endif
    if (!entry->name)
        return "module without a name";

    std::lock_guard<std::recursive_mutex> g(engine_lock);
    if (find_module(entry->name))
        return std::string("Module '") + entry->name + "' already loaded";
    // A first pass that changes nothing: a name already taken or a missing handler refuses the
    // module before any of its functions is added.
    for (const zend_function_entry *fe = entry->functions; fe && fe->fname; ++fe) {
        std::string name = lower(fe->fname);
        if (functions.count(name))
            return "Function registration failed - duplicate name - " + name;
        if (!fe->handler)
            return "function without a handler - " + name;
    }
    for (const zend_function_entry *fe = entry->functions; fe && fe->fname; ++fe)
        functions.emplace(lower(fe->fname), Function{fe, fe->fname});
    modules.push_back(Module{entry, handle});
    // The number must be in place before start-up, which receives it and passes it on when it
    // registers constants and resource types.
    entry->module_number = int(modules.size());
    entry->type = MODULE_PERSISTENT;
    entry->handle = handle;

#ifdef ZTS
    // The module's globals are allocated and constructed before its start-up function runs, since
    // that function may already use them.
    void ***tsrm_ls = thread_ls();
    if (entry->globals_size)
        ts_allocate_id(entry->globals_id_ptr, entry->globals_size, (ts_allocate_ctor)entry->globals_ctor,
                       (ts_allocate_dtor)entry->globals_dtor);
#else
    if (entry->globals_size && entry->globals_ctor)
        entry->globals_ctor(entry->globals_ptr);
#endif
    int rc = FAILURE;
    // A fatal error during start-up comes back here as false, with its text still in ts.message. A
    // module without a start-up function counts as started.
    bool ok = guarded([&] {
        if (entry->module_startup_func)
            rc = entry->module_startup_func(MODULE_PERSISTENT, entry->module_number TSRMLS_CC);
        else
            rc = SUCCESS;
    });
    if (!ok)
        return std::string("Fatal error in module start-up: ") + ts.message;
    if (rc != SUCCESS)
        return std::string("Unable to start ") + entry->name + " module";
    // Set only after success; requests and shutdown go by this flag, so neither calls into a
    // module that did not start.
    entry->module_started = 1;
    if (out)
        *out = entry;
    return "";
}

void shutdown_modules() {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
#ifdef ZTS
    void ***tsrm_ls = thread_ls();
#endif
    // Backwards through the load order, so a module goes down before the ones that were loaded
    // ahead of it.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        zend_module_entry *entry = it->entry;
        if (!entry->module_started)
            continue;
        guarded([&] {
            if (entry->module_shutdown_func)
                entry->module_shutdown_func(entry->type, entry->module_number TSRMLS_CC);
        });
        // Cleared even when shutdown ended in a fatal error, so a second call of shutdown_modules
        // does not run it again.
        entry->module_started = 0;
    }
}

const zend_module_entry *module(const std::string &name) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    Module *m = find_module(name);
    return m ? m->entry : nullptr;
}

std::string module_info(const std::string &name) {
    zend_module_entry *entry;
    {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        Module *m = find_module(name);
        if (!m)
            return "";
        entry = m->entry;
    }
#ifdef ZTS
    void ***tsrm_ls = thread_ls();
#endif
    // php_printf appends to this buffer, so it is emptied first and then holds just what info_func
    // prints. After a fatal error the part printed so far is returned.
    ts.output.clear();
    if (entry->info_func)
        guarded([&] { entry->info_func(entry TSRMLS_CC); });
    std::string out;
    out.swap(ts.output);
    return out;
}

void *module_symbol(const std::string &name, const std::string &symbol) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    Module *m = find_module(name);
    return m ? dlsym(m->handle, symbol.c_str()) : nullptr;
}

void *active_class_entry() { return cg()->active_class_entry; }
void set_active_class_entry(void *entry) { cg()->active_class_entry = static_cast<zend_class_entry *>(entry); }

int resource_type_count() {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    return int(resource_types.size());
}

std::string resource_type_name(int id) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    if (id < 1 || size_t(id) > resource_types.size())
        return "";
    return resource_types[size_t(id) - 1].name;
}

bool constant(const std::string &name, long *value, int *flags, int *module_number) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    // Looks up the stored key as it is, without the case rules of zend_get_constant: a
    // case-insensitive constant is found only by its lower-case name.
    auto it = constants.find(name);
    if (it == constants.end())
        return false;
    if (value)
        *value = it->second.value;
    if (flags)
        *flags = it->second.flags;
    if (module_number)
        *module_number = it->second.module_number;
    return true;
}

FunctionInfo function_info(const std::string &php_name) {
    FunctionInfo info;
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    auto it = functions.find(lower(php_name));
    if (it == functions.end())
        return info;
    const zend_function_entry *fe = it->second.entry;
    info.found = true;
    info.num_args = int(fe->num_args);
    info.has_arg_info = fe->arg_info != nullptr;
    if (fe->arg_info) {
        // Entry 0 is the head (required count, return by reference); the
        // argument entries follow.
        info.required_num_args = fe->arg_info[0].required_num_args;
        for (zend_uint i = 1; i <= fe->num_args; ++i)
            if (fe->arg_info[i].pass_by_reference)
                info.any_by_reference = true;
    }
    return info;
}

std::vector<std::string> function_names() {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    std::vector<std::string> names;
    for (const auto &f : functions)
        names.push_back(f.first);
    return names;
}

// A type of another extension, for passing a wrapper a resource that is not its own. It has no
// destructor, and its module number 0 belongs to no loaded module, as those count from 1.
int register_foreign_resource_type(const std::string &name) {
    std::lock_guard<std::recursive_mutex> g(engine_lock);
    resource_types.push_back(ResourceType{nullptr, nullptr, name, 0});
    return int(resource_types.size());
}

long request_blocks_in_use() { return long(ts.blocks.size()); }

// ---- requests ------------------------------------------------------------------------------------

Request::Request() {
    if (ts.in_request)
        misuse("a second request on one thread");
    ts.in_request = true;
    ts.messages.clear();
    // The list is copied under the lock and the functions are called after it is released, so
    // requests on several threads can start at the same time.
    std::vector<zend_module_entry *> started;
    {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        for (Module &m : modules)
            if (m.entry->module_started)
                started.push_back(m.entry);
    }
#ifdef ZTS
    void ***tsrm_ls = thread_ls();
#endif
    for (zend_module_entry *entry : started) {
        bool ok = guarded([&] {
            if (entry->request_startup_func)
                entry->request_startup_func(entry->type, entry->module_number TSRMLS_CC);
        });
        // The other modules are still started after a failure, and the text of the last one is
        // kept. With ended_ set, each later call returns null without reaching a handler.
        if (!ok) {
            ended_ = true;
            fatal_ = ts.message;
            fatal_level_ = ts.fatal_level;
        }
    }
}

Request::~Request() { end(); }

// Takes over the caller's reference. A Var is an index into vars_, which only grows, so it stays
// valid until the request ends.
Var Request::keep(zval *value) {
    vars_.push_back(value);
    return Var{int(vars_.size() - 1)};
}

static zval *new_zval() {
    zval *z = static_cast<zval *>(emalloc(sizeof(zval)));
    memset(z, 0, sizeof *z);
    z->type = IS_NULL;
    z->refcount__gc = 1;
    return z;
}

Var Request::null() { return keep(new_zval()); }

Var Request::integer(long value) {
    zval *z = new_zval();
    ZVAL_LONG(z, value);
    return keep(z);
}

Var Request::boolean(bool value) {
    zval *z = new_zval();
    ZVAL_BOOL(z, value);
    return keep(z);
}

Var Request::real(double value) {
    zval *z = new_zval();
    ZVAL_DOUBLE(z, value);
    return keep(z);
}

Var Request::string(const std::string &bytes) {
    zval *z = new_zval();
    ZVAL_STRINGL(z, bytes.data(), bytes.size(), 1);
    return keep(z);
}

Var Request::array(const std::vector<Var> &items) {
    zval *z = new_zval();
    z->type = IS_ARRAY;
    z->value.ht = new HashTable;
    for (size_t i = 0; i < items.size(); ++i) {
        // The array shares the variable's zval and holds a reference of its own, so unsetting the
        // variable does not free the item.
        zval *item = vars_.at(size_t(items[i].index));
        item->refcount__gc++;
        // The index becomes a text key with its NUL, so item 0 is stored under "0" plus the NUL, 2
        // bytes in all.
        z->value.ht->items.emplace(std::to_string(i) + std::string(1, '\0'), item);
    }
    return keep(z);
}

Var Request::object() {
    zval *z = new_zval();
    ts.objects.push_back(ObjectEntry{new HashTable, 1});
    z->type = IS_OBJECT;
    z->value.obj.handle = zend_uint(ts.objects.size() - 1);
    z->value.obj.handlers = &std_object_handlers;
    return keep(z);
}

void Request::set_property(Var object, const std::string &name, Var value) {
    zval *o = vars_.at(size_t(object.index));
    if (o->type != IS_OBJECT)
        misuse("set_property on a value that is not an object");
    zval *v = vars_.at(size_t(value.index));
    // The new value gains its reference before the old one is released. Setting a property again
    // to the zval it already holds would otherwise be able to free it in between.
    v->refcount__gc++;
    HashTable *props = ts.objects[o->value.obj.handle].properties;
    std::string key = name + std::string(1, '\0');
    auto it = props->items.find(key);
    if (it != props->items.end()) {
        zval *old = it->second;
        it->second = v;
        zval_ptr_dtor(&old);
    } else {
        props->items.emplace(key, v);
    }
}

Var Request::foreign_resource(int type, void *pointer) {
    zval *z = new_zval();
#ifdef ZTS
    zend_register_resource(z, pointer, type, thread_ls());
#else
    zend_register_resource(z, pointer, type);
#endif
    return keep(z);
}

Var Request::call(const std::string &name, const std::vector<Var> &args) {
    // After a fatal error the request is over for the script: calls do nothing and give null,
    // until end cleans up.
    if (ended_)
        return null();
    const zend_function_entry *fe = nullptr;
    std::string fname = lower(name);
    {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        auto it = functions.find(fname);
        if (it != functions.end())
            fe = it->second.entry;
    }
    if (!fe) {
        ended_ = true;
        fatal_ = "Call to undefined function " + name + "()";
        fatal_level_ = E_ERROR;
        return null();
    }
    // By-value arguments share the caller's zvals (one more reference each);
    // the call's slots are released when it returns.
    std::vector<zval *> slots;
    for (const Var &a : args) {
        zval *z = vars_.at(size_t(a.index));
        z->refcount__gc++;
        slots.push_back(z);
    }
    // Starts as PHP NULL, which is what the caller gets when the handler sets no result.
    zval *result = new_zval();
    Frame frame;
    frame.name = fe->fname;
    frame.argc = int(slots.size());
    // Taken only after the last push_back, which could have moved the array. From here to the
    // release below, slots must not grow.
    frame.slots = slots.data();
    ts.frames.push_back(&frame);
    int failed = run_handler(fe, frame.argc, result);
    // run_handler returns here after a fatal error too, so the frame leaves the stack before the
    // local it points to goes away.
    ts.frames.pop_back();
    // Releases what the slots hold now: the caller's zval, or the private copy a handler put in
    // its place. The caller's own reference is not touched.
    for (zval *&slot : slots)
        zval_ptr_dtor(&slot);
    drain_messages(warnings_, notices_);
    // The warnings raised before the fatal error have been collected by now. The unfinished result
    // is dropped and the caller gets a fresh null.
    if (failed) {
        ended_ = true;
        fatal_ = ts.message;
        fatal_level_ = ts.fatal_level;
        zval_ptr_dtor(&result);
        return null();
    }
    return keep(result);
}

void Request::clear_messages() {
    warnings_.clear();
    notices_.clear();
}

int Request::type(Var v) const { return vars_.at(size_t(v.index))->type; }
long Request::lval(Var v) const { return vars_.at(size_t(v.index))->value.lval; }
double Request::dval(Var v) const { return vars_.at(size_t(v.index))->value.dval; }

std::string Request::str(Var v) const {
    const zval *z = vars_.at(size_t(v.index));
    if (z->type != IS_STRING)
        return "";
    return std::string(z->value.str.val, size_t(z->value.str.len));
}

int Request::refcount(Var v) const { return int(vars_.at(size_t(v.index))->refcount__gc); }

long Request::handle(Var v) const {
    const zval *z = vars_.at(size_t(v.index));
    // A value that is not a resource gives 0, which resource_entry treats as no resource. The
    // look-ups below therefore answer -1 or null for it.
    return z->type == IS_RESOURCE ? z->value.lval : 0;
}

int Request::resource_type(Var v) const {
    zend_rsrc_list_entry *entry = resource_entry(handle(v));
    return entry ? entry->type : -1;
}

std::string Request::resource_type_name(Var v) const {
    int type = resource_type(v);
    return type < 0 ? "Unknown" : php5::resource_type_name(type);
}

void *Request::resource_pointer(Var v) const {
    zend_rsrc_list_entry *entry = resource_entry(handle(v));
    return entry ? entry->ptr : nullptr;
}

zval *Request::raw(Var v) const { return vars_.at(size_t(v.index)); }

int Request::resource_count() const {
    int n = 0;
    for (zend_rsrc_list_entry *e : ts.resources)
        if (e)
            ++n;
    return n;
}

void Request::unset(Var v) {
    zval *&z = vars_.at(size_t(v.index));
    if (!z)
        return;
    zval_ptr_dtor(&z);
    // Leaves the position in vars_ empty, so other Vars keep their index and end does not release
    // the value twice.
    z = nullptr;
}

// Closes the resource whatever its reference count. Values that carry the handle stay resources
// but no longer lead to an entry, which is how a closed resource looks to a wrapper.
void Request::release_resource(Var v) {
    long h = handle(v);
    if (resource_entry(h))
        resource_destroy(int(h));
}

long Request::end() {
    // Makes end safe to repeat: the destructor calls it as well, and a second call does nothing
    // and returns 0.
    if (finished_)
        return 0;
    finished_ = true;
    std::vector<zend_module_entry *> started;
    {
        std::lock_guard<std::recursive_mutex> g(engine_lock);
        for (Module &m : modules)
            if (m.entry->module_started)
                started.push_back(m.entry);
    }
#ifdef ZTS
    void ***tsrm_ls = thread_ls();
#endif
    // The modules' request shutdown comes first, while the variables and resources of the request
    // still exist. Each runs under its own bailout point, so a fatal error in one does not skip
    // the next.
    for (zend_module_entry *entry : started)
        guarded([&] {
            if (entry->request_shutdown_func)
                entry->request_shutdown_func(entry->type, entry->module_number TSRMLS_CC);
        });
    for (zval *&z : vars_)
        if (z) {
            zval_ptr_dtor(&z);
            z = nullptr;
        }
    // What still lives is closed newest first. Index 0 is the reserved entry and is left out.
    for (size_t h = ts.resources.size(); h-- > 1;)
        if (ts.resources[h])
            resource_destroy(int(h));
    ts.resources.assign(1, nullptr);
    for (size_t h = 1; h < ts.objects.size(); ++h) {
        HashTable *props = ts.objects[h].properties;
        ts.objects[h].properties = nullptr;
        ts.objects[h].refcount = 0;
        table_destroy(props);
    }
    ts.objects.assign(1, ObjectEntry{});
    // Collected last, so messages raised by shutdown functions and resource destructors are still
    // seen.
    drain_messages(warnings_, notices_);
    // Counted before the blocks are freed: whatever is left was released by nobody, including
    // memory that a handler held when a fatal error jumped past its clean-up.
    long leaked = long(ts.blocks.size());
    for (void *block : ts.blocks)
        free(block);
    ts.blocks.clear();
    ts.in_request = false;
    return leaked;
}

} // namespace php5
