# Runs `school-story check` on the scene files the build embeds; a story with errors fails the
# build with the findings in its output. cmake -DTOOLS=program -DSCENES=folder -DSTAMP=file -P this.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${TOOLS} check --scenes ${SCENES}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  # As the check wrote them, one finding a line (message() would rewrap them).
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${out}${err}")
  message(FATAL_ERROR "school-story check: the story in ${SCENES} has errors: the build stops")
endif()
file(WRITE "${STAMP}" "${out}")
