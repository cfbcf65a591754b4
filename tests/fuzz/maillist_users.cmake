tvx_fuzz(NAME fuzz_maillist_users SOURCES fuzz_maillist_users.cpp DEPS maillist_users socket error SCANNER domain/maillist_users.l)
