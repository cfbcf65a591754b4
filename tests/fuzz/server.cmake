tvx_fuzz(NAME fuzz_address_table SOURCES fuzz_address_table.cpp DEPS address_table socket error)
tvx_fuzz(NAME fuzz_show_config SOURCES fuzz_show_config.cpp DEPS show_config socket error)
