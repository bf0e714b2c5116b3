include(GoogleTest)

# orv_library(NAME [SHARED] SOURCES ... LIBS ...): a static library of the application, or an
# interface target while its folder has no sources yet.
function(orv_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;LIBS;PUBLIC_INCLUDE" ${ARGN})
  if(A_SOURCES)
    if(A_SHARED)
      add_library(${name} SHARED ${A_SOURCES})
    else()
      add_library(${name} STATIC ${A_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/.. ${A_PUBLIC_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${A_PUBLIC_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# orv_test(NAME LABEL label SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
function(orv_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "test ${name} needs a LABEL")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orv_testing GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "ORV_BUNDLE_DIR=${ORV_BUNDLE_DIR}")
endfunction()

# orv_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program; CI runs each once on small input.
function(orv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.01 ${A_ARGS})
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()
