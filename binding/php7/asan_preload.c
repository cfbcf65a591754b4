/* Preloaded before the sanitizer runtime when the PHP scripts run against
 * the sanitizer build (scripts/phpt.sh): the PHP engine loads extensions with
 * RTLD_DEEPBIND, which the sanitizer runtime refuses.  This drops the flag
 * and hands the call on.  Never part of the extension. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

void *dlopen(const char *file, int flags)
{
    static void *(*next)(const char *, int);
    if (!next)
        next = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    return next ? next(file, flags & ~RTLD_DEEPBIND) : NULL;
}
