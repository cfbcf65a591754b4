tvx_bench(NAME bench_scan_records SOURCES scan_records.cpp DEPS scanners socket error fakecli)
