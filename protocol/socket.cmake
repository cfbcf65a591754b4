tvx_module(NAME socket SOURCES socket.cpp tls.cpp DEPS error)
