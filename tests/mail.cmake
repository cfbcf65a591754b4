tvx_test(NAME mail_test SOURCES mail_test.cpp DEPS mail fakecli)
