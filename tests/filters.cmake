tvx_test(NAME filters_test SOURCES filters_test.cpp DEPS filters server account account_class maillist domain fakecli)
