tvx_test(NAME web_test SOURCES web_test.cpp DEPS web fakecli)
