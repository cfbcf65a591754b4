tvx_test(NAME domain_permissions_test SOURCES domain_permissions_test.cpp DEPS admin domain fakecli)
