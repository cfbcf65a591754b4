tvx_test(NAME session_test SOURCES session_test.cpp DEPS session fakecli)
