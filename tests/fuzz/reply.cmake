# The reply fuzzers: the replies to library calls read through the
# connection (reply_harness.h), each with the dictionary of every scanner
# its calls read with.  They link the whole library.
function(tvx_reply_fuzz name)
  if(NOT TVX_FUZZ)
    return()
  endif()
  tvx_fuzz(NAME ${name} SOURCES ${name}.cpp DEPS tavrix_core)
  set(scanners)
  foreach(l IN LISTS ARGN)
    list(APPEND scanners ${CMAKE_SOURCE_DIR}/${l})
  endforeach()
  set(dict ${CMAKE_BINARY_DIR}/${name}.dict)
  add_custom_command(OUTPUT ${dict}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fuzz_dict.py ${scanners} ${dict}
    DEPENDS ${scanners} ${CMAKE_SOURCE_DIR}/tools/fuzz_dict.py ${CMAKE_SOURCE_DIR}/tools/flex_rules.py
    COMMENT "Fuzzing dictionary of ${name}" VERBATIM)
  target_sources(${name} PRIVATE ${dict})
endfunction()

tvx_reply_fuzz(fuzz_reply_protocol protocol/login.l protocol/response.l)
tvx_reply_fuzz(fuzz_reply_server protocol/pairs.l protocol/list.l protocol/ip_rules.l protocol/response.l
               server/show_config.l server/address_table.l server/queue.l)
tvx_reply_fuzz(fuzz_reply_domain protocol/pairs.l protocol/list.l protocol/response.l domain/storage.l
               domain/registration.l domain/filter.l domain/migration.l domain/maillist_users.l
               domain/repair_account.l)
tvx_reply_fuzz(fuzz_reply_admin protocol/pairs.l protocol/list.l protocol/response.l admin/aacl.l
               admin/aacl_members.l admin/double.l admin/domain_permissions.l)

# The seed writer of the reply fuzzers (run by hand, its output committed
# under corpus/): the calls against the fake server's model.
if(TVX_TESTS)
  tvx_executable(reply_seeds "reply_seeds.cpp" "tavrix_core;fakecli")
endif()
