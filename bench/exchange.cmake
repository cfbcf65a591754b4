tvx_bench(NAME bench_roundtrip SOURCES roundtrip.cpp DEPS helper socket error fakecli)
tvx_bench(NAME bench_replies SOURCES replies.cpp DEPS helper scanners socket error fakecli)
