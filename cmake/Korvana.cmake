# Small helpers so each folder's CMakeLists stays a few lines long.

# korvana_sources(<var> <dir>): the .cpp files of one folder (not its subfolders).
function(korvana_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# korvana_test(<name> <dir> LIBS ...): one GoogleTest program for the *Test.cpp
# files of a tests folder; every test case is registered with CTest on its own.
function(korvana_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests find the source tree (fixtures, shipped data) and the output folder
  # (programs, modules) through these.
  target_compile_definitions(${name} PRIVATE KORVANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KORVANA_OUT_DIR="${KORVANA_OUT}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # One variable only: gtest_discover_tests splits a list of them apart.
    PROPERTIES ENVIRONMENT "PLATFORM_ROOT=${CMAKE_BINARY_DIR}/test-platform-root"
               TIMEOUT 120)
endfunction()
