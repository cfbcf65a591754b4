tvx_fuzz(NAME fuzz_registration SOURCES fuzz_registration.cpp DEPS registration_scanner socket error SCANNER domain/registration.l)
