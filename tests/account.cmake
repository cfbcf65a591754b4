tvx_test(NAME account_test SOURCES account_test.cpp DEPS account domain fakecli)
tvx_test(NAME contact_info_test SOURCES contact_info_test.cpp DEPS account domain fakecli)
tvx_test(NAME forwarder_test SOURCES forwarder_test.cpp DEPS account domain fakecli)
