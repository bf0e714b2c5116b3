include(GoogleTest)

# Build cost. Most of a clean build is the compiler reading the same standard library, Boost.JSON and
# GoogleTest headers again for every file. With ORV_PCH, the sanitizer tree precompiles them once for
# the libraries and once for the test programs and every target reuses those (orv_finish_targets
# below): clang loads a precompiled header lazily. It is off by default all the same: a precompiled
# header holds the absolute path of the tree it was made in, so the compiler cache, which serves a
# fresh clone (CI's) everything else the working checkout compiled, could serve it none of the files
# that use one. g++ 12 loads all of its 90-150 MB precompiled header into every compilation, which
# costs as much processor time as it saves and more wall time: never there.
# Our own headers stay out: a change to one of them must rebuild only the files that include it.
option(ORV_PCH "Precompile the common external headers (clang only)" OFF)
if(ORV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC silently compiles without a precompiled header that does not fit; say so instead.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endif()
set(ORV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <functional> <future> <limits> <map> <memory> <mutex> <optional> <set>
  <sstream> <string> <string_view> <thread> <tuple> <unordered_map> <unordered_set> <utility>
  <variant> <vector> <fcntl.h> <sys/stat.h> <sys/types.h> <unistd.h> <boost/json.hpp>)
set(ORV_PCH_TEST_HEADERS ${ORV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# Sanitizer and fuzzing tree (ORV_SANITIZE=1 scripts/test): every file built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzed readers with libFuzzer's coverage too
# (orv_fuzz), so the test programs of ORV_SANITIZE_LABELS and every fuzz target come from one
# build. Only those are built there.
option(ORV_SANITIZE "Build with clang sanitizers and fuzzing coverage (tests of ORV_SANITIZE_LABELS, fuzz targets)" OFF)
# On 2 processors CI no longer holds every test program under the sanitizers within its budget, so
# the readers of outside input come first: files and network replies (the platform, the model, the
# service and the cache). Marionet, whose outside input is a local program's accessibility values,
# is left out with them; its tests run in the g++ tree. The overlays (subsystem6) are in: their
# models and windows are written from the main thread and the layout passes' workers at once. The
# simulated desktop's own tests (desktop) are in: its helpers hold windows that others add to.
# The window subsystems (subsystem7: start-up, the main window and the run's sessions; 8: the design
# page; 9: the browser; 14: the inspector; 15: the library and the import windows) are in, so that
# a window's close path, its popovers and its event taps meet AddressSanitizer and LeakSanitizer.
set(ORV_SANITIZE_LABELS "platform;subsystem2;subsystem3;subsystem4;subsystem6;subsystem7;subsystem8;subsystem9;subsystem14;subsystem15;desktop" CACHE STRING
  "Test labels built and run under the sanitizers")
# Of those labels' test programs, the ones whose code reads no outside input (the window server and
# accessibility stand-ins of the simulated desktop, analytics reporting) are left out of the
# sanitizer tree too. The headless user interface's run: the order in which its windows and the
# application go at exit is one only the sanitizers check. The whole-application trials (the run
# program's sessions read back by OCR) and the controls' sweep run in the g++ tree: they spend their
# time waiting on the run, the simulated applications and tesseract (under the sanitizers they took
# 39 of the 127 minutes of test time on 2 processors, the sweep three ways would take more), and the
# windows they reach are each their subsystem's own tests', which stay here.
set(ORV_SANITIZE_SKIPPED "platform_accessibility_tests;platform_windowserver_tests;platform_reporting_tests;orv_session_tests;orv_control_sweep_tests"
  CACHE STRING "Test programs of ORV_SANITIZE_LABELS neither built nor run under the sanitizers")
# Tests of the sanitized programs in which the sanitizers have nothing to find, run in the g++ tree
# alone (CI's g++ pass runs every test the sanitizer tree does not list): the source scans, which
# read our own files through std::regex, twenty times slower there; and the decoders' agreement
# over the benchmark's large generated files, minutes there, whose decoders the fuzz targets hold to
# the sanitizers on inputs of every shape.
set(ORV_SANITIZE_SKIPPED_TESTS
  MainThreadWaits.TheApplicationWaitsOnlyThroughThePlatformsCheckedWaits
  DecoderCalls.EveryCallIntoADecoderOfOutsideBytesIsItsWrappers
  RequestLayer.EveryRequestOfTheApplicationGoesThroughTheScopedSender
  ProjectWriters.EveryWriterOfTheUsersProjectWritesThroughTheTransaction
  RelaxedBounds.OnlyTheTestSupportTellsASanitizedBuild
  DesignDecoders.TheBenchmarksFilesDecodeAlikeFromFileAndMemory
  DesignDecoders.AFileLeftToTheReferenceLateIsDecodedWhole)
if(ORV_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORV_SANITIZE needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(ORV_SANITIZERS address,undefined)
  # The ignore list by its path from the build folder, where every compile runs, so that the
  # compiler cache serves another clone's tree; its content goes into the compiles as a digest,
  # so a change to it still makes them again.
  set(ORV_UBSAN_IGNORE ${CMAKE_SOURCE_DIR}/cmake/ubsan-ignore.txt)
  file(RELATIVE_PATH ORV_UBSAN_IGNORE_FROM_BUILD ${CMAKE_BINARY_DIR} ${ORV_UBSAN_IGNORE})
  file(SHA1 ${ORV_UBSAN_IGNORE} ORV_UBSAN_IGNORE_DIGEST)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_UBSAN_IGNORE})
  add_compile_options(-fsanitize=${ORV_SANITIZERS} -fno-sanitize-recover=all
                      -fsanitize-ignorelist=${ORV_UBSAN_IGNORE_FROM_BUILD}
                      -DORV_UBSAN_IGNORE_DIGEST=${ORV_UBSAN_IGNORE_DIGEST}
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=${ORV_SANITIZERS})
endif()

# Test programs are compiled with less optimisation than the libraries they test: their code is
# assertions and fixtures. g++ -O1 made them a third of the clean build, -Og takes a tenth less and
# -O0 no less. In the sanitizer tree they are built at -O0: 60% less time for a test program's files.
if(ORV_SANITIZE)
  set(ORV_TEST_OPTIMIZE -O0)
else()
  set(ORV_TEST_OPTIMIZE -Og)
endif()

# Targets that belong to a sanitizer tree: test programs of its labels, fuzz targets, and whatever
# they depend on. Everything else (the application, benchmarks, other labels) is left out of it.
function(orv_sanitized_target name)
  set_property(GLOBAL APPEND PROPERTY ORV_SANITIZED_TARGETS ${name})
endfunction()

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

# orv_test(NAME LABEL label SOURCES ... LIBS ... [NEEDS programs...] [PROCESSORS n]): a GoogleTest
# program registered with CTest, each test in a process of its own. NEEDS names the programs its
# tests start (peers), so they are built with it in every tree; PROCESSORS, how many processors
# each of its tests keeps busy (ctest runs fewer of them at once).
function(orv_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;PROCESSORS" "SOURCES;LIBS;NEEDS" ${ARGN})
  if(NOT A_PROCESSORS)
    set(A_PROCESSORS 1)
  endif()
  if(NOT A_LABEL)
    message(FATAL_ERROR "test ${name} needs a LABEL")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(ORV_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")  # the sanitizers slow a test two to three times
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orv_testing GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    ORV_TEST_PROGRAM ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # Tests name their options with designated initializers; g++ 12 reports the members they leave
    # to their defaults as missing.
    target_compile_options(${name} PRIVATE -Wno-missing-field-initializers)
  endif()
  target_compile_options(${name} PRIVATE ${ORV_TEST_OPTIMIZE})
  if(ORV_SANITIZE)
    # Tests skip their bounds on memory and processor time, which the sanitizers multiply.
    target_compile_definitions(${name} PRIVATE ORV_SANITIZED)
  endif()
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  if(ORV_SANITIZE AND (NOT A_LABEL IN_LIST ORV_SANITIZE_LABELS OR name IN_LIST ORV_SANITIZE_SKIPPED))
    return()  # made (its folder may still add to it) but neither built nor run in this tree
  endif()
  orv_sanitized_target(${name})
  # Parameterized tests are named by their generators ("Suite/Name"): without NO_PRETTY_VALUES CMake
  # 3.25 keeps gtest's "  # GetParam() = ..." comment in such a name, and the times ctest is seeded
  # with (testing/test-times.txt) then never match it.
  set(filter "")
  if(ORV_SANITIZE)
    list(JOIN ORV_SANITIZE_SKIPPED_TESTS ":" skipped)
    set(filter TEST_FILTER "-${skipped}")
  endif()
  gtest_discover_tests(${name} ${filter}
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    # Listing a program's tests loads its hundred libraries: on a loaded machine that took longer than
    # the default 5 s, and ctest then ran none of the program's tests.
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} PROCESSORS ${A_PROCESSORS}
    ENVIRONMENT "ORV_BUNDLE_DIR=${ORV_BUNDLE_DIR}")
endfunction()

# orv_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program; CI runs each once on small input.
function(orv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  if(ORV_SANITIZE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.01 ${A_ARGS})
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# orv_fuzz(NAME SOURCES ... LIBS ... CORPUS dir [SECONDS n] [MAX_LEN bytes]): a libFuzzer target
# over LLVMFuzzerTestOneInput. It exists only in the sanitizer tree; CI (scripts/fuzz) runs each
# registered target for SECONDS (default ORV_FUZZ_SECONDS) starting from the files in CORPUS, a
# folder kept in the repository. Any crash, leak, time-out or sanitizer report fails the run.
# 20 s rather than 60: on two processors the whole CI run passed its 30-minute budget as the code grew.
set(ORV_FUZZ_SECONDS 20 CACHE STRING "Default seconds each fuzz target runs in CI")
function(orv_fuzz name)
  cmake_parse_arguments(A "" "CORPUS;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT A_CORPUS)
    message(FATAL_ERROR "fuzz target ${name} needs a CORPUS folder")
  endif()
  get_filename_component(corpus ${A_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: corpus ${corpus} is not a folder")
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS ${ORV_FUZZ_SECONDS})
  endif()
  if(A_SECONDS LESS 20)
    message(FATAL_ERROR "fuzz target ${name}: at least 20 seconds")
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 65536)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_FUZZ_LIST "${name}|${corpus}|${A_SECONDS}|${A_MAX_LEN}")
  if(NOT ORV_SANITIZE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # libFuzzer's coverage only where the fuzzed reader is: the target's own files and the libraries
  # it names. Its table of the code's addresses is relocated at every start of a program that loads
  # the library; in every library, that was 900,000 relocations and a second of processor time for
  # each sanitized test on 8 busy processors.
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  foreach(lib ${A_LIBS})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    set_property(TARGET ${lib} PROPERTY ORV_FUZZ_COVERAGE ON)
  endforeach()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  orv_sanitized_target(${name})
endfunction()

function(orv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orv_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Run once every folder has made its targets: precompiled headers for every C++ library and test
# program, the fuzz list for scripts/fuzz, and in the sanitizer tree only what it needs in `all`.
function(orv_finish_targets)
  orv_collect_targets(${CMAKE_SOURCE_DIR} targets)
  if(ORV_PCH)
    file(WRITE ${CMAKE_BINARY_DIR}/orv_pch/library.cpp "// Precompiled headers of the libraries.\n")
    file(WRITE ${CMAKE_BINARY_DIR}/orv_pch/test.cpp "int main() { return 0; }\n")
    add_library(orv_pch_library OBJECT ${CMAKE_BINARY_DIR}/orv_pch/library.cpp)
    target_link_libraries(orv_pch_library PRIVATE Boost::json Threads::Threads)
    target_precompile_headers(orv_pch_library PRIVATE ${ORV_PCH_HEADERS})
    add_executable(orv_pch_test ${CMAKE_BINARY_DIR}/orv_pch/test.cpp)
    target_link_libraries(orv_pch_test PRIVATE Boost::json Threads::Threads GTest::gtest GTest::gmock)
    target_precompile_headers(orv_pch_test PRIVATE ${ORV_PCH_TEST_HEADERS})
    set_target_properties(orv_pch_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/orv_pch)
    target_compile_options(orv_pch_test PRIVATE ${ORV_TEST_OPTIMIZE})
    if(ORV_SANITIZE)
      target_compile_definitions(orv_pch_test PRIVATE ORV_SANITIZED)
    endif()
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(test ${target} ORV_TEST_PROGRAM)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
      get_target_property(coverage ${target} ORV_FUZZ_COVERAGE)
      get_target_property(imported ${target} IMPORTED)
      if(own OR reuse OR imported)
        continue()
      endif()
      if(NOT test AND NOT type MATCHES "^(SHARED|STATIC|OBJECT|MODULE)_LIBRARY$")
        continue()
      endif()
      # C files get none.
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.c$")
      if(sources)
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      if(test)
        target_precompile_headers(${target} REUSE_FROM orv_pch_test)
      elseif(visibility OR coverage)
        # A header precompiled for default visibility or without the fuzzers' coverage does not fit
        # (clang refuses it): its own.
        target_precompile_headers(${target} PRIVATE ${ORV_PCH_HEADERS})
      else()
        target_precompile_headers(${target} REUSE_FROM orv_pch_library)
      endif()
    endforeach()
  endif()

  get_property(fuzz GLOBAL PROPERTY ORV_FUZZ_LIST)
  list(JOIN fuzz "\n" fuzz)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${fuzz}\n")

  if(ORV_SANITIZE)
    get_property(keep GLOBAL PROPERTY ORV_SANITIZED_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        # Every program, peers included, reports the same way (testing/SanitizerOptions.cpp).
        target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing/SanitizerOptions.cpp)
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT target IN_LIST keep
         AND NOT target MATCHES "^orv_pch_")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endif()
endfunction()
