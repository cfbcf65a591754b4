tvx_test(NAME context_test SOURCES context_test.cpp DEPS session)
