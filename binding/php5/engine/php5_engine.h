/* The PHP 5 engine interface as this project uses it.
 *
 * No PHP 5 engine exists on the machines this project builds on, so the
 * PHP 5 binding compiles against this interface and its tests run the
 * binding inside a small engine of our own (engine.cpp, harness.h) that
 * behaves as the binding expects the PHP 5.5 / 5.6 engine to behave: values
 * are reference-counted zvals handed to functions as zval**, resources live
 * in a per-request list with a destructor per resource type, request memory
 * is released at the end of the request, and an E_ERROR ends the request by
 * jumping back to the engine.  Compile with ZTS defined for the thread-safe
 * engine (every engine call then carries the thread's resource table).
 *
 * The deliverables leave every symbol declared here undefined; the engine
 * that loads them provides the symbols. */
#ifndef TAVRIX_PHP5_ENGINE_H
#define TAVRIX_PHP5_ENGINE_H

#include <stddef.h>

#ifdef __cplusplus
#define PHP5_BEGIN_DECLS extern "C" {
#define PHP5_END_DECLS }
#else
#define PHP5_BEGIN_DECLS
#define PHP5_END_DECLS
#endif

#define PHP5_API __attribute__((visibility("default")))

PHP5_BEGIN_DECLS

typedef unsigned int zend_uint;
typedef unsigned char zend_uchar;
typedef unsigned char zend_bool;

#define SUCCESS 0
#define FAILURE -1

/* ---- thread safety ------------------------------------------------------ */

#ifdef ZTS
#define TSRMLS_D void ***tsrm_ls
#define TSRMLS_DC , TSRMLS_D
#define TSRMLS_C tsrm_ls
#define TSRMLS_CC , TSRMLS_C
#define TSRMLS_FETCH() void ***tsrm_ls = (void ***)ts_resource_ex(0, NULL)

typedef int ts_rsrc_id;
typedef void (*ts_allocate_ctor)(void *resource, void ***tsrm_ls);
typedef void (*ts_allocate_dtor)(void *resource, void ***tsrm_ls);

/* Allocates a per-thread resource of `size` bytes: every thread's table
 * gets one, built with ctor (now for the threads that exist, later for new
 * ones).  Stores the new identifier (from 1) in *id and returns it. */
PHP5_API ts_rsrc_id ts_allocate_id(ts_rsrc_id *id, size_t size, ts_allocate_ctor ctor, ts_allocate_dtor dtor);
/* Destroys the resource in every thread's table and retires the id. */
PHP5_API void ts_free_id(ts_rsrc_id id);
/* With id 0: the calling thread's resource table (a void ***); else the
 * thread's resource of that id.  th_id must be NULL. */
PHP5_API void *ts_resource_ex(ts_rsrc_id id, void *th_id);

/* The calling thread's resource of identifier id, as `type`. */
#define TSRMG(id, type, element) (((type)(*((void ***)tsrm_ls))[(id)-1])->element)
#else
#define TSRMLS_D void
#define TSRMLS_DC
#define TSRMLS_C
#define TSRMLS_CC
#define TSRMLS_FETCH()
#endif

/* ---- values -------------------------------------------------------------- */

#define IS_NULL 0
#define IS_LONG 1
#define IS_DOUBLE 2
#define IS_BOOL 3
#define IS_ARRAY 4
#define IS_OBJECT 5
#define IS_STRING 6
#define IS_RESOURCE 7

typedef struct _hashtable HashTable;
typedef struct _zval_struct zval;

typedef struct _zend_object_handlers {
    /* The object's property table (property name -> zval*). */
    HashTable *(*get_properties)(zval *object TSRMLS_DC);
} zend_object_handlers;

typedef struct _zend_object_value {
    zend_uint handle;
    const zend_object_handlers *handlers;
} zend_object_value;

typedef union _zvalue_value {
    long lval;                /* IS_LONG, IS_BOOL, IS_RESOURCE (the handle) */
    double dval;              /* IS_DOUBLE */
    struct {
        char *val;            /* request memory, NUL-terminated */
        int len;
    } str;                    /* IS_STRING */
    HashTable *ht;            /* IS_ARRAY */
    zend_object_value obj;    /* IS_OBJECT */
} zvalue_value;

struct _zval_struct {
    zvalue_value value;
    zend_uint refcount__gc;
    zend_uchar type;
    zend_uchar is_ref__gc;
};

#define Z_TYPE_P(z) ((z)->type)
#define Z_LVAL_P(z) ((z)->value.lval)
#define Z_BVAL_P(z) ((zend_bool)(z)->value.lval)
#define Z_DVAL_P(z) ((z)->value.dval)
#define Z_STRVAL_P(z) ((z)->value.str.val)
#define Z_STRLEN_P(z) ((z)->value.str.len)
#define Z_RESVAL_P(z) ((z)->value.lval)
#define Z_ARRVAL_P(z) ((z)->value.ht)
#define Z_OBJ_HT_P(z) ((z)->value.obj.handlers)
#define Z_OBJPROP_P(z) (Z_OBJ_HT_P(z)->get_properties((z)TSRMLS_CC))
#define Z_REFCOUNT_P(z) ((z)->refcount__gc)
#define Z_ISREF_P(z) ((z)->is_ref__gc)

#define ZVAL_NULL(z) ((z)->type = IS_NULL)
#define ZVAL_LONG(z, l) ((z)->value.lval = (l), (z)->type = IS_LONG)
#define ZVAL_BOOL(z, b) ((z)->value.lval = (b) ? 1 : 0, (z)->type = IS_BOOL)
#define ZVAL_DOUBLE(z, d) ((z)->value.dval = (d), (z)->type = IS_DOUBLE)
/* Makes z a string of l bytes: a copy of s when dup, else s itself (which
 * must then be request memory). */
#define ZVAL_STRINGL(z, s, l, dup)                                                                                 \
    ((z)->value.str.len = (int)(l), (z)->value.str.val = (dup) ? estrndup((s), (zend_uint)(l)) : (char *)(s),     \
     (z)->type = IS_STRING)

/* Request memory: released at the end of the request at the latest. */
PHP5_API void *emalloc(size_t size);
PHP5_API void efree(void *block);
PHP5_API char *estrndup(const char *text, zend_uint length);

PHP5_API void zval_copy_ctor(zval *value);
/* Releases what the value holds (not the zval itself). */
PHP5_API void zval_dtor(zval *value);
/* Drops one reference; frees the zval with its last one. */
PHP5_API void zval_ptr_dtor(zval **value);
/* A zval shared with another holder (refcount > 1) and not a reference is
 * replaced in *slot by a private copy (the original loses one reference). */
PHP5_API void zend_separate_zval_if_not_ref(zval **slot);
#define SEPARATE_ZVAL_IF_NOT_REF(ppzv) zend_separate_zval_if_not_ref(ppzv)

/* In-place conversions. */
PHP5_API void convert_to_long(zval *value);
PHP5_API void convert_to_double(zval *value);
PHP5_API void convert_to_string(zval *value);
PHP5_API int zval_is_true(zval *value);

PHP5_API int zend_hash_find(const HashTable *ht, const char *key, zend_uint key_length_with_nul, void **data);

/* ---- functions ------------------------------------------------------------ */

typedef struct _zend_arg_info {
    const char *name;
    zend_uint name_len;
    const char *class_name;
    zend_uint class_name_len;
    zend_uchar type_hint;
    zend_bool allow_null;
    zend_bool pass_by_reference;
    zend_bool return_reference;
    int required_num_args;
} zend_arg_info;

#define INTERNAL_FUNCTION_PARAMETERS                                                                               \
    int ht, zval *return_value, zval **return_value_ptr, zval *this_ptr, int return_value_used TSRMLS_DC
#define ZEND_NUM_ARGS() (ht)

typedef struct _zend_function_entry {
    const char *fname;
    void (*handler)(INTERNAL_FUNCTION_PARAMETERS);
    const zend_arg_info *arg_info;
    zend_uint num_args;
    zend_uint flags;
} zend_function_entry;

/* Hands out the first count arguments of the running function: slot i of
 * args points at the call's own slot for argument i (so a separated copy
 * replaces the argument, not the caller's variable).  FAILURE when fewer
 * were passed. */
PHP5_API int zend_get_parameters_array_ex(int count, zval ***args TSRMLS_DC);
/* The warning "Wrong parameter count for <function>()". */
PHP5_API void zend_wrong_param_count(TSRMLS_D);

/* ---- errors --------------------------------------------------------------- */

#define E_ERROR 1
#define E_WARNING 2
#define E_NOTICE 8
#define E_CORE_ERROR 16
#define E_COMPILE_ERROR 64
#define E_USER_ERROR 256
#define E_RECOVERABLE_ERROR 4096

/* Levels E_ERROR, E_CORE_ERROR, E_COMPILE_ERROR, E_USER_ERROR and
 * E_RECOVERABLE_ERROR end the request: the call does not return. */
PHP5_API void zend_error(int type, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* ---- resources ------------------------------------------------------------ */

typedef struct _zend_rsrc_list_entry {
    void *ptr;
    int type;
    int refcount;
} zend_rsrc_list_entry;

typedef void (*rsrc_dtor_func_t)(zend_rsrc_list_entry *rsrc TSRMLS_DC);

/* Registers a resource type; its id (from 1), or 0 on failure. */
PHP5_API int zend_register_list_destructors_ex(rsrc_dtor_func_t dtor, rsrc_dtor_func_t persistent_dtor,
                                               const char *type_name, int module_number);
/* A new resource of the type holding `pointer`; result becomes the
 * resource (one reference).  Returns its handle. */
PHP5_API int zend_register_resource(zval *result, void *pointer, int type TSRMLS_DC);
/* The pointer and type of a live resource; NULL (type -1) for a handle that
 * is not in the list. */
PHP5_API void *zend_list_find(int handle, int *type TSRMLS_DC);
PHP5_API int zend_list_addref(int handle TSRMLS_DC);
PHP5_API int zend_list_delete(int handle TSRMLS_DC);
/* The name of a live resource's type, NULL otherwise. */
PHP5_API const char *zend_rsrc_list_get_rsrc_type(int handle TSRMLS_DC);

/* ---- constants ------------------------------------------------------------ */

#define CONST_CS (1 << 0)
#define CONST_PERSISTENT (1 << 1)

/* name_length counts the terminating NUL. */
PHP5_API void zend_register_long_constant(const char *name, zend_uint name_length, long value, int flags,
                                          int module_number TSRMLS_DC);
/* name_length does not count the NUL.  1 and the value in *result (which
 * the caller releases with zval_dtor), or 0. */
PHP5_API int zend_get_constant(const char *name, zend_uint name_length, zval *result TSRMLS_DC);

/* ---- compiler globals ----------------------------------------------------- */

typedef struct _zend_class_entry zend_class_entry;

typedef struct _zend_compiler_globals {
    zend_class_entry *active_class_entry;
} zend_compiler_globals;

#ifdef ZTS
PHP5_API extern int compiler_globals_id;
#define CG(v) TSRMG(compiler_globals_id, zend_compiler_globals *, v)
#else
PHP5_API extern zend_compiler_globals compiler_globals;
#define CG(v) (compiler_globals.v)
#endif

/* ---- modules -------------------------------------------------------------- */

typedef struct _zend_module_entry zend_module_entry;

#define MODULE_PERSISTENT 1
#define MODULE_TEMPORARY 2

struct _zend_module_entry {
    unsigned short size;
    unsigned int zend_api;
    unsigned char zend_debug;
    unsigned char zts;
    const void *ini_entry;
    const void *deps;
    const char *name;
    const zend_function_entry *functions;
    int (*module_startup_func)(int type, int module_number TSRMLS_DC);
    int (*module_shutdown_func)(int type, int module_number TSRMLS_DC);
    int (*request_startup_func)(int type, int module_number TSRMLS_DC);
    int (*request_shutdown_func)(int type, int module_number TSRMLS_DC);
    void (*info_func)(zend_module_entry *module TSRMLS_DC);
    const char *version;
    size_t globals_size;
#ifdef ZTS
    ts_rsrc_id *globals_id_ptr;
#else
    void *globals_ptr;
#endif
    void (*globals_ctor)(void *globals TSRMLS_DC);
    void (*globals_dtor)(void *globals TSRMLS_DC);
    int (*post_deactivate_func)(void);
    int module_started;
    unsigned char type;
    void *handle;
    int module_number;
    const char *build_id;
};

/* Writes to the page being made (the information callbacks use it). */
PHP5_API int php_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

PHP5_END_DECLS

#endif
