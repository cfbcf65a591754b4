tvx_records(NAME probe_records TEST_ONLY RECORDS probe.rec probe_inherit.rec probe_wide.rec probe_all.rec SOURCES probe_hooks.cpp)
tvx_test(NAME record_engine_test SOURCES ../record_engine_test.cpp DEPS probe_records record fakecli)
tvx_test(NAME record_options_test SOURCES ../record_options_test.cpp DEPS probe_records record domain fakecli)
