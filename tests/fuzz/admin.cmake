tvx_fuzz(NAME fuzz_double SOURCES fuzz_double.cpp DEPS admin_scanners socket error)
tvx_fuzz(NAME fuzz_aacl SOURCES fuzz_aacl.cpp DEPS admin_scanners socket error)
tvx_fuzz(NAME fuzz_aacl_members SOURCES fuzz_aacl_members.cpp DEPS admin_scanners socket error)
tvx_fuzz(NAME fuzz_domain_permissions SOURCES fuzz_domain_permissions.cpp DEPS admin_scanners socket error)
