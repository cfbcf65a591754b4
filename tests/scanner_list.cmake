tvx_test(NAME scanner_list_test SOURCES scanner_list_test.cpp DEPS scanners fakecli)
