tvx_module(NAME fields SOURCES field.cpp services.cpp list.cpp string_list.cpp DEPS alive helper socket error)
