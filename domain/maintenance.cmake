# Mailbox migration, the maintenance commands of a domain, the domain
# activation requests, and the scanners of the migration and repair replies.
tvx_module(NAME migration_scanner FLEX migration.l DEPS socket error)
tvx_module(NAME repair_scanner FLEX repair_account.l DEPS socket error)
tvx_records(NAME migration RECORDS migration.rec SOURCES migration.cpp
            DEPS migration_scanner session fields scanners helper socket error alive)
tvx_module(NAME maintenance SOURCES maintenance.cpp
           DEPS repair_scanner migration storages domain session scanners helper socket error alive)
tvx_records(NAME activation_requests RECORDS domain_activation_request.rec SOURCES activation_requests.cpp
            DEPS session fields scanners helper socket error alive)
