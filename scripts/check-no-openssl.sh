#!/usr/bin/env bash
# The library finds OpenSSL in the process at run time: it must neither need
# libssl/libcrypto nor leave any OpenSSL symbol undefined.
set -euo pipefail
lib=$1
[ -s "$lib" ] || { echo "no library at $lib"; exit 1; }
bad=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | grep -E '^(SSL_|SSLv|TLS_|TLSv|BIO_|X509|OPENSSL_|ERR_|EVP_|CRYPTO_)' || true)
needed=$(readelf -d "$lib" | grep NEEDED | grep -E 'libssl|libcrypto' || true)
if [ -n "$bad$needed" ]; then
  echo "OpenSSL references in $lib:"; echo "$bad"; echo "$needed"; exit 1
fi
echo "no OpenSSL symbol or library needed by $(basename "$lib")"
