// The tavrix extension for the PHP 7 engine interface (PHP 7.1 / 7.2 and
// the engines after them): module entry, start-up, the binding's error
// globals, the conversions between PHP values and records, the resource
// destructor, the two flag functions and, through wrap_contract.h, every
// generated wrapper.
#include "php.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "binding/common/registry.h"
#include "tavrix/alive.h"

// ---------------------------------------------------------------------------
// Engine bridges
// ---------------------------------------------------------------------------

#if PHP_VERSION_ID >= 80000
#define TVX_OBJ_PROPERTIES(zv) (Z_OBJ_HT_P(zv)->get_properties(Z_OBJ_P(zv)))
typedef zend_result tvx_startup_result;
#else
#define TVX_OBJ_PROPERTIES(zv) (Z_OBJ_HT_P(zv)->get_properties(zv))
typedef int tvx_startup_result;
#endif

// The registry constant is case-sensitive and persistent.  CONST_CS is 0
// from 8.0 on (every constant is case-sensitive there); the flags stay
// symbolic so that the older engines get their 3.
#ifdef CONST_CS
#define TVX_CONST_FLAGS (CONST_CS | CONST_PERSISTENT)
#else
#define TVX_CONST_FLAGS CONST_PERSISTENT
#endif

#ifndef ZEND_COLD
#define ZEND_COLD
#endif

#define TVX_EXPORT extern "C" __attribute__((visibility("default")))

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
TVX_EXPORT int tavrix_globals_id;
int tavrix_globals_id;
// The current thread's record, through the engine's per-thread cache.
#define TVX_G(v) (((zend_tavrix_globals *)(*((void ***)tsrm_get_ls_cache()))[TSRM_UNSHUFFLE_RSRC_ID(tavrix_globals_id)])->v)
#else
TVX_EXPORT zend_tavrix_globals tavrix_globals;
zend_tavrix_globals tavrix_globals;
#define TVX_G(v) (tavrix_globals.v)
#endif

static void swig_globals_init(void *globals)
{
    zend_tavrix_globals *g = static_cast<zend_tavrix_globals *>(globals);
    g->error_message = swig_default_error_message;
    g->error_code = swig_default_error_code;
    g->request = 0;
}

static inline void swig_error_reset(void)
{
    TVX_G(error_message) = swig_default_error_message;
    TVX_G(error_code) = swig_default_error_code;
}

// error_code is always E_ERROR: the engine ends the request and does not
// come back here.
static void swig_error_raise(void)
{
    zend_error(TVX_G(error_code), "%s", TVX_G(error_message));
}

static ZEND_COLD void tvx_type_error(const char *text)
{
    TVX_G(error_code) = E_ERROR;
    TVX_G(error_message) = text;
    swig_error_raise();
}

// The engine's own helper throws from 8.0 on; the module keeps the warning
// and the NULL result of the older engines.
static ZEND_COLD void tvx_wrong_param_count(void)
{
    zend_error(E_WARNING, "Wrong parameter count for %s()", get_active_function_name());
}

// ---------------------------------------------------------------------------
// Registry constant and resource types
// ---------------------------------------------------------------------------

static swig_module_record *swig_module_get(void *)
{
    zval *value = zend_get_constant_str(SWIG_RUNTIME_CONSTANT, sizeof(SWIG_RUNTIME_CONSTANT) - 1);
    if (value && Z_TYPE_P(value) == IS_LONG)
        return reinterpret_cast<swig_module_record *>(static_cast<uintptr_t>(Z_LVAL_P(value)));
    return NULL;
}

static void swig_module_set(swig_module_record *module, void *)
{
    zend_register_long_constant(SWIG_RUNTIME_CONSTANT, sizeof(SWIG_RUNTIME_CONSTANT) - 1,
                                static_cast<zend_long>(reinterpret_cast<uintptr_t>(module)), TVX_CONST_FLAGS, 0);
}

static void swig_default_resource_destroy(zend_resource *res)
{
    if (res->ptr) {
        efree(res->ptr);
        res->ptr = NULL;
    }
}

static int tvx_register_resource_type(const char *name, void *ctx)
{
    return zend_register_list_destructors_ex(swig_default_resource_destroy, NULL, name,
                                             static_cast<int>(reinterpret_cast<intptr_t>(ctx)));
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

// The payload of a live resource of this binding kind, or NULL; with an
// expected type, only of that type (*cast: the cast list entry that matched,
// none for the type itself).  The type is checked before the payload is
// touched: a resource of another extension carries a payload of another
// shape.
static swig_resource_value *tvx_payload(zend_resource *res, swig_type_record *expected, swig_cast_record **cast)
{
    *cast = NULL;
    if (!res || res->type == -1 || !res->ptr)
        return NULL;
    // The resources this module makes carry the expected type's own id.
    if (expected && expected->client_data && res->type == *static_cast<const int *>(expected->client_data))
        return static_cast<swig_resource_value *>(res->ptr);
    const char *type_name = zend_rsrc_list_get_rsrc_type(res);
    if (!type_name)
        return NULL;
    if (expected) {
        *cast = swig_cast_lookup(type_name, expected);
        if (!*cast)
            return NULL;
    } else if (!swig_type_lookup_mangled(&swig_module, &swig_module, type_name)) {
        return NULL;
    }
    return static_cast<swig_resource_value *>(res->ptr);
}

// The resource a record argument holds: the value itself, or the "_cPtr"
// property of an object (a declared property sits in an indirect slot).
static zend_resource *tvx_resource_of(zval *value)
{
    if (Z_TYPE_P(value) == IS_RESOURCE)
        return Z_RES_P(value);
    if (Z_TYPE_P(value) != IS_OBJECT)
        return NULL;
    HashTable *props = TVX_OBJ_PROPERTIES(value);
    if (!props)
        return NULL;
    zval *cptr = zend_hash_str_find(props, "_cPtr", sizeof("_cPtr") - 1);
    if (cptr && Z_TYPE_P(cptr) == IS_INDIRECT)
        cptr = Z_INDIRECT_P(cptr);
    if (!cptr || Z_TYPE_P(cptr) != IS_RESOURCE)
        return NULL;
    return Z_RES_P(cptr);
}

// What a record argument converts to when it carries no live record.
static char tvx_no_record;
#define TVX_NO_RECORD (static_cast<void *>(&tvx_no_record))

// The record's address (NULL for a PHP NULL), or TVX_NO_RECORD when the
// value carries no live record of type `type` / `record_name`: the record
// the resource was made for, in this request, and not another one that took
// its address after it was freed.
static void *swig_zval_to_pointer_slow(zval *value, int type, const char *record_name)
{
    if (Z_TYPE_P(value) == IS_NULL)
        return NULL;
    swig_type_record *expected = swig_module.types[type];
    swig_cast_record *cast;
    zend_resource *res = tvx_resource_of(value);
    swig_resource_value *payload = tvx_payload(res, expected, &cast);
    if (!payload || !payload->pointer || !payload->serial || payload->request != TVX_G(request))
        return TVX_NO_RECORD;
    void *pointer = cast ? swig_cast_apply(cast, payload->pointer) : payload->pointer;
    unsigned long long deaths = tvx_record_deaths();
    if (tvx_record_serial_as(pointer, record_name) != payload->serial)
        return TVX_NO_RECORD;
    // Found alive, in this request, under the resource's own type: the next
    // check may skip the table until the count of deaths moves.
    if (!cast && res->type == swig_resource_type_ids[type])
        payload->checked = deaths;
    return pointer;
}

// The same, first without the table: a resource of the expected type that
// this module made, whose record was found alive since the count of deaths
// last moved.
static inline void *swig_zval_to_pointer(zval *value, int type, const char *record_name)
{
    if (Z_TYPE_P(value) == IS_RESOURCE) {
        const zend_resource *res = Z_RES_P(value);
        const swig_resource_value *payload = static_cast<const swig_resource_value *>(res->ptr);
        if (res->type == swig_resource_type_ids[type] && payload && payload->checked == tvx_record_deaths())
            return payload->pointer;
    }
    return swig_zval_to_pointer_slow(value, type, record_name);
}

// The record a fast wrapper takes as it stands: a resource of type `type`
// that this module made, whose record was found alive since the count of
// deaths last moved (the one check swig_zval_to_pointer makes without the
// table).  false for any other value.
static inline bool tvx_fast_record(const zval *value, int type, void **out)
{
    if (Z_TYPE_P(value) != IS_RESOURCE)
        return false;
    const zend_resource *res = Z_RES_P(value);
    const swig_resource_value *payload = static_cast<const swig_resource_value *>(res->ptr);
    if (res->type != swig_resource_type_ids[type] || !payload || payload->checked != tvx_record_deaths())
        return false;
    *out = payload->pointer;
    return true;
}

// The type index of sessions: the sessions a request opened are closed at
// its end.
static int tvx_session_type = -1;

static void swig_pointer_to_zval(zval *result, void *pointer, int type)
{
    if (!pointer) {
        ZVAL_NULL(result);
        return;
    }
    swig_type_record *t = swig_module.types[type];
    if (!t->client_data) {
        zend_error(E_ERROR, "Type: %s not registered with zend", t->name);
        return;
    }
    int id = swig_type_resource_id(t);
    if (id == 0) {
        zend_error(E_ERROR, "Type: %s failed to register with zend", t->name);
        return;
    }
    // The life the record has now: a later record at the same address has
    // another one.
    unsigned long long deaths = tvx_record_deaths();
    unsigned long long serial = tvx_record_serial_as(pointer, t->name + 3);
    if (type == tvx_session_type && serial)
        swig_request_keep(pointer, serial);
    swig_resource_value *payload = static_cast<swig_resource_value *>(emalloc(sizeof(swig_resource_value)));
    payload->pointer = pointer;
    payload->newobject = 0;
    payload->serial = serial;
    payload->request = TVX_G(request);
    payload->checked = serial ? deaths : TVX_W_NEVER_CHECKED;
    ZVAL_RES(result, zend_register_resource(payload, id));
}

// Refuses argument i (0-based) of the running function: the value cannot
// reach the library as it is.  The wrapper then returns NULL uncalled.
static ZEND_COLD void tvx_refuse(uint32_t i, const char *name, const char *wanted, zval *value)
{
    if (Z_TYPE_P(value) == IS_LONG)
        zend_error(E_WARNING, "%s() expects parameter %u ($%s) to be %s, " ZEND_LONG_FMT " given",
                   get_active_function_name(), i + 1, name, wanted, Z_LVAL_P(value));
    else
        zend_error(E_WARNING, "%s() expects parameter %u ($%s) to be %s, %s given", get_active_function_name(), i + 1,
                   name, wanted, zend_zval_type_name(value));
}

// The exact integer a value stands for within [lo, hi]: an integer, a float
// without fraction, a numeric string, a boolean or NULL.  0, or -1 after the
// warning.
static int tvx_get_integer(zval *value, uint32_t i, const char *name, long long lo, long long hi, const char *wanted,
                           long long *out)
{
    long long v = 0;
    bool exact;
    switch (Z_TYPE_P(value)) {
    case IS_LONG:
        v = Z_LVAL_P(value);
        exact = v >= lo && v <= hi;
        break;
    case IS_DOUBLE:
        exact = tvx_w_double_exact(Z_DVAL_P(value), lo, hi, &v);
        break;
    case IS_NULL:
    case IS_FALSE:
        exact = true;
        break;
    case IS_TRUE:
        v = 1;
        exact = true;
        break;
    case IS_STRING: {
        zend_long l = 0;
        double d = 0;
        switch (is_numeric_string(Z_STRVAL_P(value), Z_STRLEN_P(value), &l, &d, false)) {
        case IS_LONG:
            v = l;
            exact = v >= lo && v <= hi;
            break;
        case IS_DOUBLE:
            exact = tvx_w_double_exact(d, lo, hi, &v);
            break;
        default:
            exact = false;
        }
        break;
    }
    default:
        exact = false;
    }
    if (!exact) {
        tvx_refuse(i, name, wanted, value);
        return -1;
    }
    *out = v;
    return 0;
}

// A double argument: any number, a numeric string, a boolean or NULL; an
// integer (or integer text) that the double would round is refused.
__attribute__((unused)) static int tvx_get_double(zval *value, uint32_t i, const char *name, double *out)
{
    switch (Z_TYPE_P(value)) {
    case IS_DOUBLE:
        *out = Z_DVAL_P(value);
        return 0;
    case IS_LONG:
        if (!tvx_w_integer_fits_double(Z_LVAL_P(value)))
            break;
        *out = static_cast<double>(Z_LVAL_P(value));
        return 0;
    case IS_NULL:
    case IS_FALSE:
    case IS_TRUE:
        *out = zval_get_double(value);
        return 0;
    case IS_STRING: {
        zend_long l = 0;
        double d = 0;
        switch (is_numeric_string(Z_STRVAL_P(value), Z_STRLEN_P(value), &l, &d, false)) {
        case IS_LONG:
            if (!tvx_w_integer_fits_double(l))
                break;
            *out = static_cast<double>(l);
            return 0;
        case IS_DOUBLE:
            if (!tvx_w_text_fits_double(Z_STRVAL_P(value), Z_STRLEN_P(value)))
                break;
            *out = d;
            return 0;
        default:
            tvx_refuse(i, name, "a number", value);
            return -1;
        }
        break;
    }
    default:
        tvx_refuse(i, name, "a number", value);
        return -1;
    }
    tvx_refuse(i, name, TVX_W_DOUBLE_EXACT, value);
    return -1;
}

// Text argument: NULL, the string itself, or the string conversion of a
// private copy (the copy holds its own reference, so neither the argument
// nor the script's variable changes).  Returns 0, or 1 when it made the
// copy, which the caller releases.  Refused (-1, nothing kept): a string
// with a NUL byte, an array, a resource, an object without __toString; -1
// also when the conversion threw.
static int tvx_get_string_converted(zval *value, zval *copy, uint32_t i, const char *name, const char **out);

// Whether a string holds a NUL byte: a short one is looked through here,
// without the call.
static inline bool tvx_has_nul(const char *text, size_t length)
{
    if (length > 16)
        return memchr(text, '\0', length) != NULL;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\0')
            return true;
    return false;
}

// The bytes a fast wrapper takes as they stand: a string of at most 16
// bytes without a NUL byte; NULL for any other value.
static inline const char *tvx_fast_string(const zval *value)
{
    if (Z_TYPE_P(value) != IS_STRING)
        return NULL;
    const char *text = Z_STRVAL_P(value);
    size_t length = Z_STRLEN_P(value);
    if (length > 16)
        return NULL;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\0')
            return NULL;
    return text;
}

static inline int tvx_get_string(zval *value, zval *copy, uint32_t i, const char *name, const char **out)
{
    if (Z_TYPE_P(value) == IS_STRING && !tvx_has_nul(Z_STRVAL_P(value), Z_STRLEN_P(value))) {
        *out = Z_STRVAL_P(value);
        return 0;
    }
    if (Z_TYPE_P(value) == IS_NULL) {
        *out = NULL;
        return 0;
    }
    return tvx_get_string_converted(value, copy, i, name, out);
}

static int tvx_get_string_converted(zval *value, zval *copy, uint32_t i, const char *name, const char **out)
{
    static const char wanted[] = "a string without NUL bytes";
    switch (Z_TYPE_P(value)) {
    case IS_STRING: // one with a NUL byte
    case IS_ARRAY:
    case IS_RESOURCE:
        tvx_refuse(i, name, wanted, value);
        return -1;
    case IS_OBJECT:
        if (!Z_OBJCE_P(value)->__tostring) {
            tvx_refuse(i, name, wanted, value);
            return -1;
        }
        break;
    }
    ZVAL_COPY(copy, value);
    convert_to_string(copy);
    if (EG(exception) || Z_TYPE_P(copy) != IS_STRING) {
        zval_ptr_dtor(copy);
        return -1;
    }
    if (memchr(Z_STRVAL_P(copy), '\0', Z_STRLEN_P(copy))) {
        zval_ptr_dtor(copy);
        tvx_refuse(i, name, wanted, value);
        return -1;
    }
    *out = Z_STRVAL_P(copy);
    return 1;
}

// Releases the copies that bits of `made` name (bit i: argument i).
static ZEND_COLD void tvx_release(zval *copies, uint32_t made)
{
    for (uint32_t i = 0; made; ++i, made >>= 1)
        if (made & 1)
            zval_ptr_dtor(&copies[i]);
}

// ---------------------------------------------------------------------------
// The contract of the generated wrappers (binding/common/wrap_contract.h)
// ---------------------------------------------------------------------------

// The full wrapper: every conversion, warning and refusal.  Reached from
// the fast wrapper, which it must not be folded into.
#define TVX_W_FUNCTION(name) static __attribute__((noinline)) void tvx_w_##name(INTERNAL_FUNCTION_PARAMETERS)

// tvx_made: the text arguments converted into private copies (bit i for
// argument i), which TVX_W_RELEASE releases; only those slots are written.
#define TVX_W_BEGIN(n)                                                                                          \
    zval tvx_copies[(n) + 1];                                                                                   \
    uint32_t tvx_made = 0;                                                                                      \
    zval *tvx_args;                                                                                             \
    swig_error_reset();                                                                                         \
    if (ZEND_NUM_ARGS() != (n)) {                                                                               \
        tvx_wrong_param_count();                                                                                \
        return;                                                                                                 \
    }                                                                                                           \
    tvx_args = ZEND_CALL_ARG(execute_data, 1)

// A refused value: release what earlier arguments hold, return NULL.
#define TVX_W_REFUSED()                                                                                         \
    do {                                                                                                        \
        TVX_W_RELEASE();                                                                                        \
        return;                                                                                                 \
    } while (0)

#define TVX_W_INT(i, a, pname)                                                                                  \
    do {                                                                                                        \
        long long tvx_v;                                                                                        \
        if (tvx_get_integer(&tvx_args[i], (i), (pname), INT_MIN, INT_MAX, TVX_W_INT_RANGE, &tvx_v) < 0)        \
            TVX_W_REFUSED();                                                                                    \
        (a) = static_cast<int>(tvx_v);                                                                          \
    } while (0)
#define TVX_W_LONGLONG(i, a, pname)                                                                             \
    do {                                                                                                        \
        if (tvx_get_integer(&tvx_args[i], (i), (pname), LLONG_MIN, LLONG_MAX, TVX_W_LONGLONG_RANGE, &(a)) < 0) \
            TVX_W_REFUSED();                                                                                    \
    } while (0)
#define TVX_W_DOUBLE(i, a, pname)                                                                               \
    do {                                                                                                        \
        if (tvx_get_double(&tvx_args[i], (i), (pname), &(a)) < 0)                                              \
            TVX_W_REFUSED();                                                                                    \
    } while (0)
#define TVX_W_STRING(i, a, pname)                                                                               \
    do {                                                                                                        \
        int tvx_r = tvx_get_string(&tvx_args[i], &tvx_copies[i], (i), (pname), &(a));                           \
        if (tvx_r < 0)                                                                                          \
            TVX_W_REFUSED();                                                                                    \
        tvx_made |= static_cast<uint32_t>(tvx_r) << (i);                                                        \
    } while (0)

#define TVX_W_RECORD(i, a, T, name, text)                                                                       \
    do {                                                                                                        \
        (a) = swig_zval_to_pointer(&tvx_args[i], (T), (name));                                                  \
        if ((a) == TVX_NO_RECORD) {                                                                             \
            TVX_W_RELEASE();                                                                                    \
            tvx_type_error(text);                                                                               \
            return;                                                                                             \
        }                                                                                                       \
    } while (0)

// The untyped destroy functions free only a record of their own type, so
// their argument converts exactly like a typed one; only the text differs.
#define TVX_W_ANY_RECORD(i, a, T, name, text) TVX_W_RECORD(i, a, T, name, text)

#define TVX_W_RELEASE()                                                                                         \
    do {                                                                                                        \
        if (tvx_made)                                                                                           \
            tvx_release(tvx_copies, tvx_made);                                                                  \
    } while (0)

#define TVX_W_RETURN_VOID() RETVAL_NULL()
#define TVX_W_RETURN_INT(v) RETVAL_LONG(static_cast<zend_long>(v))
#define TVX_W_RETURN_LONGLONG(v) RETVAL_LONG(static_cast<zend_long>(v))
#define TVX_W_RETURN_DOUBLE(v) RETVAL_DOUBLE(v)
#define TVX_W_RETURN_STRING(s)                                                                                  \
    do {                                                                                                        \
        const char *tvx_s = (s);                                                                                \
        if (tvx_s)                                                                                              \
            RETVAL_STRING(tvx_s);                                                                               \
        else                                                                                                    \
            RETVAL_NULL();                                                                                      \
    } while (0)
#define TVX_W_RETURN_RECORD(p, T) swig_pointer_to_zval(return_value, (p), (T))

// The fast wrappers, which PHP calls: the arguments that need no conversion
// -- the right count, a live record's resource of its type found alive
// since the count of deaths last moved, a short string without NUL bytes,
// an integer in range, a float -- are taken in place, with no call before
// the library's; at the first other one the full wrapper runs instead and
// starts over, so every warning, refusal and conversion is its.
#define TVX_W_FAST_FUNCTION(name) static void tvx_wf_##name(INTERNAL_FUNCTION_PARAMETERS)
#define TVX_W_FAST_FULL(name)                                                                                   \
    do {                                                                                                        \
        tvx_w_##name(INTERNAL_FUNCTION_PARAM_PASSTHRU);                                                         \
        return;                                                                                                 \
    } while (0)
#define TVX_W_FAST_BEGIN(name, n)                                                                               \
    zval *tvx_args = ZEND_CALL_ARG(execute_data, 1);                                                            \
    if (ZEND_NUM_ARGS() != (n))                                                                                 \
        TVX_W_FAST_FULL(name);                                                                                  \
    swig_error_reset()
#define TVX_W_FAST_RECORD(name, i, a, T)                                                                        \
    do {                                                                                                        \
        if (!tvx_fast_record(&tvx_args[i], (T), &(a)))                                                          \
            TVX_W_FAST_FULL(name);                                                                              \
    } while (0)
#define TVX_W_FAST_ANY_RECORD(name, i, a, T) TVX_W_FAST_RECORD(name, i, a, T)
#define TVX_W_FAST_STRING(name, i, a)                                                                           \
    do {                                                                                                        \
        if (!((a) = tvx_fast_string(&tvx_args[i])))                                                             \
            TVX_W_FAST_FULL(name);                                                                              \
    } while (0)
#define TVX_W_FAST_INT(name, i, a)                                                                              \
    do {                                                                                                        \
        zval *tvx_v = &tvx_args[i];                                                                             \
        if (Z_TYPE_P(tvx_v) != IS_LONG || Z_LVAL_P(tvx_v) < INT_MIN || Z_LVAL_P(tvx_v) > INT_MAX)               \
            TVX_W_FAST_FULL(name);                                                                              \
        (a) = static_cast<int>(Z_LVAL_P(tvx_v));                                                                \
    } while (0)
// An argument of one engine type, taken as its value.
#define TVX_W_FAST_AS(name, i, a, type, get)                                                                    \
    do {                                                                                                        \
        if (Z_TYPE(tvx_args[i]) != (type))                                                                      \
            TVX_W_FAST_FULL(name);                                                                              \
        (a) = get(tvx_args[i]);                                                                                 \
    } while (0)
#define TVX_W_FAST_LONGLONG(name, i, a) TVX_W_FAST_AS(name, i, a, IS_LONG, Z_LVAL)
#define TVX_W_FAST_DOUBLE(name, i, a) TVX_W_FAST_AS(name, i, a, IS_DOUBLE, Z_DVAL)

// Every argument passes by value and is named by its C name (reflection
// and named arguments read it); no required count, so that the wrapper
// itself checks the count and warns as the older engines did.
#define TVX_W_ARGINFO_BEGIN(name, n) ZEND_BEGIN_ARG_INFO_EX(tvx_arginfo_##name, 0, 0, 0)
#define TVX_W_ARGINFO_ARG(pname) ZEND_ARG_INFO(0, pname)
#define TVX_W_ARGINFO_END() ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(tvx_arginfo_flag_set, 0, 0, 0)
ZEND_ARG_INFO(0, resource)
ZEND_ARG_INFO(0, newobject)
ZEND_END_ARG_INFO()
ZEND_BEGIN_ARG_INFO_EX(tvx_arginfo_flag_get, 0, 0, 0)
ZEND_ARG_INFO(0, resource)
ZEND_END_ARG_INFO()

static void tvx_swig_tavrix_alter_newobject(INTERNAL_FUNCTION_PARAMETERS);
static void tvx_swig_tavrix_get_newobject(INTERNAL_FUNCTION_PARAMETERS);

#define TVX_W_TABLE_BEGIN static const zend_function_entry tavrix_functions[] = {
#define TVX_W_ENTRY(php_name, name, n) ZEND_RAW_FENTRY(php_name, tvx_wf_##name, tvx_arginfo_##name, 0)
#define TVX_W_TABLE_END                                                                                         \
    ZEND_RAW_FENTRY("swig_tavrix_alter_newobject", tvx_swig_tavrix_alter_newobject, tvx_arginfo_flag_set, 0)          \
    ZEND_RAW_FENTRY("swig_tavrix_get_newobject", tvx_swig_tavrix_get_newobject, tvx_arginfo_flag_get, 0)             \
    ZEND_FE_END                                                                                                 \
    }                                                                                                           \
    ;

#include "binding/common/wrap_contract.h"

#include "tavrix_wrappers.inc"

// ---------------------------------------------------------------------------
// The flag functions
// ---------------------------------------------------------------------------

// The payload of the flag functions' first argument: a live resource of this
// binding.  Anything else is left alone, with a warning and a NULL result.
static swig_resource_value *tvx_flag_payload(zval *value)
{
    swig_cast_record *cast;
    swig_resource_value *payload =
        Z_TYPE_P(value) == IS_RESOURCE ? tvx_payload(Z_RES_P(value), NULL, &cast) : NULL;
    if (!payload)
        zend_error(E_WARNING, "%s(): argument 1 is not a tavrix resource", get_active_function_name());
    return payload;
}

static void tvx_swig_tavrix_alter_newobject(INTERNAL_FUNCTION_PARAMETERS)
{
    swig_error_reset();
    if (ZEND_NUM_ARGS() != 2) {
        tvx_wrong_param_count();
        return;
    }
    zval *args = ZEND_CALL_ARG(execute_data, 1);
    swig_resource_value *payload = tvx_flag_payload(&args[0]);
    if (payload)
        payload->newobject = zend_is_true(&args[1]) ? 1 : 0;
}

static void tvx_swig_tavrix_get_newobject(INTERNAL_FUNCTION_PARAMETERS)
{
    swig_error_reset();
    if (ZEND_NUM_ARGS() != 1) {
        tvx_wrong_param_count();
        return;
    }
    zval *args = ZEND_CALL_ARG(execute_data, 1);
    swig_resource_value *payload = tvx_flag_payload(&args[0]);
    if (payload)
        RETVAL_LONG(payload->newobject);
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------

static tvx_startup_result zm_startup_tavrix(int type, int module_number)
{
    (void)type;
    swig_registry_hooks hooks = {swig_module_get, swig_module_set, NULL,
#ifdef ZTS
                                 1
#else
                                 0
#endif
    };
    swig_module_init(&hooks);
#ifdef ZTS
    ts_allocate_id(&tavrix_globals_id, sizeof(zend_tavrix_globals), swig_globals_init, NULL);
#else
    swig_globals_init(&tavrix_globals);
#endif
    swig_register_resource_types(tvx_register_resource_type, reinterpret_cast<void *>(static_cast<intptr_t>(module_number)));
    for (size_t i = 0; i < SWIG_TYPE_COUNT; ++i)
        if (swig_module.types[i] && strcmp(swig_module.types[i]->name, "_p_session") == 0)
            tvx_session_type = static_cast<int>(i);
    CG(active_class_entry) = NULL;
    return SUCCESS;
}

// Request start: a new request number, which the resources made in this
// request carry.
static tvx_startup_result zm_activate_tavrix(int type, int module_number)
{
    (void)type;
    (void)module_number;
    swig_request_begin();
    TVX_G(request) = swig_request_number();
    tvx_record_recheck();
    return SUCCESS;
}

static tvx_startup_result zm_deactivate_tavrix(int type, int module_number)
{
    (void)type;
    (void)module_number;
    swig_request_end(tvx_w_close_session);
    TVX_G(request) = 0;
    return SUCCESS;
}

TVX_EXPORT zend_module_entry tavrix_module_entry;
zend_module_entry tavrix_module_entry = {
    STANDARD_MODULE_HEADER,
    "tavrix",
    tavrix_functions,
    zm_startup_tavrix,
    NULL, // module shutdown
    zm_activate_tavrix,
    zm_deactivate_tavrix,
    NULL, // information
    NULL, // version
    STANDARD_MODULE_PROPERTIES,
};

TVX_EXPORT zend_module_entry *SWIG_module_entry;
zend_module_entry *SWIG_module_entry = &tavrix_module_entry;

TVX_EXPORT zend_module_entry *get_module(void);
zend_module_entry *get_module(void)
{
    return &tavrix_module_entry;
}
