tvx_test(NAME removed_entries_test SOURCES removed_entries_test.cpp
         DEPS maillist account account_class domain quotas filters server listeners logging directory web mail admin
              registration fakecli)
