tvx_test(NAME maillist_test SOURCES maillist_test.cpp DEPS maillist account domain fakecli)
tvx_test(NAME group_test SOURCES group_test.cpp DEPS maillist account domain fakecli)
tvx_test(NAME folder_rcpt_test SOURCES folder_rcpt_test.cpp DEPS maillist account domain fakecli)
