tvx_bench(NAME bench_scan_records SOURCES scan_records.cpp DEPS scanners socket error fakecli)
tvx_bench(NAME bench_scan_admin SOURCES scan_admin.cpp DEPS admin_scanners)
