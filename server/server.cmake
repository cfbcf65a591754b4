# The server record, its user maps and configuration text, and the POP3,
# IMAP and CLI service records.
tvx_module(NAME show_config FLEX show_config.l DEPS socket error)
tvx_records(NAME server RECORDS server.rec pop3.rec imap.rec cli.rec
            SOURCES server.cpp usermap.cpp config_text.cpp
            DEPS show_config session fields scanners helper socket error alive)
