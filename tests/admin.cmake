tvx_test(NAME admin_scanners_test SOURCES admin_scanners_test.cpp DEPS admin_scanners)
tvx_test(NAME admin_test SOURCES admin_test.cpp DEPS admin fakecli)
