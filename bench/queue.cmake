tvx_bench(NAME bench_scan_queue SOURCES scan_queue.cpp DEPS queue scanners fakecli)
