# player_bench refuses what it does not know, and names a missing player
# clearly instead of failing half way through.
execute_process(COMMAND ${BENCH} --player /nonexistent/morvane --mpv /bin/true
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "/nonexistent/morvane' does not exist")
  message(FATAL_ERROR "missing player: exit ${rc}, message: ${err}")
endif()
foreach(args "--frobnicate" "stray-folder" "--seconds;soon" "--player")
  execute_process(COMMAND ${BENCH} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "player_bench ${args}: exit ${rc}, want 2: ${err}")
  endif()
endforeach()
