# Runs `nectar-sim crowd` twice with one seed on the embedded server: both runs must hold every
# invariant (exit 0) and write the same report.json once the wall-clock figures ("measured") are
# set aside.
#   cmake -DSIM=... -DOUT=... -DARGS="--players;200;..." -P CrowdTwice.cmake
foreach(run IN ITEMS 1 2)
  execute_process(COMMAND ${SIM} crowd ${ARGS} --out ${OUT}/run${run} RESULT_VARIABLE code OUTPUT_VARIABLE printed)
  message("${printed}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "run ${run} exited ${code}")
  endif()
  file(READ ${OUT}/run${run}/report.json report)
  string(JSON report${run} REMOVE "${report}" measured)
endforeach()
if(NOT report1 STREQUAL report2)
  file(WRITE ${OUT}/report1.json "${report1}")
  file(WRITE ${OUT}/report2.json "${report2}")
  message(FATAL_ERROR "the two runs with one seed wrote different reports: compare ${OUT}/report1.json and ${OUT}/report2.json")
endif()
message("the same report twice")
