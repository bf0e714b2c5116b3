# cmake -DCOMPILER=... -DSOURCE_DIR=<MireloPlugin> -DSIMDJSON_INCLUDES=... -DWORK_DIR=... -P this file
#
# The design decoder's contract with simdjson (model/SimdjsonContract.h) holds only while the build
# refuses what breaks it. Compiles the contract with simdjson's development checks on (asked for,
# and as simdjson turns them on without optimisation) and against a copy of simdjson's header whose
# version says another release: each must fail with its own message.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/other-release")
file(WRITE "${WORK_DIR}/contract.cpp" "#include \"model/SimdjsonContract.h\"\n")

set(header "")
foreach(dir ${SIMDJSON_INCLUDES})
  if(NOT header AND EXISTS "${dir}/simdjson.h")
    set(header "${dir}/simdjson.h")
  endif()
endforeach()
if(NOT header)
  message(FATAL_ERROR "simdjson.h not found in ${SIMDJSON_INCLUDES}")
endif()
file(READ "${header}" text)
string(REGEX REPLACE "SIMDJSON_VERSION_REVISION = [0-9]+" "SIMDJSON_VERSION_REVISION = 99" changed "${text}")
if(changed STREQUAL text)
  message(FATAL_ERROR "no version revision in ${header}")
endif()
file(WRITE "${WORK_DIR}/other-release/simdjson.h" "${changed}")

set(includes)
foreach(dir ${SIMDJSON_INCLUDES})
  list(APPEND includes "-I${dir}")
endforeach()

# compile(<result> <output> mode flags...): `mode` -E preprocesses only (enough for an #error),
# -fsyntax-only parses too; the flags come before the include folders, so that a folder named among
# them is searched first. The build itself compiles the contract as it should be compiled.
function(compile result output mode)
  execute_process(COMMAND "${COMPILER}" -std=c++20 ${mode} ${ARGN} "-I${SOURCE_DIR}" ${includes}
                          "${WORK_DIR}/contract.cpp"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  # A compiler that ran out of time refused nothing: say so rather than report a missing message.
  if(NOT code MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the compiler did not finish: ${code}")
  endif()
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${err}" PARENT_SCOPE)
endfunction()

compile(code out -E -O2 -DSIMDJSON_DEVELOPMENT_CHECKS=1)
if(code EQUAL 0 OR NOT out MATCHES "needs SIMDJSON_DEVELOPMENT_CHECKS=0")
  message(FATAL_ERROR "a build with simdjson's development checks on was not refused:\n${out}")
endif()

compile(code out -E -O0)
if(code EQUAL 0 OR NOT out MATCHES "needs SIMDJSON_DEVELOPMENT_CHECKS=0")
  message(FATAL_ERROR "an unoptimised build, where simdjson turns its development checks on, was not refused:\n${out}")
endif()

compile(code out -fsyntax-only -O2 -DSIMDJSON_DEVELOPMENT_CHECKS=0 "-I${WORK_DIR}/other-release")
if(code EQUAL 0 OR NOT out MATCHES "written against simdjson 3.0.1")
  message(FATAL_ERROR "a build against another simdjson release was not refused:\n${out}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "simdjson contract: refused with the development checks on and against another release")
