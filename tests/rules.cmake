tvx_test(NAME rules_test SOURCES rules_test.cpp DEPS listeners fakecli)
