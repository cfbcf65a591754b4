tvx_test(NAME context_move_test SOURCES context_move_test.cpp DEPS session fakecli)
