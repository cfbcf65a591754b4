tvx_bench(NAME bench_scan_replies SOURCES scan_replies.cpp
          DEPS helper scanners queue_scanner show_config address_table storage_scanner registration_scanner
               migration_scanner repair_scanner filter_scanner maillist_users admin_scanners socket error fakecli)
