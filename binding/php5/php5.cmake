# The PHP 5 binding: the extension modules of the PHP 5 builds, and the
# stand-in PHP 5 engine that the tests load them into.
#   tavrix_php5_ts    tavrix_Linux_php55_64bit_threads.so    (PHP 5.5, ZTS)
#   tavrix_php5_nts   tavrix_Linux_php56_64bit_no_threads.so (PHP 5.6)
# and, in the i386 build (cmake/i386.toolchain.cmake), only
#   tavrix_php5_i386  tavrix_Linux_php56_32bit_threads.so    (PHP 5.6, ZTS)
# The modules leave the engine's symbols undefined: the PHP process that
# loads them provides them (in the tests, the test program).
if(NOT TVX_PHP)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TVX_PHP5_ENGINE_KINDS ts nts)
else()
  set(TVX_PHP5_ENGINE_KINDS ts)
endif()

set(TVX_PHP5_ENGINE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/engine/exports.list)

function(tvx_php5_module target output minor zts)
  tvx_php_extension(${target} ${output} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/php5_module.cpp)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE TVX_PHP5_MINOR=${minor})
  if(zts)
    target_compile_definitions(${target} PRIVATE ZTS=1)
  endif()
  set(runtime)
  if(TVX_SANITIZER_RUNTIME)
    set(runtime --runtime ${TVX_SANITIZER_RUNTIME})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_undefined.py
            ${runtime}
            ${TVX_PHP5_ENGINE_EXPORTS} $<TARGET_FILE:${target}> ${TVX_TARGET_LOADER}
    VERBATIM)
endfunction()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  tvx_php5_module(tavrix_php5_ts tavrix_Linux_php55_64bit_threads 5 ON)
  tvx_php5_module(tavrix_php5_nts tavrix_Linux_php56_64bit_no_threads 6 OFF)
else()
  tvx_php5_module(tavrix_php5_i386 tavrix_Linux_php56_32bit_threads 6 ON)
endif()

# The stand-in engine, thread-safe and not: part of the tests, not of the
# deliverables.  A program that links it must export the engine's symbols:
# -Wl,--dynamic-list=${TVX_PHP5_ENGINE_EXPORTS} (tests/php5/php5.cmake).
if(TVX_TESTS)
  foreach(kind IN LISTS TVX_PHP5_ENGINE_KINDS)
    add_library(tvx_php5_engine_${kind} STATIC ${CMAKE_CURRENT_LIST_DIR}/engine/engine.cpp)
    target_include_directories(tvx_php5_engine_${kind} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(tvx_php5_engine_${kind} PRIVATE ${TVX_WARNINGS})
    target_link_libraries(tvx_php5_engine_${kind} PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
  endforeach()
  target_compile_definitions(tvx_php5_engine_ts PUBLIC ZTS=1)
  # The i386 build's thread-safe engine is a PHP 5.6.
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_compile_definitions(tvx_php5_engine_ts PRIVATE TVX_PHP5_MINOR=6)
  endif()
endif()


# The binding tests (tests/php5/php5.cmake) compare the engine's function
# table with the wrappers' function list and its size with the interface's.
foreach(test php5_nts_test php5_ts_test php5_i386_test)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE TVX_PHP_FUNCTION_LIST="${TVX_PHP_FUNCTION_LIST}"
                               TVX_PHP_FUNCTION_COUNT=${TVX_PHP_FUNCTION_COUNT})
  endif()
endforeach()
