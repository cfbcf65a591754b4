tvx_test(NAME scanner_table_test SOURCES scanner_table_test.cpp DEPS scanners fakecli)
