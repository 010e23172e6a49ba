# zr3_module(<folder> DEPS <targets...>)
# Builds src/<folder>/*.cpp (recursively) as the static library zr3_<folder>.
function(zr3_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(zr3_${name} STATIC ${srcs} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(zr3_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zr3_${name} PUBLIC ${M_DEPS})
endfunction()

# zr3_test_suite(<folder> DEPS <targets...> [FIXTURES <ctest fixtures...>] [START_FIRST])
# Builds tests/<folder>/*.cpp as the GoogleTest program test_<folder>; its
# tests carry the label <folder> (ctest -L <folder>). START_FIRST: long tests
# that mostly wait on the real clock; ctest starts them before the others, so
# that they wait while the rest of the suite runs beside them.
function(zr3_test_suite name)
  cmake_parse_arguments(T "START_FIRST" "" "DEPS;FIXTURES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} zr3_testsupport GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    ZR3_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZR3_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ZR3_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT 300 LABELS ${name})
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_START_FIRST)
    # ctest starts tests in falling order of cost when it has no timings yet.
    list(APPEND props COST 10000)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
