tvx_fuzz(NAME fuzz_storage SOURCES fuzz_storage.cpp DEPS storage_scanner socket error SCANNER domain/storage.l REFERENCE storage)
