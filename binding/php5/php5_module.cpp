// The tavrix extension for the PHP 5 engine interface (PHP 5.5 and 5.6,
// with and without thread safety): module entry, start-up and the other
// module callbacks, the binding's error globals, the conversions between
// PHP values and records, the resource destructor, the two flag functions
// and, through wrap_contract.h, every generated wrapper.
//
// Built once per deliverable: ZTS selects the thread-safe engine interface,
// TVX_PHP5_MINOR (5 or 6) the engine's module API.
#include "binding/php5/engine/php5_engine.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "binding/common/registry.h"
#include "tavrix/alive.h"

#if TVX_PHP5_MINOR == 5
#define TVX_ZEND_API 20121212
#define TVX_ZEND_API_TEXT "20121212"
#elif TVX_PHP5_MINOR == 6
#define TVX_ZEND_API 20131226
#define TVX_ZEND_API_TEXT "20131226"
#else
#error "TVX_PHP5_MINOR must be 5 or 6"
#endif

#ifdef ZTS
#define TVX_BUILD_ID "API" TVX_ZEND_API_TEXT ",TS"
#define TVX_ZTS 1
#else
#define TVX_BUILD_ID "API" TVX_ZEND_API_TEXT ",NTS"
#define TVX_ZTS 0
#endif

// The module's exported names (everything else stays inside the module).
#define TVX_VISIBLE __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Error globals
// ---------------------------------------------------------------------------

static const char swig_default_error_message[] = "Unknown error occurred";
static const int swig_default_error_code = E_ERROR;

typedef struct zend_tavrix_globals {
    const char *error_message;
    int error_code;
} zend_tavrix_globals;

#ifdef ZTS
extern "C" {
TVX_VISIBLE int tavrix_globals_id;
}
#define TVX_G(v) TSRMG(tavrix_globals_id, zend_tavrix_globals *, v)
#else
extern "C" {
TVX_VISIBLE zend_tavrix_globals tavrix_globals;
}
#define TVX_G(v) (tavrix_globals.v)
#endif

// The record's only initialisation; it owns nothing.
static void swig_globals_init(void *globals TSRMLS_DC)
{
    zend_tavrix_globals *g = static_cast<zend_tavrix_globals *>(globals);
    g->error_message = swig_default_error_message;
    g->error_code = swig_default_error_code;
}

static inline void swig_error_reset(TSRMLS_D)
{
    TVX_G(error_message) = swig_default_error_message;
    TVX_G(error_code) = swig_default_error_code;
}

// error_code is always E_ERROR: the engine ends the request there and
// control does not come back.
__attribute__((noreturn)) static void swig_error_raise(TSRMLS_D)
{
    zend_error(TVX_G(error_code), "%s", TVX_G(error_message));
    __builtin_unreachable();
}

__attribute__((noreturn, cold)) static void tvx_type_error(const char *text TSRMLS_DC)
{
    TVX_G(error_code) = E_ERROR;
    TVX_G(error_message) = text;
    swig_error_raise(TSRMLS_C);
}

// ---------------------------------------------------------------------------
// The registry constant
// ---------------------------------------------------------------------------

static swig_module_record *swig_module_get(void *ctx)
{
#ifdef ZTS
    void ***tsrm_ls = static_cast<void ***>(ctx);
#else
    (void)ctx;
#endif
    zval value;
    memset(&value, 0, sizeof value);
    swig_module_record *module = NULL;
    // The engine's lookup counts no terminating NUL: 30.
    if (zend_get_constant(SWIG_RUNTIME_CONSTANT, sizeof(SWIG_RUNTIME_CONSTANT) - 1, &value TSRMLS_CC)) {
        if (Z_TYPE_P(&value) == IS_LONG)
            module = reinterpret_cast<swig_module_record *>(static_cast<uintptr_t>(Z_LVAL_P(&value)));
        zval_dtor(&value);
    }
    return module;
}

static void swig_module_set(swig_module_record *module, void *ctx)
{
#ifdef ZTS
    void ***tsrm_ls = static_cast<void ***>(ctx);
#else
    (void)ctx;
#endif
    // The PHP 5 engine counts the terminating NUL: 31.
    zend_register_long_constant(SWIG_RUNTIME_CONSTANT, sizeof(SWIG_RUNTIME_CONSTANT),
                                static_cast<long>(reinterpret_cast<uintptr_t>(module)), CONST_CS | CONST_PERSISTENT,
                                0 TSRMLS_CC);
}

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

// The destructor of every resource type: frees the payload, never the record.
static void swig_default_resource_destroy(zend_rsrc_list_entry *rsrc TSRMLS_DC)
{
    efree(rsrc->ptr);
}

static int swig_register_one(const char *name, void *ctx)
{
    int module_number = *static_cast<int *>(ctx);
    return zend_register_list_destructors_ex(swig_default_resource_destroy, NULL, name, module_number);
}

// 1 when the resource type id is one of this module's.
static int swig_own_resource_type(int type)
{
    for (int i = 0; i < SWIG_TYPE_COUNT; ++i)
        if (swig_resource_type_ids[i] == type)
            return 1;
    return 0;
}

// The record address of a live resource of the expected type (with no
// expected type: of any type of the registry), or NULL.  The resource's type
// name is checked before its payload is read: the payload of another
// extension's resource is not ours to read.
static void *swig_resource_to_pointer(zval *z, swig_type_record *expected TSRMLS_DC)
{
    int type = -1;
    void *payload = zend_list_find((int)Z_RESVAL_P(z), &type TSRMLS_CC);
    if (!payload)
        return NULL;
    const char *type_name = zend_rsrc_list_get_rsrc_type((int)Z_RESVAL_P(z) TSRMLS_CC);
    if (!type_name)
        return NULL;
    void *pointer;
    if (expected) {
        swig_cast_record *cast = swig_cast_lookup(type_name, expected);
        if (!cast)
            return NULL;
        pointer = swig_cast_apply(cast, static_cast<swig_resource_value *>(payload)->pointer);
    } else {
        if (!swig_type_lookup_mangled(&swig_module, &swig_module, type_name))
            return NULL;
        pointer = static_cast<swig_resource_value *>(payload)->pointer;
    }
    return pointer;
}

// 0 and *out, or -1 when the value does not convert.
static int swig_zval_to_pointer(zval *z, void **out, swig_type_record *expected, int flags TSRMLS_DC)
{
    (void)flags;
    switch (Z_TYPE_P(z)) {
    case IS_NULL:
        *out = NULL;
        return 0;
    case IS_RESOURCE:
        *out = swig_resource_to_pointer(z, expected TSRMLS_CC);
        return *out ? 0 : -1;
    case IS_OBJECT: {
        HashTable *properties = Z_OBJPROP_P(z);
        void *found = NULL;
        // The engine's hash keys count the terminating NUL.
        if (properties && zend_hash_find(properties, "_cPtr", sizeof("_cPtr"), &found) == SUCCESS) {
            zval *inner = *static_cast<zval **>(found);
            if (Z_TYPE_P(inner) == IS_RESOURCE) {
                *out = swig_resource_to_pointer(inner, expected TSRMLS_CC);
                return *out ? 0 : -1;
            }
        }
        return -1;
    }
    default:
        return -1;
    }
}

static void swig_pointer_to_zval(zval *z, void *pointer, swig_type_record *type, int flags TSRMLS_DC)
{
    if (!pointer) {
        ZVAL_NULL(z);
        return;
    }
    if (!type->client_data)
        zend_error(E_ERROR, "Type: %s not registered with zend", type->name);
    int id = *static_cast<int *>(type->client_data);
    if (id == 0)
        zend_error(E_ERROR, "Type: %s failed to register with zend", type->name);
    swig_resource_value *value = static_cast<swig_resource_value *>(emalloc(sizeof(swig_resource_value)));
    value->pointer = pointer;
    value->newobject = flags & 1;
    zend_register_resource(z, value, id TSRMLS_CC);
}

// ---------------------------------------------------------------------------
// Argument conversions used by the generated wrappers
// ---------------------------------------------------------------------------

// Values already of the wanted type are read as they are; any other value is
// converted in the call's own slot, separated first from the script's
// variable, so the script's variables keep their values.
static inline long tvx_arg_long(zval **slot)
{
    if (Z_TYPE_P(*slot) != IS_LONG) {
        SEPARATE_ZVAL_IF_NOT_REF(slot);
        convert_to_long(*slot);
    }
    return Z_LVAL_P(*slot);
}

// A 64-bit argument.  An engine whose integers are narrower (i386) carries
// larger values as floats or numeric text: those reach the library whole.
static inline long long tvx_arg_longlong(zval **slot)
{
#if LONG_MAX < LLONG_MAX
    if (Z_TYPE_P(*slot) == IS_DOUBLE) {
        double d = Z_DVAL_P(*slot);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return (long long)d;
    } else if (Z_TYPE_P(*slot) == IS_STRING) {
        const char *text = Z_STRVAL_P(*slot);
        char *end = NULL;
        errno = 0;
        long long v = strtoll(text, &end, 10);
        if (end != text && errno == 0)
            return v;
    }
#endif
    return (long long)tvx_arg_long(slot);
}

// A 64-bit result beyond the engine's integers (i386) becomes a float, as
// the engine's own integer arithmetic does when it overflows.
static inline void tvx_return_longlong(zval *result, long long v)
{
#if LONG_MAX < LLONG_MAX
    if (v < LONG_MIN || v > LONG_MAX) {
        ZVAL_DOUBLE(result, (double)v);
        return;
    }
#endif
    ZVAL_LONG(result, (long)v);
}

static inline double tvx_arg_double(zval **slot)
{
    if (Z_TYPE_P(*slot) != IS_DOUBLE) {
        SEPARATE_ZVAL_IF_NOT_REF(slot);
        convert_to_double(*slot);
    }
    return Z_DVAL_P(*slot);
}

static inline const char *tvx_arg_string(zval **slot)
{
    if (Z_TYPE_P(*slot) == IS_NULL)
        return NULL;
    if (Z_TYPE_P(*slot) != IS_STRING) {
        SEPARATE_ZVAL_IF_NOT_REF(slot);
        convert_to_string(*slot);
    }
    return Z_STRVAL_P(*slot);
}

// The record address that the argument carries; raises the type error
// (which ends the request) for anything but NULL, a live resource of the
// expected type whose record is alive, or an object holding one.
static inline void *tvx_arg_record(zval **slot, int type, const char *record, const char *error_text TSRMLS_DC)
{
    void *pointer = NULL;
    if (swig_zval_to_pointer(*slot, &pointer, swig_module.types[type], 0 TSRMLS_CC) < 0)
        tvx_type_error(error_text TSRMLS_CC);
    if (pointer && !tvx_record_alive_as(pointer, record))
        tvx_type_error(error_text TSRMLS_CC);
    return pointer;
}

// ---------------------------------------------------------------------------
// The wrapper contract for this engine (binding/common/wrap_contract.h)
// ---------------------------------------------------------------------------

#define TVX_W_FUNCTION(name) static void tvx_w_##name(INTERNAL_FUNCTION_PARAMETERS)

#define TVX_W_BEGIN(n)                                                                                             \
    zval **tvx_args[(n) > 0 ? (n) : 1];                                                                            \
    swig_error_reset(TSRMLS_C);                                                                                    \
    if (ZEND_NUM_ARGS() != (n) || zend_get_parameters_array_ex((n), tvx_args TSRMLS_CC) != SUCCESS) {              \
        zend_wrong_param_count(TSRMLS_C);                                                                          \
        return;                                                                                                    \
    }

#define TVX_W_INT(i) tvx_w_int32(tvx_arg_long(tvx_args[i]))
#define TVX_W_LONGLONG(i) tvx_arg_longlong(tvx_args[i])
#define TVX_W_DOUBLE(i) tvx_arg_double(tvx_args[i])
#define TVX_W_STRING(i, a) ((a) = tvx_arg_string(tvx_args[i]))
#define TVX_W_RECORD(i, a, T, name, text) ((a) = tvx_arg_record(tvx_args[i], (T), (name), (text)TSRMLS_CC))
// The untyped argument of the six destroy functions: T is the function's own
// type, so a record of any other kind is refused like a foreign value.
#define TVX_W_ANY_RECORD(i, a, T, name, text) ((a) = tvx_arg_record(tvx_args[i], (T), (name), (text)TSRMLS_CC))
// Converted copies live in the call's own slots, which the engine releases.
#define TVX_W_RELEASE() ((void)0)

#define TVX_W_RETURN_VOID() ((void)0)
#define TVX_W_RETURN_INT(v) ZVAL_LONG(return_value, (long)(int)(v))
#define TVX_W_RETURN_LONGLONG(v) tvx_return_longlong(return_value, (long long)(v))
#define TVX_W_RETURN_DOUBLE(v) ZVAL_DOUBLE(return_value, (double)(v))
#define TVX_W_RETURN_STRING(s)                                                                                     \
    do {                                                                                                           \
        const char *tvx_s_ = (s);                                                                                  \
        if (tvx_s_)                                                                                                \
            ZVAL_STRINGL(return_value, tvx_s_, strlen(tvx_s_), 1);                                                 \
        else                                                                                                       \
            ZVAL_NULL(return_value);                                                                               \
    } while (0)
#define TVX_W_RETURN_RECORD(p, T) swig_pointer_to_zval(return_value, (p), swig_module.types[T], 0 TSRMLS_CC)

// Arguments pass by value and carry no name, class or type hint; the head
// entry declares no required count.
#define TVX_P5_ARG {NULL, 0, NULL, 0, 0, 0, 0, 0, 0}
#define TVX_P5_ARGS_0
#define TVX_P5_ARGS_1 , TVX_P5_ARG
#define TVX_P5_ARGS_2 TVX_P5_ARGS_1, TVX_P5_ARG
#define TVX_P5_ARGS_3 TVX_P5_ARGS_2, TVX_P5_ARG
#define TVX_P5_ARGS_4 TVX_P5_ARGS_3, TVX_P5_ARG
#define TVX_P5_ARGS_5 TVX_P5_ARGS_4, TVX_P5_ARG
#define TVX_P5_ARGS_6 TVX_P5_ARGS_5, TVX_P5_ARG
#define TVX_P5_ARGS_7 TVX_P5_ARGS_6, TVX_P5_ARG
#define TVX_P5_ARGS_8 TVX_P5_ARGS_7, TVX_P5_ARG
#define TVX_P5_ARGS_9 TVX_P5_ARGS_8, TVX_P5_ARG
#define TVX_W_ARGINFO(n) static const zend_arg_info tvx_arginfo_##n[] = {TVX_P5_ARG TVX_P5_ARGS_##n};

#define TVX_W_TABLE_BEGIN static const zend_function_entry tavrix_functions[] = {
#define TVX_W_ENTRY(php_name, name, n) {php_name, tvx_w_##name, tvx_arginfo_##n, (n), 0},
#define TVX_W_TABLE_END                                                                                            \
    {"swig_tavrix_alter_newobject", swig_tavrix_alter_newobject, NULL, 0, 0},                                     \
        {"swig_tavrix_get_newobject", swig_tavrix_get_newobject, NULL, 0, 0}, {NULL, NULL, NULL, 0, 0}};

// ---------------------------------------------------------------------------
// The flag functions
// ---------------------------------------------------------------------------

// The payload of a live resource made by this module, or NULL: anything else
// is neither read nor changed.
static swig_resource_value *tvx_own_payload(zval *z TSRMLS_DC)
{
    if (Z_TYPE_P(z) != IS_RESOURCE)
        return NULL;
    int type = -1;
    void *payload = zend_list_find((int)Z_RESVAL_P(z), &type TSRMLS_CC);
    if (!payload || !swig_own_resource_type(type))
        return NULL;
    return static_cast<swig_resource_value *>(payload);
}

// swig_tavrix_alter_newobject(resource, flag): sets the resource's owned
// flag; NULL.  Any first argument but a live resource of this module is
// left alone.
static void swig_tavrix_alter_newobject(INTERNAL_FUNCTION_PARAMETERS)
{
    zval **args[2];
    swig_error_reset(TSRMLS_C);
    if (ZEND_NUM_ARGS() != 2 || zend_get_parameters_array_ex(2, args TSRMLS_CC) != SUCCESS) {
        zend_wrong_param_count(TSRMLS_C);
        return;
    }
    swig_resource_value *value = tvx_own_payload(*args[0] TSRMLS_CC);
    if (value)
        value->newobject = zval_is_true(*args[1]) ? 1 : 0;
}

// swig_tavrix_get_newobject(resource): the resource's owned flag as an
// integer; NULL for anything but a live resource of this module.
static void swig_tavrix_get_newobject(INTERNAL_FUNCTION_PARAMETERS)
{
    zval **args[1];
    swig_error_reset(TSRMLS_C);
    if (ZEND_NUM_ARGS() != 1 || zend_get_parameters_array_ex(1, args TSRMLS_CC) != SUCCESS) {
        zend_wrong_param_count(TSRMLS_C);
        return;
    }
    swig_resource_value *value = tvx_own_payload(*args[0] TSRMLS_CC);
    if (value)
        ZVAL_LONG(return_value, value->newobject);
}

// ---------------------------------------------------------------------------
// The generated wrappers and the function table
// ---------------------------------------------------------------------------

#include "binding/common/wrap_contract.h"

#include "tavrix_wrappers.inc"

// ---------------------------------------------------------------------------
// Module callbacks and entry
// ---------------------------------------------------------------------------

extern "C" {

static int zm_startup_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
#ifdef ZTS
    swig_registry_hooks hooks = {swig_module_get, swig_module_set, tsrm_ls, 1};
#else
    swig_registry_hooks hooks = {swig_module_get, swig_module_set, NULL, 0};
#endif
    swig_module_init(&hooks);
#ifdef ZTS
    ts_allocate_id(&tavrix_globals_id, sizeof(zend_tavrix_globals), swig_globals_init, NULL);
#else
    swig_globals_init(&tavrix_globals);
#endif
    swig_register_resource_types(swig_register_one, &module_number);
    CG(active_class_entry) = NULL;
    return SUCCESS;
}

static int zm_shutdown_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
    (void)module_number;
#ifdef ZTS
    ts_free_id(tavrix_globals_id);
#endif
    return SUCCESS;
}

static int zm_activate_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
    (void)module_number;
    return SUCCESS;
}

static int zm_deactivate_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
    (void)module_number;
    return SUCCESS;
}

static void zm_info_tavrix(zend_module_entry *module TSRMLS_DC)
{
    (void)module;
}

} // extern "C"

extern "C" {

TVX_VISIBLE zend_module_entry tavrix_module_entry = {
    sizeof(zend_module_entry),
    TVX_ZEND_API,
    0, // debug
    TVX_ZTS,
    NULL, // ini entries
    NULL, // dependencies
    "tavrix",
    tavrix_functions,
    zm_startup_tavrix,
    zm_shutdown_tavrix,
    zm_activate_tavrix,
    zm_deactivate_tavrix,
    zm_info_tavrix,
    NULL, // version
    0,    // globals size: start-up sets the globals up itself
    NULL, // globals id / pointer
    NULL, // globals constructor
    NULL, // globals destructor
    NULL, // post deactivation
    0,
    0,
    NULL,
    0,
    TVX_BUILD_ID,
};

TVX_VISIBLE zend_module_entry *SWIG_module_entry = &tavrix_module_entry;

TVX_VISIBLE zend_module_entry *get_module(void)
{
    return &tavrix_module_entry;
}

} // extern "C"
