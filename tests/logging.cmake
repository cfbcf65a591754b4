tvx_test(NAME logging_test SOURCES logging_test.cpp DEPS logging fakecli)
