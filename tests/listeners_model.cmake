tvx_test(NAME listeners_model_test SOURCES listeners_model_test.cpp DEPS listeners fakecli)
