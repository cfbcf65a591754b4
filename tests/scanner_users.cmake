tvx_test(NAME scanner_users_test SOURCES scanner_users_test.cpp DEPS maillist_users fakecli)
