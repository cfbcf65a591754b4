tvx_test(NAME wmfilter_test SOURCES wmfilter_test.cpp DEPS wmfilter session fakecli)
