tvx_test(NAME scanner_response_test SOURCES scanner_response_test.cpp DEPS helper)
