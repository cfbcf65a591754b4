tvx_fuzz(NAME fuzz_filter SOURCES fuzz_filter.cpp DEPS filter_scanner socket error SCANNER domain/filter.l)
