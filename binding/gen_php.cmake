# The PHP wrappers, written from the public headers by gen_php.py at build
# time; both engine bindings compile the same file (see
# binding/common/wrap_contract.h).  Provides:
#   TVX_PHP_WRAPPERS_DIR   directory to add to the include path
#   TVX_PHP_WRAPPERS_INC   ${TVX_PHP_WRAPPERS_DIR}/tavrix_wrappers.inc
#   TVX_PHP_FUNCTION_LIST  one line per function: php_name c_name arity
#   tvx_php_wrappers       target that brings both up to date
#   tvx_php_check(target)  adds the post-build check of an extension module
#   tvx_php_extension(target output source)
#                          an extension module from the binding's source
#                          `source`, the wrappers and the whole library
# Headers written at build time by another generator go to
# ${CMAKE_BINARY_DIR}/generated/include/tavrix and are listed in the global
# property TVX_RECORD_HEADERS (tvx_records); other generators may append
# files or targets to the global property TVX_PHP_HEADER_DEPENDS.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TVX_PHP_WRAPPERS_DIR ${CMAKE_BINARY_DIR}/generated/php)
set(TVX_PHP_WRAPPERS_INC ${TVX_PHP_WRAPPERS_DIR}/tavrix_wrappers.inc)
set(TVX_PHP_FUNCTION_LIST ${TVX_PHP_WRAPPERS_DIR}/php_functions.txt)
set(TVX_PHP_HEADER_DIRS ${CMAKE_SOURCE_DIR}/include/tavrix ${CMAKE_BINARY_DIR}/generated/include/tavrix)
set(TVX_PHP_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen_php.py)
set(TVX_PHP_TYPES ${CMAKE_CURRENT_LIST_DIR}/common/types.txt)

file(GLOB _tvx_php_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/tavrix/*.h)
get_property(_tvx_php_records GLOBAL PROPERTY TVX_RECORD_HEADERS)
get_property(_tvx_php_extra GLOBAL PROPERTY TVX_PHP_HEADER_DEPENDS)

add_custom_command(
  OUTPUT ${TVX_PHP_WRAPPERS_INC} ${TVX_PHP_FUNCTION_LIST}
  COMMAND ${Python3_EXECUTABLE} ${TVX_PHP_GENERATOR} generate --types ${TVX_PHP_TYPES}
          --out ${TVX_PHP_WRAPPERS_INC} --names ${TVX_PHP_FUNCTION_LIST} ${TVX_PHP_HEADER_DIRS}
  DEPENDS ${TVX_PHP_GENERATOR} ${TVX_PHP_TYPES} ${_tvx_php_headers} ${_tvx_php_records} ${_tvx_php_extra}
  COMMENT "Writing the PHP wrappers"
  VERBATIM)
add_custom_target(tvx_php_wrappers DEPENDS ${TVX_PHP_WRAPPERS_INC} ${TVX_PHP_FUNCTION_LIST})

# The PHP functions of the interface: the 2200 wrapped library functions,
# the two flag functions and filters_database_status_destroy, with which a
# script frees the update status records it gets.
set(TVX_PHP_FUNCTION_COUNT 2203)

# Fails the build when the extension's function table and the headers
# disagree, when the module lacks a function that the table names, or when
# the table does not hold TVX_PHP_FUNCTION_COUNT functions; prints
# "tavrix: N PHP functions".
function(tvx_php_check target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${TVX_PHP_GENERATOR} check --types ${TVX_PHP_TYPES}
            --names ${TVX_PHP_FUNCTION_LIST} --module $<TARGET_FILE:${target}> --count ${TVX_PHP_FUNCTION_COUNT}
            ${TVX_PHP_HEADER_DIRS}
    VERBATIM)
endfunction()

# The extension module `output`.so of one engine binding: its source, the
# generated wrappers, the engine-independent type registry and the library
# modules linked whole (the extension exports all of it).  The engine's own
# symbols stay undefined: the PHP process that loads the module provides
# them.
function(tvx_php_extension target output source)
  add_library(${target} MODULE ${source})
  tvx_library_code(${target})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_BINARY_DIR}/generated/include ${TVX_PHP_WRAPPERS_DIR})
  target_compile_options(${target} PRIVATE ${TVX_WARNINGS} -Wno-unused-variable -Wno-unused-but-set-variable)
  add_dependencies(${target} tvx_php_wrappers)
  target_link_libraries(${target} PRIVATE tvx_binding_registry tavrix_core)
  # The module's own references to its functions and globals bind within
  # it: a wrapper calls the library directly rather than through the
  # procedure linkage table, and reads its globals without the GOT; the
  # compiler, told so, addresses the module's own globals directly.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  tvx_php_check(${target})
  # Thread-safe modules keep their globals per thread, the others do not.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-globals.sh $<TARGET_FILE:${target}> VERBATIM)
endfunction()
