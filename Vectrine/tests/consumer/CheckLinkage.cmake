# Checks that the consumer program needs LIBRARY by its soname, that the library exports a symbol
# matching EXPORTED and none matching HIDDEN.
find_program(READELF readelf REQUIRED)
find_program(NM nm REQUIRED)

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE library_dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT library_dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
  message(FATAL_ERROR "no SONAME in ${LIBRARY}")
endif()
set(soname ${CMAKE_MATCH_1})

execute_process(COMMAND ${READELF} -d ${CONSUMER} OUTPUT_VARIABLE consumer_dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "." "\\." soname_pattern "${soname}")
if(NOT consumer_dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${soname_pattern}\\]")
  message(FATAL_ERROR "${CONSUMER} does not list ${soname} as NEEDED:\n${consumer_dynamic}")
endif()

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "${EXPORTED}")
  message(FATAL_ERROR "the interface of ${LIBRARY} is not exported (${EXPORTED})")
endif()
if(symbols MATCHES "${HIDDEN}")
  message(FATAL_ERROR "internals of ${LIBRARY} are exported (${HIDDEN})")
endif()
message(STATUS "consumer needs ${soname}")
