tvx_fuzz(NAME fuzz_queue SOURCES fuzz_queue.cpp DEPS queue_scanner socket error SCANNER server/queue.l)
