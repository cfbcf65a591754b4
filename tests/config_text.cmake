tvx_test(NAME config_text_test SOURCES config_text_test.cpp DEPS server fakecli)
