tvx_module(NAME record SOURCES record.cpp DEPS session fields scanners helper socket error alive)
