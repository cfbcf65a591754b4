tvx_test(NAME socket_test SOURCES socket_test.cpp DEPS socket error fakecli)
# Runs in a process without OpenSSL: TLS is then simply not available.
tvx_test(NAME tls_absent_test SOURCES tls_absent_test.cpp DEPS socket error)
