# Fails when `nm -u` lists anything for one of PROGRAMS: a static velmora program must get
# every symbol from tessel, libgcc or itself.
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${NM} -u ${program} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${program}")
  endif()
  if(NOT undefined STREQUAL "")
    message(FATAL_ERROR "undefined symbols in ${program}:\n${undefined}")
  endif()
  message(STATUS "${program}: no undefined symbols")
endforeach()
