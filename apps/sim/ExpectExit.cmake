# Runs nectar-sim and checks its exit code and that its output matches a pattern:
#   cmake -DSIM=nectar-sim -DCODE=2 -DPATTERN=regex "-DARGS=run;file.json" -P ExpectExit.cmake
execute_process(COMMAND ${SIM} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(NOT code EQUAL CODE)
  message(FATAL_ERROR "nectar-sim exited ${code}, expected ${CODE}:\n${all}")
endif()
if(NOT all MATCHES "${PATTERN}")
  message(FATAL_ERROR "the output does not match \"${PATTERN}\":\n${all}")
endif()
message(STATUS "exit ${code}, output matches \"${PATTERN}\"")
