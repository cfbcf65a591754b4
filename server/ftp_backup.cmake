# The FTP backup service and its backup commands.
tvx_records(NAME ftp_backup RECORDS ftp_backup.rec SOURCES ftp_backup.cpp
            DEPS listeners server session fields scanners helper socket error alive)
