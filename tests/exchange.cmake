tvx_test(NAME exchange_test SOURCES exchange_test.cpp DEPS helper socket error fakecli)
