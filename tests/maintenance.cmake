tvx_test(NAME maintenance_test SOURCES maintenance_test.cpp DEPS maintenance storages domain fakecli)
