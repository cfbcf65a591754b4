# The web services: webmail, web administration and the webmail proxy, with
# their host-name resolvers and URL redirects.
tvx_records(NAME web RECORDS hostname_resolver.rec url_redirect.rec webmail.rec webadmin.rec webmail_proxy.rec
            SOURCES web_items.cpp web.cpp
            DEPS mail listeners server session fields scanners helper socket error alive)
