# The user database service with its LDAP connectors, and the domain name
# resolver with its name servers.
tvx_records(NAME directory RECORDS userdb.rec ldap_connector.rec dnr.rec nameserver.rec
            SOURCES userdb.cpp ldap_connector.cpp ldap_connectors.cpp dnr.cpp nameserver.cpp
            DEPS server session fields scanners helper socket error alive)
