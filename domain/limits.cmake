# The usage limits of a domain's defaults for new accounts, an account, an
# account class and a mailing list.
tvx_records(NAME limits RECORDS limits.rec SOURCES limits.cpp
            DEPS account_class maillist account domain session fields scanners helper socket error alive)
