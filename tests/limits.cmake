tvx_test(NAME limits_test SOURCES limits_test.cpp DEPS limits account_class maillist account domain fakecli)
