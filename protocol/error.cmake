tvx_module(NAME error SOURCES error.cpp)
