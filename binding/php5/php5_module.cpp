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
    // The running request's number (swig_request_number), kept here so
    // that the wrappers reach it where they reach the error globals.
    unsigned long long request;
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
    g->request = 0;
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

// The record address of a live resource of this request and of the expected
// type (with no expected type: of any type of the registry), or NULL.  The
// resource's type name is checked before its payload is read: the payload
// of another extension's resource is not ours to read.
static void *swig_resource_to_pointer(zval *z, swig_type_record *expected TSRMLS_DC)
{
    int type = -1;
    void *payload = zend_list_find((int)Z_RESVAL_P(z), &type TSRMLS_CC);
    if (!payload)
        return NULL;
    // A resource this module made for the expected type, whose record was
    // found alive since the count of deaths last moved: no look-up.
    bool own = expected && expected->client_data && type == *static_cast<const int *>(expected->client_data);
    if (own) {
        const swig_resource_value *value = static_cast<const swig_resource_value *>(payload);
        if (value->checked == tvx_record_deaths())
            return value->pointer;
    }
    const char *type_name = zend_rsrc_list_get_rsrc_type((int)Z_RESVAL_P(z) TSRMLS_CC);
    if (!type_name)
        return NULL;
    // The type is known to be ours from here on: the payload may be read.
    void *pointer;
    if (expected) {
        swig_cast_record *cast = swig_cast_lookup(type_name, expected);
        if (!cast)
            return NULL;
        swig_resource_value *value = static_cast<swig_resource_value *>(payload);
        pointer = swig_cast_apply(cast, value->pointer);
        // Resources belong to the request that made them; the record is the
        // one the resource was made for, not a later one that took its
        // address after it was freed.
        if (value->request != TVX_G(request))
            return NULL;
        unsigned long long deaths = tvx_record_deaths();
        if (!value->serial || tvx_record_serial_as(pointer, expected->name + 3) != value->serial)
            return NULL;
        // Found alive, in this request, under the resource's own type: the
        // next check may skip the table until the count of deaths moves.
        if (own)
            value->checked = deaths;
    } else {
        if (!swig_type_lookup_mangled(&swig_module, &swig_module, type_name))
            return NULL;
        pointer = static_cast<swig_resource_value *>(payload)->pointer;
    }
    // Resources belong to the request that made them.
    if (static_cast<swig_resource_value *>(payload)->request != TVX_G(request))
        return NULL;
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
    // The life the record has now: a later record at the same address has
    // another one.  The sessions a request opens are closed at its end.
    unsigned long long deaths = tvx_record_deaths();
    unsigned long long serial = tvx_record_serial_as(pointer, type->name + 3);
    if (serial && strcmp(type->name, "_p_session") == 0)
        swig_request_keep(pointer, serial);
    swig_resource_value *value = static_cast<swig_resource_value *>(emalloc(sizeof(swig_resource_value)));
    value->pointer = pointer;
    value->newobject = flags & 1;
    value->serial = serial;
    value->request = TVX_G(request);
    value->checked = serial ? deaths : TVX_W_NEVER_CHECKED;
    zend_register_resource(z, value, id TSRMLS_CC);
}

// ---------------------------------------------------------------------------
// Argument conversions used by the generated wrappers
// ---------------------------------------------------------------------------

// Refuses argument i (0-based) of the running wrapper (`wrapper` is its C
// name, "tvx_w_" and the library's name): the value cannot reach the
// library as it is.  The wrapper then returns NULL uncalled.
__attribute__((cold)) static void tvx_refuse(const char *wrapper, int i, const char *name, const char *wanted)
{
    zend_error(E_WARNING, "%s() expects parameter %d ($%s) to be %s", wrapper + 6, i + 1, name, wanted);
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

// The exact integer of a numeric string (blanks around it allowed): 1 and
// *out within [lo, hi], else 0.
static int tvx_text_integer(const char *text, long long lo, long long hi, long long *out)
{
    char *end = NULL;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end != text && errno == 0) {
        while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\v' || *end == '\f')
            ++end;
        if (!*end) {
            if (v < lo || v > hi)
                return 0;
            *out = v;
            return 1;
        }
    }
    double d = strtod(text, &end);
    if (end == text)
        return 0;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\v' || *end == '\f')
        ++end;
    return !*end && tvx_w_double_exact(d, lo, hi, out);
}

// The exact integer a value stands for within [lo, hi]; 0, or -1 after the
// warning.
static int tvx_arg_integer(zval **slot, const char *wrapper, int i, const char *name, long long lo, long long hi,
                           const char *wanted, long long *out)
{
    zval *z = *slot;
    long long v = 0;
    int exact;
    switch (Z_TYPE_P(z)) {
    case IS_LONG:
        v = Z_LVAL_P(z);
        exact = v >= lo && v <= hi;
        break;
    case IS_DOUBLE:
        exact = tvx_w_double_exact(Z_DVAL_P(z), lo, hi, &v);
        break;
    case IS_NULL:
        exact = 1;
        break;
    case IS_BOOL:
        v = Z_LVAL_P(z) ? 1 : 0;
        exact = 1;
        break;
    case IS_STRING:
        exact = memchr(Z_STRVAL_P(z), '\0', Z_STRLEN_P(z)) == NULL && tvx_text_integer(Z_STRVAL_P(z), lo, hi, &v);
        break;
    default:
        exact = 0;
    }
    if (!exact) {
        tvx_refuse(wrapper, i, name, wanted);
        return -1;
    }
    *out = v;
    return 0;
}

// Double arguments: numbers, booleans and NULL as the engine converts them,
// a string only when it is a number; an integer (or integer text) that the
// double would round is refused.
__attribute__((unused)) static int tvx_arg_double(zval **slot, const char *wrapper, int i, const char *name,
                                                  double *out)
{
    zval *z = *slot;
    switch (Z_TYPE_P(z)) {
    case IS_DOUBLE:
        *out = Z_DVAL_P(z);
        return 0;
    case IS_LONG:
        if (!tvx_w_integer_fits_double(Z_LVAL_P(z))) {
            tvx_refuse(wrapper, i, name, TVX_W_DOUBLE_EXACT);
            return -1;
        }
        *out = static_cast<double>(Z_LVAL_P(z));
        return 0;
    case IS_BOOL:
        *out = static_cast<double>(Z_LVAL_P(z));
        return 0;
    case IS_NULL:
        *out = 0;
        return 0;
    case IS_STRING: {
        char *end = NULL;
        double d = strtod(Z_STRVAL_P(z), &end);
        if (end != Z_STRVAL_P(z) && end == Z_STRVAL_P(z) + Z_STRLEN_P(z)) {
            if (!tvx_w_text_fits_double(Z_STRVAL_P(z), Z_STRLEN_P(z))) {
                tvx_refuse(wrapper, i, name, TVX_W_DOUBLE_EXACT);
                return -1;
            }
            *out = d;
            return 0;
        }
        break;
    }
    }
    tvx_refuse(wrapper, i, name, "a number");
    return -1;
}

// Text arguments: NULL, a string as it is, any other value converted in the
// call's own slot, separated first from the script's variable so that the
// script's variables keep their values.  Refused (-1): an array, a
// resource, a string holding a NUL byte.  The engine's own conversion of an
// object without __toString ends the request.
static int tvx_arg_string(zval **slot, const char *wrapper, int i, const char *name, const char **out)
{
    static const char wanted[] = "a string without NUL bytes";
    if (Z_TYPE_P(*slot) == IS_NULL) {
        *out = NULL;
        return 0;
    }
    if (Z_TYPE_P(*slot) == IS_ARRAY || Z_TYPE_P(*slot) == IS_RESOURCE) {
        tvx_refuse(wrapper, i, name, wanted);
        return -1;
    }
    if (Z_TYPE_P(*slot) != IS_STRING) {
        SEPARATE_ZVAL_IF_NOT_REF(slot);
        convert_to_string(*slot);
    }
    if (memchr(Z_STRVAL_P(*slot), '\0', Z_STRLEN_P(*slot))) {
        tvx_refuse(wrapper, i, name, wanted);
        return -1;
    }
    *out = Z_STRVAL_P(*slot);
    return 0;
}

// The record address that the argument carries; raises the type error
// (which ends the request) for anything but NULL, a live resource of the
// expected type whose record is alive, or an object holding one.
static inline void *tvx_arg_record(zval **slot, int type, const char *record, const char *error_text TSRMLS_DC)
{
    void *pointer = NULL;
    (void)record; // the conversion checks the record under its type's name
    if (swig_zval_to_pointer(*slot, &pointer, swig_module.types[type], 0 TSRMLS_CC) < 0)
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

// A refused value returns NULL; converted copies live in the call's own
// slots, which the engine releases.
#define TVX_W_INT(i, a, pname)                                                                                     \
    do {                                                                                                           \
        long long tvx_v;                                                                                           \
        if (tvx_arg_integer(tvx_args[i], __func__, (i), (pname), INT_MIN, INT_MAX, TVX_W_INT_RANGE, &tvx_v) < 0)  \
            return;                                                                                                \
        (a) = (int)tvx_v;                                                                                          \
    } while (0)
#define TVX_W_LONGLONG(i, a, pname)                                                                                \
    do {                                                                                                           \
        if (tvx_arg_integer(tvx_args[i], __func__, (i), (pname), LLONG_MIN, LLONG_MAX, TVX_W_LONGLONG_RANGE,      \
                            &(a)) < 0)                                                                             \
            return;                                                                                                \
    } while (0)
#define TVX_W_DOUBLE(i, a, pname)                                                                                  \
    do {                                                                                                           \
        if (tvx_arg_double(tvx_args[i], __func__, (i), (pname), &(a)) < 0)                                         \
            return;                                                                                                \
    } while (0)
#define TVX_W_STRING(i, a, pname)                                                                                  \
    do {                                                                                                           \
        if (tvx_arg_string(tvx_args[i], __func__, (i), (pname), &(a)) < 0)                                         \
            return;                                                                                                \
    } while (0)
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

// Arguments pass by value, named by their C names, with no class or type
// hint; the head entry declares no required count.
#define TVX_W_ARGINFO_BEGIN(name, n)                                                                               \
    static const zend_arg_info tvx_arginfo_##name[] = {{NULL, 0, NULL, 0, 0, 0, 0, 0, 0},
#define TVX_W_ARGINFO_ARG(pname) {#pname, sizeof(#pname) - 1, NULL, 0, 0, 0, 0, 0, 0},
#define TVX_W_ARGINFO_END() };

#define TVX_W_TABLE_BEGIN static const zend_function_entry tavrix_functions[] = {
#define TVX_W_ENTRY(php_name, name, n) {php_name, tvx_w_##name, tvx_arginfo_##name, (n), 0},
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

// Request start: a new request number, which the resources made in this
// request carry.
static int zm_activate_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
    (void)module_number;
    swig_request_begin();
    TVX_G(request) = swig_request_number();
    tvx_record_recheck();
    return SUCCESS;
}

static int zm_deactivate_tavrix(int type, int module_number TSRMLS_DC)
{
    (void)type;
    (void)module_number;
    swig_request_end(tvx_w_close_session);
    TVX_G(request) = 0;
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
