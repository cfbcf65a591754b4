tvx_test(NAME listener_test SOURCES listener_test.cpp DEPS listeners fakecli)
