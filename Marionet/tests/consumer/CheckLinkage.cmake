# Checks that the consumer program needs libMarionet by its soname, and that the library shows
# its interface and hides its internals.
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
if(NOT symbols MATCHES "Marionet::SafeAXElement::runSafely")
  message(FATAL_ERROR "the interface of ${LIBRARY} is not exported")
endif()
if(symbols MATCHES "Marionet::detail::")
  message(FATAL_ERROR "internals of ${LIBRARY} are exported")
endif()
message(STATUS "consumer needs ${soname}")
