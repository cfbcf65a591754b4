# Build helpers shared by every fragment (<dir>/*.cmake).
#
#   tvx_module(NAME n SOURCES a.cpp ... [FLEX x.l ...] [DEPS m ...] [LIBS l ...])
#       a library module: static archive tvx_<n> that becomes part of the
#       extension. DEPS name other modules (without the tvx_ prefix).
#   tvx_test(NAME t SOURCES ... [DEPS m ...] [LIBS l ...] [LABELS ...])
#       a GoogleTest executable registered with CTest.
#   tvx_fuzz(NAME f SOURCES ... [DEPS m ...] [SCANNER dir/x.l [REFERENCE n]])
#       a libFuzzer target (only with -DTVX_FUZZ=ON and clang); with the
#       scanner it tests, also its dictionary and rule-coverage harness;
#       with REFERENCE, also the reference form of scanner n (n_ref_*).
#       The target `fuzzers` builds them all.
#   tvx_bench(NAME b SOURCES ... [DEPS m ...] [LIBS l ...])
#       a benchmark program that prints figures.

find_package(FLEX 2.6 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Threads REQUIRED)

set(TVX_WARNINGS -Wall -Wextra -Wshadow -Wformat=2 -Wno-unused-parameter)
set(TVX_GENERATED_WARNINGS -Wno-unused-function -Wno-sign-compare -Wno-unused-parameter
    -Wno-implicit-fallthrough -Wno-shadow -Wno-missing-field-initializers -Wno-unused-but-set-variable)

if(TVX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where the sanitizer runtime of a shared object comes from.  GCC links
# libasan and libubsan into it; clang leaves it to the program: a test's own
# copy, or in a PHP process the runtime that scripts/phpt.sh preloads.
# TVX_SANITIZER_RUNTIME is then that shared runtime, whose symbols a module
# may leave undefined.
set(TVX_SANITIZER_RUNTIME "")
if(TVX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
                  OUTPUT_VARIABLE TVX_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The code that ships and that the fuzzers run: the library modules, the
# PHP bindings and the fuzz targets.  TVX_LIBRARY_FLAGS are compile options
# of that code on top of the build type's, so that a tree may compile its
# tests and the fake server cheaper than the code they test (scripts/test.sh:
# tests at -O1 and the library at -O2 in the plain tree, -O0 and -O1 in the
# sanitizer tree).  With TVX_FUZZ the library gives the fuzzers coverage
# feedback too, not only the fuzz targets.
set(TVX_LIBRARY_FLAGS "" CACHE STRING
    "Compile options of the library, the PHP bindings and the fuzz targets on top of the build type's")
function(tvx_library_code target)
  target_compile_options(${target} PRIVATE ${TVX_LIBRARY_FLAGS})
  if(TVX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

set_property(GLOBAL PROPERTY TVX_MODULES "")

# tvx_php_config_includes(php-config out)
#   the include directories of the PHP engine that `php-config` describes.
function(tvx_php_config_includes config out)
  execute_process(COMMAND ${config} --includes OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${config} --includes failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(dirs)
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^-I" "" dir "${flag}")
    list(APPEND dirs ${dir})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(tvx_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;FLEX;DEPS;LIBS" ${ARGN})
  set(srcs)
  foreach(s IN LISTS M_SOURCES)
    list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/${s})
  endforeach()
  foreach(l IN LISTS M_FLEX)
    get_filename_component(base ${l} NAME_WE)
    set(out ${CMAKE_BINARY_DIR}/flex/${base}.c)
    set(raw ${CMAKE_BINARY_DIR}/flex/${base}.flex.c)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/flex)
    flex_target(flex_${base} ${CMAKE_CURRENT_LIST_DIR}/${l} ${raw})
    # The matcher keeps the state it reached at the end of its bytes
    # (tools/flex_walk.py, hooked by protocol/scan_util.h).
    add_custom_command(OUTPUT ${out}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/flex_walk.py ${raw} ${out}
      DEPENDS ${raw} ${CMAKE_SOURCE_DIR}/tools/flex_walk.py
      COMMENT "Keeping the end state in ${base}.c" VERBATIM)
    set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS "${TVX_GENERATED_WARNINGS}")
    list(APPEND srcs ${out})
  endforeach()
  add_library(tvx_${M_NAME} STATIC ${srcs})
  tvx_library_code(tvx_${M_NAME})
  # Only TVX_API functions leave the shared objects.
  set_target_properties(tvx_${M_NAME} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(tvx_${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}
                             PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(tvx_${M_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TVX_WARNINGS}>)
  target_compile_definitions(tvx_${M_NAME} PRIVATE TVX_BUILDING=1)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(tvx_${M_NAME} PUBLIC tvx_${d})
  endforeach()
  target_link_libraries(tvx_${M_NAME} PUBLIC ${M_LIBS} ${CMAKE_DL_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TVX_MODULES tvx_${M_NAME})
endfunction()

# tvx_records(NAME n RECORDS a.rec ... [SOURCES hand.cpp ...] [DEPS m ...])
#   a module whose settings records are generated from descriptions
#   (docs/records.md) plus the hand-written sources of their deviations.
set(TVX_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TVX_GENERATED}/include/tavrix ${TVX_GENERATED}/rec)

function(tvx_records)
  cmake_parse_arguments(R "TEST_ONLY" "NAME" "RECORDS;SOURCES;DEPS;LIBS" ${ARGN})
  # Records of the tests go elsewhere: the PHP wrapper generator reads every
  # header under generated/include and must not see them.
  if(R_TEST_ONLY)
    set(TVX_GENERATED ${CMAKE_BINARY_DIR}/generated-test)
    file(MAKE_DIRECTORY ${TVX_GENERATED}/include/tavrix ${TVX_GENERATED}/rec)
  endif()
  set(descs)
  set(outs)
  foreach(r IN LISTS R_RECORDS)
    get_filename_component(base ${r} NAME_WE)
    list(APPEND descs ${CMAKE_CURRENT_LIST_DIR}/${r})
    list(APPEND outs ${TVX_GENERATED}/rec/${base}_rec.cpp)
    set(hdrs ${TVX_GENERATED}/include/tavrix/${base}_rec.h ${TVX_GENERATED}/rec/${base}_rec_impl.h)
    add_custom_command(
      OUTPUT ${TVX_GENERATED}/rec/${base}_rec.cpp ${hdrs}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_records.py ${TVX_GENERATED} ${CMAKE_CURRENT_LIST_DIR}/${r}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${r} ${CMAKE_SOURCE_DIR}/tools/gen_records.py
      COMMENT "Generating record ${base}" VERBATIM)
    # Generate at configure time too, so headers exist for every consumer
    # (hand-written sources, the PHP wrapper generator) from the start.
    execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_records.py ${TVX_GENERATED}
                            ${CMAKE_CURRENT_LIST_DIR}/${r}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "record description ${r} is invalid")
    endif()
    if(NOT R_TEST_ONLY)
      set_property(GLOBAL APPEND PROPERTY TVX_RECORD_HEADERS ${TVX_GENERATED}/include/tavrix/${base}_rec.h)
    endif()
  endforeach()
  tvx_module(NAME ${R_NAME} SOURCES ${R_SOURCES} DEPS record ${R_DEPS} LIBS ${R_LIBS})
  target_sources(tvx_${R_NAME} PRIVATE ${outs})
  target_include_directories(tvx_${R_NAME} PUBLIC ${TVX_GENERATED}/include ${TVX_GENERATED}/rec)
endfunction()

# tavrix_core: every module, linked whole (the extension exports all of it).
function(tvx_finish_library)
  get_property(mods GLOBAL PROPERTY TVX_MODULES)
  add_library(tavrix_core INTERFACE)
  if(mods)
    # Plain linker flags rather than the WHOLE_ARCHIVE feature: the modules
    # also reach the link as ordinary dependencies of each other.
    target_link_libraries(tavrix_core INTERFACE -Wl,--whole-archive ${mods} -Wl,--no-whole-archive)
  endif()
  # The library alone, as a shared object: used by the symbol checks and the
  # benchmarks (the PHP extensions link the same archives).
  file(WRITE ${CMAKE_BINARY_DIR}/tavrix_empty.c "")
  add_library(tavrix SHARED ${CMAKE_BINARY_DIR}/tavrix_empty.c)
  target_link_libraries(tavrix PRIVATE tavrix_core)
  if(NOT TVX_FUZZ AND NOT TVX_SANITIZER_RUNTIME)
    target_link_options(tavrix PRIVATE -Wl,--no-undefined)
  endif()
  if(TVX_TESTS)
    add_test(NAME library_links_no_openssl
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-no-openssl.sh $<TARGET_FILE:tavrix>)
  endif()
endfunction()

if(TVX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# An executable of the tests, fuzzers or benchmarks: sources relative to
# the calling fragment, the usual include paths, and DEPS that name modules
# (without the tvx_ prefix) or other targets.
function(tvx_executable name sources deps)
  set(srcs)
  foreach(s IN LISTS sources)
    list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/${s})
  endforeach()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
  foreach(d IN LISTS deps)
    if(TARGET tvx_${d})
      target_link_libraries(${name} PRIVATE tvx_${d})
    else()
      target_link_libraries(${name} PRIVATE ${d})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE Threads::Threads)
endfunction()

function(tvx_test)
  if(NOT TVX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LIBS;LABELS" ${ARGN})
  tvx_executable(${T_NAME} "${T_SOURCES}" "${T_DEPS}")
  target_compile_options(${T_NAME} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

function(tvx_fuzz)
  if(NOT TVX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;SCANNER;REFERENCE" "SOURCES;DEPS" ${ARGN})
  tvx_executable(${F_NAME} "${F_SOURCES}" "${F_DEPS}")
  tvx_library_code(${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TVX_FUZZERS ${F_NAME})
  tvx_fuzz_part(${F_NAME})
  if(F_SCANNER)
    tvx_fuzz_scanner(${F_NAME} ${F_SCANNER} "${F_SOURCES}" "${F_DEPS}")
  endif()
  if(F_REFERENCE)
    tvx_fuzz_reference(${F_NAME} ${F_SCANNER} ${F_REFERENCE})
  endif()
endfunction()

# The reference form of the scanner `name` (tests/fuzz/README.md): the
# scanner's generated C with its names renamed to <name>_ref_*
# (tools/scan_reference.py), compiled with TVX_SCAN_REFERENCE so that it
# acts by its plain rules where the .l file has a fast path, and linked into
# the fuzzer and its rule-coverage harness beside the scanner itself.
function(tvx_fuzz_reference fuzzer scanner name)
  get_filename_component(base ${scanner} NAME_WE)
  get_filename_component(dir ${CMAKE_SOURCE_DIR}/${scanner} DIRECTORY)
  set(generated ${CMAKE_BINARY_DIR}/flex/${base}.c)
  set(out ${CMAKE_BINARY_DIR}/flex-reference/${base}.c)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/flex-reference)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/scan_reference.py ${generated} ${out} ${name}
    DEPENDS ${generated} ${CMAKE_SOURCE_DIR}/tools/scan_reference.py
    COMMENT "Reference form of ${scanner}" VERBATIM)
  set(lib tvx_reference_${name})
  add_library(${lib} OBJECT ${out})
  target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR} ${dir})
  target_compile_definitions(${lib} PRIVATE TVX_BUILDING=1 TVX_SCAN_REFERENCE=1)
  target_compile_options(${lib} PRIVATE ${TVX_GENERATED_WARNINGS})
  string(REGEX REPLACE "^fuzz_" "rules_" harness ${fuzzer})
  target_sources(${fuzzer} PRIVATE $<TARGET_OBJECTS:${lib}>)
  target_sources(${harness} PRIVATE $<TARGET_OBJECTS:${lib}>)
endfunction()

# What a fuzzer of the scanner `scanner` (a .l file, relative to the source
# root) gets beside it: its dictionary <fuzzer>.dict, made from the
# scanner's literals whenever the .l file changes, and the rule-coverage
# harness rules_<name>: the fuzzer's own sources and tests/fuzz/rule_main.cpp
# with a second compile of the scanner's generated C that counts the rules
# whose action runs (tests/fuzz/rule_trace.h).  The harness only counts, the
# fuzzer checks: its own code is built without sanitizers or coverage
# feedback, which would cost many times the compile time of a scanner's
# tables.  It links the fuzzer's modules too; its copy of the scanner comes
# first, so the module's is never taken.
function(tvx_fuzz_scanner fuzzer scanner sources deps)
  set(l ${CMAKE_SOURCE_DIR}/${scanner})
  get_filename_component(base ${l} NAME_WE)
  get_filename_component(dir ${l} DIRECTORY)
  set(dict ${CMAKE_BINARY_DIR}/${fuzzer}.dict)
  add_custom_command(OUTPUT ${dict}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fuzz_dict.py ${l} ${dict}
    DEPENDS ${l} ${CMAKE_SOURCE_DIR}/tools/fuzz_dict.py ${CMAKE_SOURCE_DIR}/tools/flex_rules.py
    COMMENT "Fuzzing dictionary of ${scanner}" VERBATIM)
  target_sources(${fuzzer} PRIVATE ${dict})

  set(plain -O1 -g0 -fno-sanitize=all)
  if(NOT TARGET tvx_rule_main)
    add_library(tvx_rule_main OBJECT ${CMAKE_SOURCE_DIR}/tests/fuzz/rule_main.cpp)
    target_compile_options(tvx_rule_main PRIVATE ${plain} ${TVX_WARNINGS})
    tvx_fuzz_part(tvx_rule_main)
  endif()
  string(REGEX REPLACE "^fuzz_" "rules_" harness ${fuzzer})
  set(traced ${CMAKE_BINARY_DIR}/flex-rules/${base}.c)
  file(GENERATE OUTPUT ${traced} CONTENT
       "#include \"tests/fuzz/rule_trace.h\"\n#include \"flex/${base}.c\"\nconst char tvx_rule_scanner[] = \"${scanner}\";\n")
  set_source_files_properties(${traced} PROPERTIES
    COMPILE_OPTIONS "${TVX_GENERATED_WARNINGS}" COMPILE_DEFINITIONS TVX_BUILDING=1
    OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/flex/${base}.c)
  tvx_executable(${harness} "${sources}" "${deps}")
  target_sources(${harness} PRIVATE ${traced} $<TARGET_OBJECTS:tvx_rule_main>)
  target_include_directories(${harness} PRIVATE ${dir} ${CMAKE_BINARY_DIR})
  target_compile_options(${harness} PRIVATE ${plain})
  tvx_fuzz_part(${harness})
endfunction()

# A target of the fuzz stage, built by the target `fuzzers`.  In a tree that
# builds the tests too, the fuzzers are left out of the default targets, so
# that the tests build (and run) even when a fuzzer does not.
function(tvx_fuzz_part target)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${target})
  if(TVX_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(tvx_bench)
  if(NOT TVX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS;LIBS" ${ARGN})
  tvx_executable(${B_NAME} "${B_SOURCES}" "${B_DEPS}")
  # Measured at the library's optimisation.
  target_compile_options(${B_NAME} PRIVATE ${TVX_WARNINGS} ${TVX_LIBRARY_FLAGS})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
endfunction()
