# The mail services: SMTP incoming with its mapping data, the POP3 and IMAP
# proxies with their mapping and connection data, processing, remote POP,
# SMTP outgoing and the mobility settings.
tvx_records(NAME mail RECORDS mapping_data.rec connection_data.rec proxy.rec smtp_in.rec processing.rec rpop.rec
                              smtp_out.rec mobility.rec
            SOURCES proxy_children.cpp proxy.cpp smtp_incoming.cpp mail_services.cpp
            DEPS listeners server session fields scanners helper socket error alive)
