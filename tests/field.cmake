tvx_test(NAME field_test SOURCES field_test.cpp DEPS fields helper socket error fakecli)
