// A process that holds no OpenSSL: the transport must say that TLS is not
// available, quietly, and plain connections must be unaffected.
#include "tavrix/error.h"
#include "tavrix/socket.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(TlsAbsent, InitGivesNullWithoutAnEntry) {
    // The premise: nothing in this program brought libssl in.
    void *self = dlopen(nullptr, RTLD_LAZY);
    ASSERT_NE(self, nullptr);
    bool present = dlsym(self, "SSL_CTX_new") != nullptr || dlsym(self, "SSL_library_init") != nullptr ||
                   dlsym(self, "OPENSSL_init_ssl") != nullptr;
    dlclose(self);
    ASSERT_FALSE(present) << "this test program must not load OpenSSL";

    errors_clear();
    for (int i = 0; i < 2; ++i) // a second look finds nothing either
        EXPECT_EQ(qor_ssl_init(), nullptr);
    EXPECT_EQ(errors_count(), 0);
}

} // namespace
