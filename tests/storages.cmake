tvx_test(NAME storages_test SOURCES storages_test.cpp DEPS storages domain fakecli)
