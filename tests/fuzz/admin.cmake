tvx_fuzz(NAME fuzz_double SOURCES fuzz_double.cpp DEPS admin_scanners socket error SCANNER admin/double.l)
tvx_fuzz(NAME fuzz_aacl SOURCES fuzz_aacl.cpp DEPS admin_scanners socket error SCANNER admin/aacl.l)
tvx_fuzz(NAME fuzz_aacl_members SOURCES fuzz_aacl_members.cpp DEPS admin_scanners socket error SCANNER admin/aacl_members.l)
tvx_fuzz(NAME fuzz_domain_permissions SOURCES fuzz_domain_permissions.cpp DEPS admin_scanners socket error SCANNER admin/domain_permissions.l)
