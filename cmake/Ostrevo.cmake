# Small helpers shared by every area.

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
  target_compile_definitions(${name} PRIVATE OSTREVO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${OSTREVO_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${T_ENV}" TIMEOUT 300)
endfunction()

# ostrevo_add_bench(<name> SOURCES ... LIBS ...): built only when Google Benchmark is found.
function(ostrevo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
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
