# Compiles a source that includes HEADER with the include flags of one host
# kernel layer (the response file FLAGS) and checks the result: EXPECT "builds",
# or "missing" when the header must stay out of that layer's sight.
#   cmake -DCOMPILER=... -DFLAGS=... -DHEADER=... -DEXPECT=... -DWORK=... -P include_check.cmake
# One source per layer and header: the cases run side by side.
get_filename_component(layer "${FLAGS}" NAME_WE)
string(MAKE_C_IDENTIFIER "${layer}_${HEADER}" stem)
set(source "${WORK}/include_check_${stem}.cpp")
file(WRITE "${source}" "#include \"${HEADER}\"\n")
execute_process(
  COMMAND "${COMPILER}" -std=c++20 -fsyntax-only "@${FLAGS}" "${source}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(EXPECT STREQUAL "builds")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "including ${HEADER} should build:\n${output}")
  endif()
elseif(EXPECT STREQUAL "missing")
  if(status EQUAL 0)
    message(FATAL_ERROR "including ${HEADER} built, but this layer must not see it")
  endif()
  string(FIND "${output}" "${HEADER}: No such file or directory" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "including ${HEADER} failed for another reason:\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be builds or missing, not '${EXPECT}'")
endif()
