# The rewrite of flex's generated matcher on small scanners (Python unittest).
if(TVX_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME flex_walk_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/flex_walk_test.py ${FLEX_EXECUTABLE})
endif()
