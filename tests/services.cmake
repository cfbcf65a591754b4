tvx_test(NAME services_test SOURCES services_test.cpp DEPS fields helper socket error fakecli)
