# A domain's storages and the scanner of their listings.
tvx_module(NAME storage_scanner FLEX storage.l DEPS socket error)
tvx_records(NAME storages RECORDS domain_storage.rec SOURCES storages.cpp
            DEPS storage_scanner domain session fields scanners helper socket error alive)
