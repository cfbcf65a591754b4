tvx_records(NAME account RECORDS account.rec contact_info.rec webmaildata.rec registry_information.rec forwarder.rec
            SOURCES account.cpp registry_information.cpp forwarder.cpp
            DEPS domain wmfilter session fields scanners helper socket error alive)
