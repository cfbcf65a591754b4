tvx_test(NAME root_test SOURCES root_test.cpp DEPS session fakecli)
