tvx_test(NAME reply_step_test SOURCES reply_step_test.cpp DEPS server domain registration storages filters migration maintenance listeners admin_scanners fakecli)
