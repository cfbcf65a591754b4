tvx_test(NAME command_test SOURCES command_test.cpp DEPS socket error)
