tvx_test(NAME domain_test SOURCES domain_test.cpp DEPS domain fakecli)
tvx_test(NAME domain_list_test SOURCES domain_list_test.cpp DEPS domain fakecli)
tvx_test(NAME spe_test SOURCES spe_test.cpp DEPS domain fakecli)
