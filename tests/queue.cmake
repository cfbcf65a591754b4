tvx_test(NAME scanner_queue_test SOURCES scanner_queue_test.cpp DEPS queue_scanner)
tvx_test(NAME queue_test SOURCES queue_test.cpp DEPS queue fakecli)
