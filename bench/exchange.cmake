tvx_bench(NAME bench_roundtrip SOURCES roundtrip.cpp DEPS helper socket error fakecli)
tvx_bench(NAME bench_scan_response SOURCES scan_response.cpp DEPS helper socket error)
