# The engine-independent part of the PHP bindings: the type table (made from
# types.txt at build time) and the process-wide type registry.  Both the
# PHP 5 and the PHP 7 extension link it; its symbols stay inside the
# extension (hidden), so two extensions in one process keep their own.
set(TVX_BINDING_TYPES ${CMAKE_CURRENT_LIST_DIR}/types.txt)
set(_tvx_types_inc ${CMAKE_BINARY_DIR}/generated/binding/swig_types.inc)
add_custom_command(
  OUTPUT ${_tvx_types_inc}
  COMMAND ${CMAKE_COMMAND} -DIN=${TVX_BINDING_TYPES} -DOUT=${_tvx_types_inc}
          -P ${CMAKE_CURRENT_LIST_DIR}/gen_types.cmake
  DEPENDS ${TVX_BINDING_TYPES} ${CMAKE_CURRENT_LIST_DIR}/gen_types.cmake
  COMMENT "Writing the binding's type table"
  VERBATIM)

add_library(tvx_binding_registry STATIC ${CMAKE_CURRENT_LIST_DIR}/registry.cpp ${_tvx_types_inc})
target_include_directories(tvx_binding_registry PUBLIC ${CMAKE_SOURCE_DIR}
                           PRIVATE ${CMAKE_BINARY_DIR}/generated/binding)
target_compile_options(tvx_binding_registry PRIVATE ${TVX_WARNINGS})
tvx_library_code(tvx_binding_registry)
set_target_properties(tvx_binding_registry PROPERTIES POSITION_INDEPENDENT_CODE ON
                      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
