# Account classes of a domain and the settings records that accounts,
# classes and a domain's defaults share (send and receive restrictions,
# webmail advertising).
tvx_records(NAME account_class RECORDS account_class.rec send_recv_restrictions.rec webmailadvertising.rec
            SOURCES account_classes.cpp account_settings.cpp
            DEPS account domain session fields scanners helper socket error alive)
