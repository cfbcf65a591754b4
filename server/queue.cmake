# The message queue and the quarantine, their listing scanner, items and
# filters.
tvx_module(NAME queue_scanner FLEX queue.l DEPS socket error)
tvx_records(NAME queue RECORDS queue_item.rec quarantine_item.rec
            SOURCES queue.cpp queue_filter.cpp
            DEPS queue_scanner session fields scanners helper socket error alive)
