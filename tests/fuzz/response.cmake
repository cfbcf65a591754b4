tvx_fuzz(NAME fuzz_response SOURCES fuzz_response.cpp DEPS helper socket error SCANNER protocol/response.l)
tvx_fuzz(NAME fuzz_login SOURCES fuzz_login.cpp DEPS helper socket error SCANNER protocol/login.l)
