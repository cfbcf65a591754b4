tvx_test(NAME usermap_test SOURCES usermap_test.cpp DEPS server fakecli)
