tvx_test(NAME admin_limits_test SOURCES admin_limits_test.cpp DEPS admin domain fakecli)
