# A domain's registration record and the scanner of its reply.
tvx_module(NAME registration_scanner FLEX registration.l DEPS socket error)
tvx_module(NAME registration SOURCES registration.cpp
           DEPS registration_scanner domain session scanners helper socket error alive)
