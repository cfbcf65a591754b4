tvx_module(NAME wmfilter SOURCES wmfilter.cpp DEPS session helper socket error)
