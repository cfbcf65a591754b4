tvx_fuzz(NAME fuzz_address_table SOURCES fuzz_address_table.cpp DEPS address_table socket error SCANNER server/address_table.l)
tvx_fuzz(NAME fuzz_show_config SOURCES fuzz_show_config.cpp DEPS show_config socket error SCANNER server/show_config.l)
