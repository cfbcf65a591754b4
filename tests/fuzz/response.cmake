tvx_fuzz(NAME fuzz_response SOURCES fuzz_response.cpp DEPS helper socket error)
