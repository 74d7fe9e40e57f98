# Runs a scenario twice with the same seed and checks that both runs passed and wrote the same
# files (logs, preferences, saved games, server records):
#   cmake -DSIM=nectar-sim -DSCENARIO=file.json -DOUT=dir -DSEED=7 -P SameRunTwice.cmake
foreach(run a b)
  execute_process(COMMAND ${SIM} run ${SCENARIO} --out ${OUT}/${run} --seed ${SEED} --quiet --colour never
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "run ${run} exited ${code}:\n${out}${err}")
  endif()
endforeach()
file(GLOB_RECURSE files RELATIVE ${OUT}/a ${OUT}/a/*)
file(GLOB_RECURSE others RELATIVE ${OUT}/b ${OUT}/b/*)
if(NOT files STREQUAL others)
  message(FATAL_ERROR "the runs wrote different files:\n${files}\n${others}")
endif()
foreach(file IN LISTS files)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/a/${file} ${OUT}/b/${file} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${file} differs between two runs with seed ${SEED}")
  endif()
endforeach()
list(LENGTH files count)
message(STATUS "${count} files alike")
