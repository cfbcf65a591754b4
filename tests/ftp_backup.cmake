tvx_test(NAME ftp_backup_test SOURCES ftp_backup_test.cpp DEPS ftp_backup fakecli)
