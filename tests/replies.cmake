tvx_test(NAME replies_test SOURCES replies_test.cpp DEPS session fakecli)
