# TCP and UDP listeners and their collections, SSL control, access control
# and the IP allow and deny rules.
tvx_module(NAME address_table FLEX address_table.l DEPS socket error)
tvx_records(NAME listeners RECORDS listener.rec udplistener.rec ssl_control.rec access_control.rec
            SOURCES listener.cpp listeners.cpp member_set.cpp udplistener.cpp rules.cpp ssl_control.cpp
                    access_control.cpp service_children.cpp
            DEPS address_table server session fields scanners helper socket error alive)
