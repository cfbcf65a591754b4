/* Common declarations of the tavrix interface. */
#ifndef TAVRIX_API_H
#define TAVRIX_API_H

#ifdef __cplusplus
#define TVX_EXTERN_C extern "C"
#define TVX_BEGIN_DECLS extern "C" {
#define TVX_END_DECLS }
#else
#define TVX_EXTERN_C
#define TVX_BEGIN_DECLS
#define TVX_END_DECLS
#endif

/* Every function of the interface is declared with TVX_API.  Functions that
 * are also PHP functions carry TVX_PHP in front of TVX_API; the PHP wrapper
 * generator reads the public headers and wraps exactly those. */
#define TVX_API __attribute__((visibility("default")))
#define TVX_PHP

/* Helpers that the library's modules and its bindings share but that are no
 * functions of the interface (the table of live records, value checks, the
 * command builder, test entry points): linked into the extension, never
 * exported from it. */
#define TVX_INTERNAL __attribute__((visibility("hidden")))

#endif
