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
 * Changes:
 *   - TVX_W_INT, TVX_W_LONGLONG, TVX_W_DOUBLE and TVX_W_STRING are
 *     statements that name the parameter and refuse a value that cannot
 *     reach the library exactly (the wrapper returns before the call);
 *     integers are no longer cut to 32 bits.
 *   - Each function has an argument information of its own that names its
 *     parameters (TVX_W_ARGINFO_BEGIN / _ARG / _END) in place of the
 *     shared per-arity TVX_W_ARGINFO(n).
 *   - Behind the wrappers, a fast wrapper per function, compiled only
 *     where the binding defines TVX_W_FAST_FUNCTION (see 2a).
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
 *            TVX_W_INT(1, a2, "ms");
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
 * 2a. Only where the binding defines TVX_W_FAST_FUNCTION (the block stands
 *    between #ifdef TVX_W_FAST_FUNCTION and #endif), one fast wrapper per
 *    PHP function, in header order, after all the wrappers:
 *
 *        TVX_W_FAST_FUNCTION(session_timeout_set)
 *        {
 *            void *a1;
 *            int a2;
 *            int r;
 *            TVX_W_FAST_BEGIN(session_timeout_set, 2);
 *            TVX_W_FAST_RECORD(session_timeout_set, 0, a1, 129);
 *            TVX_W_FAST_INT(session_timeout_set, 1, a2);
 *            r = session_timeout_set((session *)a1, a2);
 *            TVX_W_RETURN_INT(r);
 *        }
 *
 *    The same locals, call and result as the wrapper, no TVX_W_RELEASE.
 *    Each TVX_W_FAST_* macro takes its argument as it stands or hands the
 *    whole call to the wrapper of `name` (which starts over and returns);
 *    a binding that defines them lists the fast wrappers in its table.
 *
 * 3. For each function, in header order, its argument information:
 *        TVX_W_ARGINFO_BEGIN(session_timeout_set, 2)
 *        TVX_W_ARGINFO_ARG(s)
 *        TVX_W_ARGINFO_ARG(ms)
 *        TVX_W_ARGINFO_END()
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
 * TVX_W_INT(i, a, pname)       statement: sets `a` to argument i as a C int
 * TVX_W_LONGLONG(i, a, pname)  ... as a long long
 * TVX_W_DOUBLE(i, a, pname)    ... as a double
 *     `pname` is the parameter's C name (a string literal) for the warning.
 *     The value must have an exact value of the C type: an integer (or a
 *     float without fraction, a numeric string, a boolean, NULL) within the
 *     type's range; any number for a double.  Anything else -- an integer
 *     outside the range, a fraction, an array, an object, a resource, a
 *     string that is not a number -- warns "<php name>() expects parameter
 *     <i + 1> ($<pname>) to be ...", releases what earlier arguments hold and
 *     returns from the wrapper with a NULL result; the library is not
 *     called.  None of them changes the caller's value or variable.
 *
 * TVX_W_STRING(i, a, pname)
 *     Statement: sets `a` (const char *) to the bytes of argument i: NULL for
 *     a PHP NULL, the string itself for a string, else the engine's string
 *     conversion of a private copy (the caller's value and variable are not
 *     changed).  The bytes stay valid until TVX_W_RELEASE.  A string holding
 *     a NUL byte (the library would see only its start), an array, a
 *     resource or an object without __toString is refused like an integer
 *     out of range; when the engine's conversion itself fails (it threw),
 *     the wrapper returns the same way.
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
 * TVX_W_FAST_FUNCTION(name)     (optional, with all of the fast macros)
 *     The head of the fast wrapper of `name`, like TVX_W_FUNCTION.
 * TVX_W_FAST_BEGIN(name, n)
 * TVX_W_FAST_RECORD(name, i, a, T), TVX_W_FAST_ANY_RECORD(name, i, a, T)
 * TVX_W_FAST_INT(name, i, a), TVX_W_FAST_LONGLONG(name, i, a),
 * TVX_W_FAST_DOUBLE(name, i, a), TVX_W_FAST_STRING(name, i, a)
 *     As TVX_W_BEGIN and the argument macros, for values that need no
 *     conversion and no refusal; for any other value (or count) the wrapper
 *     of `name` runs instead, so that what a call does and warns is always
 *     the wrapper's.  Nothing a fast macro does before it hands over may
 *     show.
 *
 * TVX_W_ARGINFO_BEGIN(name, n), TVX_W_ARGINFO_ARG(pname), TVX_W_ARGINFO_END()
 *     The argument information of function `name`: n by-value parameters
 *     named by their C names (pname is a bare identifier), no type and no
 *     required count, so that the wrapper itself checks the count.
 *
 * TVX_W_TABLE_BEGIN, TVX_W_ENTRY(php_name, name, n), TVX_W_TABLE_END
 *     The function table (see above).  TVX_W_ENTRY names the wrapper defined
 *     by TVX_W_FUNCTION(name) and the argument information of `name`.
 */
#ifndef TAVRIX_WRAP_CONTRACT_H
#define TAVRIX_WRAP_CONTRACT_H

#include "tavrix/alive.h"
#include "tavrix/session.h"

#if !defined(TVX_W_FUNCTION) || !defined(TVX_W_BEGIN) || !defined(TVX_W_INT) || !defined(TVX_W_LONGLONG) ||    \
    !defined(TVX_W_DOUBLE) || !defined(TVX_W_STRING) || !defined(TVX_W_RECORD) || !defined(TVX_W_ANY_RECORD) ||  \
    !defined(TVX_W_RELEASE)
#error "the engine binding must define the TVX_W_* argument macros before including wrap_contract.h"
#endif

#if !defined(TVX_W_RETURN_VOID) || !defined(TVX_W_RETURN_INT) || !defined(TVX_W_RETURN_LONGLONG) ||              \
    !defined(TVX_W_RETURN_DOUBLE) || !defined(TVX_W_RETURN_STRING) || !defined(TVX_W_RETURN_RECORD)
#error "the engine binding must define the TVX_W_RETURN_* macros before including wrap_contract.h"
#endif

#if defined(TVX_W_FAST_FUNCTION) &&                                                                                 \
    (!defined(TVX_W_FAST_BEGIN) || !defined(TVX_W_FAST_RECORD) || !defined(TVX_W_FAST_ANY_RECORD) ||                   \
     !defined(TVX_W_FAST_INT) || !defined(TVX_W_FAST_LONGLONG) || !defined(TVX_W_FAST_DOUBLE) ||                       \
     !defined(TVX_W_FAST_STRING))
#error "a binding with fast wrappers must define every TVX_W_FAST_* macro before including wrap_contract.h"
#endif

#if !defined(TVX_W_ARGINFO_BEGIN) || !defined(TVX_W_ARGINFO_ARG) || !defined(TVX_W_ARGINFO_END) ||                   \
    !defined(TVX_W_TABLE_BEGIN) || !defined(TVX_W_ENTRY) || !defined(TVX_W_TABLE_END)
#error "the engine binding must define the TVX_W_* table macros before including wrap_contract.h"
#endif

/* The end of a request for a session it opened (swig_request_end): one still
 * open is closed, so that neither its socket nor its CLI login outlives the
 * request (an exception, a fatal error or a forgotten session_close).  The
 * record itself stays, closed; a session freed since is left alone. */
static inline void tvx_w_close_session(void *record, unsigned long long serial)
{
    if (tvx_record_serial_as(record, "session") == serial)
        session_close((session *)record);
}

/* The record type count of binding/common/types.txt. */
#define TVX_W_TYPE_COUNT 163


#endif
