/* The contract between the generated PHP wrappers and an engine binding.
 *
 * binding/gen_php.py reads every `TVX_PHP TVX_API` declaration of the public
 * headers and writes one file, tavrix_wrappers.inc, in the build tree.  That
 * file uses nothing but the macros listed below, so one generated file serves
 * every engine: a binding defines each macro for its engine, then includes
 * this header (which checks that nothing is missing) and the generated file:
 *
 *     #include "my_engine_contract.h"          // defines the TVX_W_* macros
 *     #include "binding/common/wrap_contract.h"
 *     #include "tavrix_wrappers.inc"
 *
 * The generated file may be compiled as C (C99 or later) or as C++.
 *
 * Stability: this contract only grows.  Any later change that is not purely
 * additive is announced here, at the top of this file.
 *
 * ------------------------------------------------------------------------
 * What the generated file contains, in this order
 * ------------------------------------------------------------------------
 *
 * 1. #include "tavrix/alive.h" and every public header that declares a PHP
 *    function, then
 *        #define TVX_WRAP_COUNT <number of generated wrappers>
 *    (the two flag functions are not counted; the binding writes them).
 *
 * 2. One wrapper per PHP function, in header order.  For
 *        TVX_PHP TVX_API int session_timeout_set(session *s, int ms);
 *    it reads:
 *
 *        TVX_W_FUNCTION(session_timeout_set)
 *        {
 *            void *a1;
 *            int a2;
 *            int r;
 *            TVX_W_BEGIN(2);
 *            TVX_W_RECORD(0, a1, 129, "session",
 *                         "Type error in argument 1 of session_timeout_set. Expected SWIGTYPE_p_session");
 *            a2 = TVX_W_INT(1);
 *            r = session_timeout_set((session *)a1, a2);
 *            TVX_W_RELEASE();
 *            TVX_W_RETURN_INT(r);
 *        }
 *
 *    Typed locals come first, then TVX_W_BEGIN, then one fetch per argument
 *    from left to right, the call, TVX_W_RELEASE and one TVX_W_RETURN_*.
 *    Argument positions are 0-based in the macros; the type error texts
 *    count from 1 and name the function as the library spells it.
 *
 * 3. For each arity that occurs, in ascending order:
 *        TVX_W_ARGINFO(n)
 *    then the function table:
 *        TVX_W_TABLE_BEGIN
 *        TVX_W_ENTRY("session_timeout_set", session_timeout_set, 2)
 *        ...
 *        TVX_W_TABLE_END
 *    The first argument is the PHP name (the library name in lower case).
 *    TVX_W_TABLE_END must add the binding's two flag functions
 *    (swig_tavrix_alter_newobject, swig_tavrix_get_newobject) and the entry
 *    that ends the table.
 *
 * ------------------------------------------------------------------------
 * Type indexes
 * ------------------------------------------------------------------------
 *
 * A record type is named by its index T: its 0-based line number in
 * binding/common/types.txt (163 names, "_p_" + record name, byte order),
 * which is also its index in the type module's `types` array.  The
 * generator refuses a record type that is not in that file.
 *
 * ------------------------------------------------------------------------
 * Macros the binding defines
 * ------------------------------------------------------------------------
 *
 * TVX_W_FUNCTION(name)
 *     The head of the wrapper of library function `name` (a definition
 *     without the trailing body), e.g. `static void tvx_w_##name(params)`.
 *     The wrapper's PHP result is left NULL unless a TVX_W_RETURN_* sets it.
 *
 * TVX_W_BEGIN(n)
 *     Declares the binding's own locals for an n-argument wrapper (n may be
 *     0), resets the error globals (error_message "Unknown error occurred",
 *     error_code 1) and fetches the arguments.  Unless exactly n arguments
 *     were passed it warns "Wrong parameter count for <php name>()" and
 *     returns with a NULL result; the library function is not called.
 *
 * a = TVX_W_INT(i)         expression: argument i as a C int (the engine's
 *                          integer conversion, then cut to 32 bits)
 * a = TVX_W_LONGLONG(i)    expression: argument i as a long long
 * a = TVX_W_DOUBLE(i)      expression: argument i as a double
 *     None of them changes the caller's value or variable.
 *
 * TVX_W_STRING(i, a)
 *     Statement: sets `a` (const char *) to the bytes of argument i: NULL for
 *     a PHP NULL, the string itself for a string, else the engine's string
 *     conversion of a private copy (the caller's value and variable are not
 *     changed).  The bytes stay valid until TVX_W_RELEASE.  When the engine
 *     cannot convert the value (for example an object without __toString,
 *     which throws), the macro releases what earlier arguments hold and
 *     returns from the wrapper with a NULL result, before the library is
 *     called.
 *
 * TVX_W_RECORD(i, a, T, name, error_text)
 *     Statement: sets `a` (void *) to the record address that argument i
 *     carries: NULL for a PHP NULL; the payload's address for a resource of
 *     type T (or an object whose "_cPtr" property holds one) whose record is
 *     alive (tvx_record_alive_as(address, name), see tavrix/alive.h; `name`
 *     is the record type's name without "_p_", e.g. "session").  Anything
 *     else -- a closed resource, a resource of another type or of another
 *     extension, a freed record, any other value -- sets error_code 1 and
 *     error_message to `error_text` (a string literal), releases what
 *     earlier arguments hold and raises the fatal error, which ends the
 *     request; the library function is not called.
 *
 * TVX_W_ANY_RECORD(i, a, T, name, error_text)
 *     As TVX_W_RECORD, for the untyped (void *) parameter of the six destroy
 *     functions listener_destroy, udplistener_destroy, ssl_control_destroy,
 *     hostname_resolver_destroy, account_class_destroy and
 *     access_control_destroy.  T and `name` are the destroy function's own
 *     record type (listener for listener_destroy, ...); error_text ends in
 *     "Expected SWIGTYPE_p_p_void".  The binding accepts NULL and live
 *     records of the binding's types, but passes on only a record of the
 *     function's own type: any other record raises the type error, so that a
 *     destroy function never frees a record of another kind.
 *
 * TVX_W_RELEASE()
 *     Releases what the text arguments hold (private copies).  Written after
 *     the call, before the result is set.  Must be harmless for a wrapper
 *     that has no text argument.
 *
 * TVX_W_RETURN_VOID()
 * TVX_W_RETURN_INT(v)          PHP integer (the 32-bit value, sign-extended)
 * TVX_W_RETURN_LONGLONG(v)     PHP integer
 * TVX_W_RETURN_DOUBLE(v)       PHP float
 * TVX_W_RETURN_STRING(s)       NULL for NULL, else a new PHP string copied
 *                              from s (s is not freed)
 * TVX_W_RETURN_RECORD(p, T)    NULL for NULL, else a new resource of type T
 *                              carrying p (newobject 0); fatal "Type: %s not
 *                              registered with zend" / "Type: %s failed to
 *                              register with zend" when T's resource type is
 *                              missing
 *     Each sets the wrapper's PHP result; the wrapper returns after it.
 *
 * TVX_W_ARGINFO(n)
 *     Declares the argument information shared by every n-argument function
 *     (n from 0 to 9), or nothing when the binding declares its own.
 *
 * TVX_W_TABLE_BEGIN, TVX_W_ENTRY(php_name, name, n), TVX_W_TABLE_END
 *     The function table (see above).  TVX_W_ENTRY names the wrapper defined
 *     by TVX_W_FUNCTION(name) and the arginfo of arity n.
 */
#ifndef TAVRIX_WRAP_CONTRACT_H
#define TAVRIX_WRAP_CONTRACT_H

#include "tavrix/alive.h"

#if !defined(TVX_W_FUNCTION) || !defined(TVX_W_BEGIN) || !defined(TVX_W_INT) || !defined(TVX_W_LONGLONG) ||    \
    !defined(TVX_W_DOUBLE) || !defined(TVX_W_STRING) || !defined(TVX_W_RECORD) || !defined(TVX_W_ANY_RECORD) ||  \
    !defined(TVX_W_RELEASE)
#error "the engine binding must define the TVX_W_* argument macros before including wrap_contract.h"
#endif

#if !defined(TVX_W_RETURN_VOID) || !defined(TVX_W_RETURN_INT) || !defined(TVX_W_RETURN_LONGLONG) ||              \
    !defined(TVX_W_RETURN_DOUBLE) || !defined(TVX_W_RETURN_STRING) || !defined(TVX_W_RETURN_RECORD)
#error "the engine binding must define the TVX_W_RETURN_* macros before including wrap_contract.h"
#endif

#if !defined(TVX_W_ARGINFO) || !defined(TVX_W_TABLE_BEGIN) || !defined(TVX_W_ENTRY) || !defined(TVX_W_TABLE_END)
#error "the engine binding must define the TVX_W_* table macros before including wrap_contract.h"
#endif

/* The record type count of binding/common/types.txt. */
#define TVX_W_TYPE_COUNT 163

/* Cuts an engine integer to the library's 32-bit int (two's complement
 * wrap-around, no undefined behaviour). */
static inline int tvx_w_int32(long long v)
{
    unsigned int u = (unsigned int)(unsigned long long)v;
    return u <= 0x7fffffffu ? (int)u : (int)(u - 0x80000000u) - 0x7fffffff - 1;
}

#endif
