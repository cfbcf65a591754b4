tvx_test(NAME list_test SOURCES list_test.cpp DEPS fields error)
