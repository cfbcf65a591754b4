tvx_test(NAME alive_test SOURCES alive_test.cpp DEPS alive)
