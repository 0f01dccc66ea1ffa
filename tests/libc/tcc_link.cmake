# Compiles and links a C program with tcc against libc.a, then runs it under the host
# kernel; the program's check harness must report no failure.
# Inputs: TCC, TCC_INCLUDE, LIBC_INCLUDE, SUPPORT, CRT, SOURCES (;-list), LIBC, LIBTCC1,
# OUTPUT, VELMORA.
execute_process(
  COMMAND ${TCC} -nostdinc -I ${TCC_INCLUDE} -I ${LIBC_INCLUDE} -I ${SUPPORT} -nostdlib
          -static -o ${OUTPUT} ${CRT} ${SOURCES} ${LIBC} ${LIBTCC1}
  RESULT_VARIABLE link_result
  OUTPUT_VARIABLE link_output
  ERROR_VARIABLE link_output)
if(NOT link_result EQUAL 0)
  message(FATAL_ERROR "tcc could not build the program:\n${link_output}")
endif()
execute_process(
  COMMAND ${VELMORA} run ${OUTPUT}
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE run_output
  ERROR_VARIABLE run_error
  TIMEOUT 60)
message("${run_output}${run_error}")
if(NOT run_result EQUAL 0 OR NOT run_output MATCHES " 0 failed")
  message(FATAL_ERROR "the program built by tcc failed (status ${run_result})")
endif()
