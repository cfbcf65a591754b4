# The values every record's setters and queues refuse when they are set or
# queued: one table over every record description the library has (the
# generated headers name them), and conversations for each kind of record
# and each queue against the fake server's model.
get_property(_tvx_value_records GLOBAL PROPERTY TVX_RECORD_HEADERS)
set(_tvx_value_lines "")
foreach(header IN LISTS _tvx_value_records)
  get_filename_component(record ${header} NAME_WE)
  string(REGEX REPLACE "_rec$" "" record ${record})
  string(APPEND _tvx_value_lines "TVX_RECORD(${record})\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated-test/values/all_records.inc CONTENT "${_tvx_value_lines}")

file(GLOB _tvx_value_descriptions CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/*.rec ${CMAKE_SOURCE_DIR}/domain/*.rec
     ${CMAKE_SOURCE_DIR}/admin/*.rec)
list(LENGTH _tvx_value_descriptions _tvx_value_count)

tvx_test(NAME record_values_test SOURCES record_values_test.cpp DEPS tavrix_core fakecli)
if(TARGET record_values_test)
  target_include_directories(record_values_test PRIVATE ${CMAKE_BINARY_DIR}/generated-test/values)
  # The number of descriptions in the sources: the list must hold them all.
  target_compile_definitions(record_values_test PRIVATE TVX_RECORD_COUNT=${_tvx_value_count})
endif()
