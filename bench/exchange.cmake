tvx_bench(NAME bench_roundtrip SOURCES roundtrip.cpp DEPS helper socket error fakecli)
