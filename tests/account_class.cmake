tvx_test(NAME account_class_test SOURCES account_class_test.cpp DEPS account_class account domain fakecli)
