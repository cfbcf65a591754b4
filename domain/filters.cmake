# Message filters at every level and the scanner of their listing.
tvx_module(NAME filter_scanner FLEX filter.l DEPS socket error)
tvx_records(NAME filters RECORDS filters.rec script_filter.rec socket_filter.rec active_filter.rec
                                 integrated_filter.rec update_status.rec
            SOURCES filters.cpp filter_changes.cpp filter_params.cpp
            DEPS filter_scanner wmfilter server account account_class maillist domain session fields scanners helper socket
                 error alive)
