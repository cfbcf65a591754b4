// Finding the OpenSSL of the host process at run time.
#define TVX_MODULE "socket"
#include "tls.h"

#include <dlfcn.h>

#include <cstdint>

#include <mutex>

namespace {

std::mutex table_lock;
tls_api table;
bool table_ready = false;

template <typename F>
bool bind(void *handle, const char *name, F &slot) {
    void *p = dlsym(handle, name);
    slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Fills `t` from the process's global symbol table; false when something
// is missing or the initialiser fails.
bool lookup(tls_api &t) {
    void *handle = dlopen(nullptr, RTLD_LAZY);
    if (!handle)
        return false;

    // Before 1.1 the library has to be initialised explicitly and the
    // version-flexible method is SSLv23_method; from 1.1 on both are macros
    // and the functions are OPENSSL_init_ssl and TLS_method.
    int (*library_init)(void) = nullptr;
    int (*init_ssl)(uint64_t, const OPENSSL_INIT_SETTINGS *) = nullptr;
    bool have_init = bind(handle, "SSL_library_init", library_init);
    bool have_method = bind(handle, "SSLv23_method", t.method);
    bool ok;
    if (!have_init && !have_method) {
        t.legacy = 0;
        ok = bind(handle, "OPENSSL_init_ssl", init_ssl) && bind(handle, "TLS_method", t.method);
    } else {
        t.legacy = 1;
        ok = have_init && have_method;
    }

    ok = ok && bind(handle, "SSL_CTX_new", t.ctx_new) && bind(handle, "SSL_CTX_free", t.ctx_free) &&
         bind(handle, "SSL_CTX_ctrl", t.ctx_ctrl) &&
         bind(handle, "SSL_CTX_set_default_verify_paths", t.ctx_set_default_verify_paths) &&
         bind(handle, "SSL_CTX_set_verify", t.ctx_set_verify) && bind(handle, "SSL_new", t.ssl_new) &&
         bind(handle, "SSL_free", t.ssl_free) && bind(handle, "SSL_set_fd", t.ssl_set_fd) &&
         bind(handle, "SSL_connect", t.ssl_connect) && bind(handle, "SSL_read", t.ssl_read) &&
         bind(handle, "SSL_write", t.ssl_write) && bind(handle, "SSL_pending", t.ssl_pending) &&
         bind(handle, "SSL_peek", t.ssl_peek) &&
         bind(handle, "SSL_get_error", t.ssl_get_error) && bind(handle, "SSL_get0_param", t.ssl_get0_param) &&
         bind(handle, "X509_VERIFY_PARAM_set1_ip_asc", t.param_set1_ip_asc) &&
         bind(handle, "ERR_clear_error", t.err_clear_error);
    bind(handle, "SSL_has_pending", t.ssl_has_pending); // optional: NULL before 1.1
    dlclose(handle);
    if (!ok)
        return false;

    if (t.legacy)
        return library_init() == 1;
    return init_ssl(0, nullptr) == 1;
}

} // namespace

const tls_api *tls_load(void) {
    std::lock_guard<std::mutex> guard(table_lock);
    if (table_ready)
        return &table;
    tls_api found{};
    if (!lookup(found))
        return nullptr;
    table = found;
    table_ready = true;
    return &table;
}
