tvx_test(NAME registration_test SOURCES registration_test.cpp DEPS registration domain fakecli)
