tvx_module(NAME alive SOURCES alive.cpp)
