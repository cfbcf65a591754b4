tvx_module(NAME socket SOURCES socket.cpp tls.cpp command.cpp DEPS error)
