tvx_test(NAME save_transaction_test SOURCES save_transaction_test.cpp DEPS account domain listeners server directory fakecli)
