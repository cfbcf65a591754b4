tvx_test(NAME server_test SOURCES server_test.cpp DEPS server fakecli)
