tvx_test(NAME scanner_login_test SOURCES scanner_login_test.cpp DEPS helper)
