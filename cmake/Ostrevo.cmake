# Small helpers shared by every area.

# Test programs and benchmarks find the source tree's files, the build folder and the
# programs beside them through tests/common/build_paths.h, at run time from their own
# folder: no absolute path is compiled into them, so a clone in another folder builds the
# same objects and the compiler cache serves them. A path handed to a program is a
# compile definition over those functions, never an absolute path, e.g.
#   "OSTREVO_SCREENSHOT_DIR=ostrevo_paths::BuildPath(\"screenshots\")"
#   "SIMSCENE_PATH=ostrevo_paths::ProgramPath(\"$<TARGET_FILE_NAME:simscene>\")"
file(RELATIVE_PATH _ostrevo_source_from_bin "${OSTREVO_BIN_DIR}" "${PROJECT_SOURCE_DIR}")
file(RELATIVE_PATH _ostrevo_build_from_bin "${OSTREVO_BIN_DIR}" "${CMAKE_BINARY_DIR}")
add_library(ostrevo_build_paths STATIC ${PROJECT_SOURCE_DIR}/tests/common/build_paths.cpp)
target_include_directories(ostrevo_build_paths PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(ostrevo_build_paths PRIVATE
  OSTREVO_SOURCE_FROM_BIN="${_ostrevo_source_from_bin}" OSTREVO_BUILD_FROM_BIN="${_ostrevo_build_from_bin}")

# ostrevo_use_build_paths(<target>): the target's sources see tests/common/build_paths.h.
function(ostrevo_use_build_paths name)
  target_link_libraries(${name} PRIVATE ostrevo_build_paths)
  target_compile_options(${name} PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/common/build_paths.h")
endfunction()

# ostrevo_add_tests(<name> SOURCES ... LIBS ... [ENV VAR=VALUE ...])
# One GoogleTest executable per area, discovered by CTest. Tests run in the
# program folder so the libraries and runtime files beside them are found.
function(ostrevo_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  ostrevo_use_build_paths(${name})
  target_compile_definitions(${name} PRIVATE "OSTREVO_TEST_DATA=ostrevo_paths::SourcePath(\"tests/data\")")
  # The test files themselves are compiled at -O1 where the preset asks for more: they hold
  # the test cases, not the code under test (built in its own libraries with the preset's
  # flags), and GoogleTest's expansions take a third less time to compile at -O1.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  # Under a sanitizer at -O0: the checker's instrumentation made them a third slower to
  # compile at -O1 (main_play_test.cpp: 10-12 s of CPU against 7-8 s), and their own code
  # is not what runs long there; the code under test keeps the preset's -O1.
  if(OSTREVO_SANITIZE_ADDRESS OR OSTREVO_SANITIZE_THREAD)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # In the asan build the test files are checked by AddressSanitizer alone: UBSan's checks
  # doubled their compile time (22 s of CPU against 10 s for a driver test file), and the
  # undefined behaviour they would find is the test cases' own arithmetic. The code under
  # test, in its libraries, keeps both checkers.
  if(OSTREVO_SANITIZE_ADDRESS)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  # The simulated boards of every test run paced: each frame is made when the host has a
  # read waiting, so no verdict depends on how fast the machine is (sim/stream.h). A test
  # about real time switches its board's clock back on (BoardStream::SetPaced).
  list(APPEND T_ENV TESTRIG_SIM_PACED=1)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${OSTREVO_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${T_ENV}" TIMEOUT 300)
  _ostrevo_apply_test_costs(${name})
endfunction()

# What the heavy test cases take (cmake/TestCosts.cmake). The cases are known only once
# CTest has listed them, so the table is applied by a script CTest reads after the list
# (the discovered cases' names are in <target>_TESTS): the first entry whose pattern
# matches a case's name sets its properties.
function(_ostrevo_apply_test_costs name)
  get_property(entries GLOBAL PROPERTY OSTREVO_TEST_COSTS_${name})
  if(NOT entries)
    return()
  endif()
  set(body "foreach(t IN LISTS ${name}_TESTS)\n")
  set(keyword if)
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" " PROPERTIES " at)
    string(SUBSTRING "${entry}" 0 ${at} pattern)
    math(EXPR from "${at} + 12")
    string(SUBSTRING "${entry}" ${from} -1 properties)
    string(APPEND body "  ${keyword}(t MATCHES [==[${pattern}]==])\n"
                       "    set_tests_properties(\"\${t}\" PROPERTIES ${properties})\n")
    set(keyword elseif)
  endforeach()
  string(APPEND body "  endif()\nendforeach()\n")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_costs.cmake")
  file(WRITE "${script}" "${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# ostrevo_test_cost(<test executable> <pattern> <property> <value> ...): the properties of
# the executable's cases whose name matches the pattern (a CMake regular expression).
function(ostrevo_test_cost name pattern)
  list(JOIN ARGN " " properties)
  set_property(GLOBAL APPEND PROPERTY OSTREVO_TEST_COSTS_${name} "${pattern} PROPERTIES ${properties}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

# ostrevo_add_smoke(<test> <program> <table> [<argument>...]): a benchmark's smoke run. It
# passes when the program runs to its end and prints its table, whose header the regular
# expression <table> matches (cmake/SmokeRun.cmake); the table's figures are never read.
set(OSTREVO_SMOKE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SmokeRun.cmake CACHE INTERNAL "")
function(ostrevo_add_smoke name program table)
  list(JOIN ARGN "|" arguments)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DARGS=${arguments}" "-DTABLE=${table}"
                   -P ${OSTREVO_SMOKE_SCRIPT}
           WORKING_DIRECTORY $<TARGET_FILE_DIR:${program}>)
endfunction()

# ostrevo_add_bench(<name> SOURCES ... LIBS ...): built only when Google Benchmark is found.
function(ostrevo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  ostrevo_use_build_paths(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# ostrevo_shared_library(<name> SOURCES ... LIBS ...): a deliverable .so with hidden
# symbols except the documented exports, never linked with undefined symbols.
function(ostrevo_shared_library name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${S_SOURCES})
  target_link_libraries(${name} PRIVATE ${S_LIBS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE ${OSTREVO_NO_UNDEFINED})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
endfunction()
