tvx_test(NAME migration_test SOURCES migration_test.cpp DEPS migration maintenance domain fakecli)
