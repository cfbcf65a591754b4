tvx_test(NAME directory_test SOURCES directory_test.cpp DEPS directory fakecli)
