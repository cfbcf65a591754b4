tvx_test(NAME reply_readers_test SOURCES reply_readers_test.cpp DEPS record fakecli)
