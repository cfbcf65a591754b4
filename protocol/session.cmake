tvx_module(NAME session SOURCES session.cpp context.cpp context_move.cpp root.cpp DEPS helper socket error alive)
