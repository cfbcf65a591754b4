tvx_records(NAME probe_records TEST_ONLY RECORDS probe.rec probe_inherit.rec SOURCES probe_hooks.cpp)
tvx_test(NAME record_engine_test SOURCES ../record_engine_test.cpp DEPS probe_records record fakecli)
