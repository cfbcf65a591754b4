tvx_module(NAME record SOURCES record.cpp row.cpp reply_readers.cpp named_list.cpp members.cpp DEPS session fields scanners helper socket error alive)
