tvx_test(NAME quotas_test SOURCES quotas_test.cpp DEPS quotas account_class maillist account domain fakecli)
