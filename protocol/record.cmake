tvx_module(NAME record SOURCES record.cpp reply_readers.cpp DEPS session fields scanners helper socket error alive)
