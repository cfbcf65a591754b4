# The thread-safe PHP 7 module in the thread-safe engine (scripts/php-zts.sh
# builds it), with requests in threads of their own: the test program embeds
# the engine through its static embedding library and exports the engine's
# symbols to the module it loads.
if(NOT TVX_PHP OR NOT TVX_TESTS OR NOT TVX_PHP_ZTS_CONFIG)
  return()
endif()

tvx_php_config_includes(${TVX_PHP_ZTS_CONFIG} _zts_includes)
execute_process(COMMAND ${TVX_PHP_ZTS_CONFIG} --prefix OUTPUT_VARIABLE _zts_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${TVX_PHP_ZTS_CONFIG} --libs OUTPUT_VARIABLE _zts_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_zts_libs UNIX_COMMAND "${_zts_libs}")
set(_zts_embed ${_zts_prefix}/lib/libphp.a)
if(NOT EXISTS ${_zts_embed})
  message(FATAL_ERROR "${_zts_embed} is missing: the thread-safe engine has no embedding library")
endif()

tvx_test(NAME php7_zts_threads_test SOURCES zts_threads_test.cpp
         LIBS -Wl,--whole-archive ${_zts_embed} -Wl,--no-whole-archive ${_zts_libs} ${CMAKE_DL_LIBS})
target_include_directories(php7_zts_threads_test SYSTEM PRIVATE ${_zts_includes})
set_target_properties(php7_zts_threads_test PROPERTIES ENABLE_EXPORTS ON)
set_property(TARGET php7_zts_threads_test APPEND PROPERTY LINK_DEPENDS ${_zts_embed})
target_compile_definitions(php7_zts_threads_test PRIVATE TVX_PHP7_ZTS_MODULE="$<TARGET_FILE:tavrix_php7_zts>")
add_dependencies(php7_zts_threads_test tavrix_php7_zts)
