tvx_fuzz(NAME fuzz_migration SOURCES fuzz_migration.cpp DEPS migration_scanner socket error SCANNER domain/migration.l)
tvx_fuzz(NAME fuzz_repair_account SOURCES fuzz_repair_account.cpp DEPS repair_scanner socket error SCANNER domain/repair_account.l)
