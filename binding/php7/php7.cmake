# The PHP 7 binding, built against the PHP engine installed here
# (php-config): the extension module tavrix_Linux_php72_64bit_no_threads.so;
# with -DTVX_PHP_ZTS_CONFIG=<php-config of a thread-safe engine> also the
# thread-safe module tavrix_Linux_php713_64bit_threads.so.
#   install-php   copies the module into the engine's extension directory and
#                 writes an ini file that loads it (conf.d of the PHP CLI).
if(NOT TVX_PHP OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

find_program(TVX_PHP_CONFIG NAMES php-config php-config8.2)
if(NOT TVX_PHP_CONFIG)
  message(WARNING "php-config not found: the PHP 7 binding is not built (apt-get install php8.2-dev)")
  return()
endif()

# tvx_php7_module(target output php-config)
#   the extension module built against the engine that `php-config` names;
#   thread-safe when that engine is (its headers define ZTS).
function(tvx_php7_module target output config)
  tvx_php_config_includes(${config} includes)
  tvx_php_extension(${target} ${output} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/php7_module.cpp)
  target_include_directories(${target} SYSTEM PRIVATE ${includes})
endfunction()

execute_process(COMMAND ${TVX_PHP_CONFIG} --extension-dir OUTPUT_VARIABLE TVX_PHP_EXTENSION_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${TVX_PHP_CONFIG} --ini-dir OUTPUT_VARIABLE TVX_PHP_INI_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${TVX_PHP_CONFIG} --php-binary OUTPUT_VARIABLE TVX_PHP_BINARY OUTPUT_STRIP_TRAILING_WHITESPACE)

set(TVX_PHP7_MODULE_NAME tavrix_Linux_php72_64bit_no_threads)
tvx_php7_module(tavrix_php7 ${TVX_PHP7_MODULE_NAME} ${TVX_PHP_CONFIG})

# The thread-safe module, against a thread-safe engine (scripts/php-zts.sh
# builds one): the same library archives, only the binding compiled again.
if(TVX_PHP_ZTS_CONFIG)
  tvx_php7_module(tavrix_php7_zts tavrix_Linux_php713_64bit_threads ${TVX_PHP_ZTS_CONFIG})
endif()

# For the PHP scripts under tests/php and examples/.
set(TVX_PHP7_MODULE $<TARGET_FILE:tavrix_php7>)

# install-php: the module and an ini file that loads it.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/php/20-tavrix.ini
     CONTENT "; tavrix: administration of Quorel mail servers\nextension=${TVX_PHP7_MODULE_NAME}.so\n")
install(TARGETS tavrix_php7 LIBRARY DESTINATION ${TVX_PHP_EXTENSION_DIR} COMPONENT php)
install(FILES ${CMAKE_BINARY_DIR}/php/20-tavrix.ini DESTINATION ${TVX_PHP_INI_DIR} COMPONENT php)
if(TVX_SANITIZE)
  add_custom_target(install-php
    COMMAND ${CMAKE_COMMAND} -E echo "install-php: a sanitizer build cannot be loaded by the installed PHP; use a plain build"
    COMMAND ${CMAKE_COMMAND} -E false)
else()
  add_custom_target(install-php
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component php
    DEPENDS tavrix_php7
    COMMENT "Installing the tavrix PHP extension into ${TVX_PHP_EXTENSION_DIR}")
endif()

# Sanitizer build: the engine loads extensions with RTLD_DEEPBIND, which the
# sanitizer runtime refuses; scripts/phpt.sh preloads this shim, which drops
# the flag.  Built without instrumentation.
if(TVX_SANITIZE)
  add_library(tavrix_php7_asan_preload SHARED ${CMAKE_CURRENT_LIST_DIR}/asan_preload.c)
  set_target_properties(tavrix_php7_asan_preload PROPERTIES PREFIX "" OUTPUT_NAME php_asan_preload)
  target_compile_options(tavrix_php7_asan_preload PRIVATE -fno-sanitize=all)
  target_link_options(tavrix_php7_asan_preload PRIVATE -fno-sanitize=all)
  target_link_libraries(tavrix_php7_asan_preload PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(tavrix_php7 tavrix_php7_asan_preload)
endif()
