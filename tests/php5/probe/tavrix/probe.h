/* A stand-in library of the binding tests: one function per argument and
 * result kind of the PHP wrappers, built into a test extension module with
 * the PHP 5 binding (tests/php5/php5.cmake). */
#ifndef TAVRIX_PROBE_H
#define TAVRIX_PROBE_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

typedef struct domain domain;
typedef struct account account;
typedef struct listener listener;

/* How often a probe function ran; what the last one received. */
TVX_API extern int probe_calls;
TVX_API extern const char *probe_last_text;

TVX_PHP TVX_API int probe_int(int value);
TVX_PHP TVX_API long long probe_longlong(long long value);
TVX_PHP TVX_API double probe_double(double value);
/* The text it was given (NULL for none), returned as received. */
TVX_PHP TVX_API const char *probe_text(const char *text);
/* Its own constant text. */
TVX_PHP TVX_API const char *probe_fixed_text(void);
TVX_PHP TVX_API const char *probe_no_text(void);
TVX_PHP TVX_API int probe_text_length(char *text);
TVX_PHP TVX_API void probe_nothing(void);

/* Records: new ones are alive until freed. */
TVX_PHP TVX_API domain *probe_domain_new(const char *name);
TVX_PHP TVX_API domain *probe_domain_none(void);
TVX_PHP TVX_API domain *probe_domain_same(domain *d);
TVX_PHP TVX_API const char *probe_domain_name(domain *d);
TVX_PHP TVX_API void probe_domain_free(domain *d);
TVX_PHP TVX_API account *probe_account_new(void);
TVX_PHP TVX_API listener *probe_listener_new(void);
/* The untyped destroy: frees a listener; returns how many it freed. */
TVX_PHP TVX_API void listener_destroy(void *record);
TVX_PHP TVX_API int probe_listeners_freed(void);

/* Arguments of every kind in one call: the text "<d>|<n>|<text>|<x>|<a>". */
TVX_PHP TVX_API const char *probe_mixed(domain *d, int n, const char *text, double x, account *a);
TVX_PHP TVX_API int probe_nine(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);

TVX_END_DECLS

#endif
