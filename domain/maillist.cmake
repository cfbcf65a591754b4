# Mailing lists with their removed headers and subscribers, groups and
# folder recipients of a domain.
tvx_module(NAME maillist_users FLEX maillist_users.l DEPS socket error)
tvx_records(NAME maillist RECORDS maillist.rec group.rec folder_rcpt.rec
            SOURCES maillist.cpp maillist_lists.cpp group.cpp folder_rcpt.cpp word_setting.cpp
            DEPS maillist_users account domain session fields scanners helper socket error alive)
