tvx_test(NAME scanner_pairs_test SOURCES scanner_pairs_test.cpp DEPS scanners fakecli)
