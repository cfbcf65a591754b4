# Tests of the PHP 5 binding (binding/php5, binding/common): the type
# registry alone, and the extension modules loaded into the stand-in PHP 5
# engine (binding/php5/engine), thread-safe and not.  The i386 build makes
# only the 32-bit module's test and the thread-safe probe.
if(NOT TVX_PHP OR NOT TVX_TESTS)
  return()
endif()

set(_php5_types ${CMAKE_SOURCE_DIR}/binding/common/types.txt)
set(_php5_exports ${CMAKE_SOURCE_DIR}/binding/php5/engine/exports.list)

tvx_test(NAME php5_registry_test SOURCES registry_test.cpp DEPS tvx_binding_registry)
target_compile_definitions(php5_registry_test PRIVATE TVX_TYPES_FILE="${_php5_types}")

# A test program that plays the PHP process: it links the stand-in engine,
# exports the engine's symbols to the modules it loads and loads `module`.
function(_php5_engine_test name kind module)
  target_link_libraries(${name} PRIVATE tvx_php5_engine_${kind})
  target_link_options(${name} PRIVATE -Wl,--dynamic-list=${_php5_exports})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${_php5_exports})
  target_compile_definitions(${name} PRIVATE TVX_TYPES_FILE="${_php5_types}"
                             TVX_PHP5_MODULE="$<TARGET_FILE:${module}>")
  add_dependencies(${name} ${module})
endfunction()

# The i386 build runs only its tests with the label i386 (scripts/test.sh).
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  tvx_test(NAME php5_i386_test SOURCES binding_test.cpp DEPS fakecli LABELS i386)
  _php5_engine_test(php5_i386_test ts tavrix_php5_i386)
  target_compile_definitions(php5_i386_test PRIVATE TVX_PHP5_MINOR=6)
  set(_php5_probe_kinds ts)
  set(_php5_probe_labels LABELS i386)
else()

# The deliverables, each in the engine it is made for; the function list of
# the wrappers comes from binding/php5/php5.cmake.
tvx_test(NAME php5_nts_test SOURCES binding_test.cpp DEPS fakecli)
_php5_engine_test(php5_nts_test nts tavrix_php5_nts)
target_compile_definitions(php5_nts_test PRIVATE TVX_PHP5_OTHER_MODULE="$<TARGET_FILE:tavrix_php5_ts>")
add_dependencies(php5_nts_test tavrix_php5_ts)

tvx_test(NAME php5_ts_test SOURCES binding_test.cpp DEPS fakecli)
_php5_engine_test(php5_ts_test ts tavrix_php5_ts)
target_compile_definitions(php5_ts_test PRIVATE TVX_PHP5_OTHER_MODULE="$<TARGET_FILE:tavrix_php5_nts>")
add_dependencies(php5_ts_test tavrix_php5_nts)
target_compile_definitions(php5_ts_test PRIVATE TVX_PHP5_MINOR=5)
target_compile_definitions(php5_nts_test PRIVATE TVX_PHP5_MINOR=6)

tvx_test(NAME php5_join_test SOURCES join_test.cpp DEPS fakecli)
_php5_engine_test(php5_join_test nts tavrix_php5_nts)
set(_php5_probe_kinds ts nts)
endif()

# The binding with the wrappers of a stand-in library (probe/tavrix/probe.h)
# in place of the real one: every argument and result kind.
set(_php5_probe_dir ${CMAKE_BINARY_DIR}/generated/php5_probe)
add_custom_command(
  OUTPUT ${_php5_probe_dir}/tavrix_wrappers.inc ${_php5_probe_dir}/php_functions.txt
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/binding/gen_php.py generate --types ${_php5_types}
          --out ${_php5_probe_dir}/tavrix_wrappers.inc --names ${_php5_probe_dir}/php_functions.txt
          ${CMAKE_CURRENT_LIST_DIR}/probe/tavrix
  DEPENDS ${CMAKE_SOURCE_DIR}/binding/gen_php.py ${_php5_types} ${CMAKE_CURRENT_LIST_DIR}/probe/tavrix/probe.h
  COMMENT "Writing the PHP wrappers of the probe library"
  VERBATIM)
add_custom_target(php5_probe_wrappers DEPENDS ${_php5_probe_dir}/tavrix_wrappers.inc)

foreach(kind IN LISTS _php5_probe_kinds)
  set(probe php5_probe_${kind})
  add_library(${probe} MODULE ${CMAKE_SOURCE_DIR}/binding/php5/php5_module.cpp
              ${CMAKE_CURRENT_LIST_DIR}/probe/probe.cpp)
  set_target_properties(${probe} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${probe} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/probe ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/include ${_php5_probe_dir})
  target_compile_options(${probe} PRIVATE ${TVX_WARNINGS} -Wno-unused-variable -Wno-unused-but-set-variable)
  add_dependencies(${probe} php5_probe_wrappers)
  target_link_libraries(${probe} PRIVATE tvx_binding_registry tvx_alive)
  tvx_test(NAME php5_probe_${kind}_test SOURCES probe_test.cpp ${_php5_probe_labels})
  _php5_engine_test(php5_probe_${kind}_test ${kind} ${probe})
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_compile_definitions(php5_probe_ts PRIVATE ZTS=1 TVX_PHP5_MINOR=5)
else()
  target_compile_definitions(php5_probe_ts PRIVATE ZTS=1 TVX_PHP5_MINOR=6)
endif()
if(TARGET php5_probe_nts)
  target_compile_definitions(php5_probe_nts PRIVATE TVX_PHP5_MINOR=6)
endif()
