tvx_test(NAME scanner_field_test SOURCES scanner_field_test.cpp DEPS scanners fakecli)
