# The PHP wrapper generator on small header sets (Python unittest).
if(TVX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME gen_php_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gen_php_test.py)
endif()
