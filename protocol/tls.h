// The OpenSSL functions the transport uses.  The library never links
// OpenSSL: it takes the copy that the host process has loaded, looked up by
// name in the process's global symbol table.
#ifndef TAVRIX_TLS_H
#define TAVRIX_TLS_H

#include <openssl/ssl.h> // types and constants only; every call goes through tls_api

struct tls_api {
    SSL_CTX *(*ctx_new)(const SSL_METHOD *method);
    void (*ctx_free)(SSL_CTX *ctx);
    long (*ctx_ctrl)(SSL_CTX *ctx, int cmd, long larg, void *parg);
    int (*ctx_set_default_verify_paths)(SSL_CTX *ctx);
    void (*ctx_set_verify)(SSL_CTX *ctx, int mode, SSL_verify_cb callback);
    SSL *(*ssl_new)(SSL_CTX *ctx);
    void (*ssl_free)(SSL *ssl);
    int (*ssl_set_fd)(SSL *ssl, int fd);
    int (*ssl_connect)(SSL *ssl);
    int (*ssl_read)(SSL *ssl, void *buf, int num);
    int (*ssl_write)(SSL *ssl, const void *buf, int num);
    int (*ssl_pending)(const SSL *ssl);
    int (*ssl_peek)(SSL *ssl, void *buf, int num);
    // Whether bytes of a record not yet processed wait in the TLS layer
    // (SSL_has_pending, from OpenSSL 1.1 on); NULL before.
    int (*ssl_has_pending)(const SSL *ssl);
    int (*ssl_get_error)(const SSL *ssl, int ret);
    X509_VERIFY_PARAM *(*ssl_get0_param)(SSL *ssl);
    int (*param_set1_ip_asc)(X509_VERIFY_PARAM *param, const char *ipasc);
    void (*err_clear_error)(void);
    // The method the context is made from (SSLv23_method or TLS_method).
    const SSL_METHOD *(*method)(void);
    // 1 when the pre-1.1 initialiser was found (SSL_library_init).
    int legacy;
};

// Looks OpenSSL up in the process and initialises it: the table, or NULL
// when the process holds no usable OpenSSL.  Records nothing.  Once found,
// the table stays valid for the life of the process.
const tls_api *tls_load(void);

#endif
