tvx_test(NAME save_transaction_test SOURCES save_transaction_test.cpp DEPS limits maillist account domain listeners server directory fakecli)
