tvx_fuzz(NAME fuzz_pairs SOURCES fuzz_pairs.cpp DEPS scanners socket error SCANNER protocol/pairs.l)
tvx_fuzz(NAME fuzz_load_field SOURCES fuzz_load_field.cpp DEPS scanners socket error SCANNER protocol/load_field.l)
tvx_fuzz(NAME fuzz_list SOURCES fuzz_list.cpp DEPS scanners socket error SCANNER protocol/list.l REFERENCE list)
tvx_fuzz(NAME fuzz_ip_rules SOURCES fuzz_ip_rules.cpp DEPS scanners socket error SCANNER protocol/ip_rules.l REFERENCE ip_rules)
