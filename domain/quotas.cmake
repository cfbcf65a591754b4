# The quotas of a level with its mailbox quotas, and the public folders of a
# domain or an account.
tvx_records(NAME quotas RECORDS quotas.rec mbox_quota.rec public_folders.rec
            SOURCES quotas.cpp public_folder.cpp
            DEPS account_class maillist account domain session fields scanners helper socket error alive)
