# The mail services: SMTP incoming with its mapping data, the POP3 and IMAP
# proxies with their mapping and connection data, processing, remote POP,
# SMTP outgoing and the mobility settings.
tvx_records(NAME mail RECORDS mapping_data.rec connection_data.rec proxy.rec
            SOURCES proxy_children.cpp proxy.cpp
            DEPS listeners server session fields scanners helper socket error alive)
