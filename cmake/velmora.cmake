# Build rules for the two kinds of targets in this tree.
#
# Host targets (the host kernel, unit tests, benchmarks) are ordinary Linux
# programs. Velmora targets are freestanding static x86-64 executables that
# talk to their kernel only through `syscall`; they link no C library.

set(VELMORA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Options common to every velmora translation unit.
set(VELMORA_COMMON_FLAGS
  -ffreestanding -fno-stack-protector -fno-pie -fno-pic
  -fno-asynchronous-unwind-tables -fno-omit-frame-pointer
  -fno-tree-loop-distribute-patterns
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  ${VELMORA_WARNINGS})
set(VELMORA_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE VELMORA_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE VELMORA_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

function(_velmora_flags target)
  target_compile_options(${target} PRIVATE ${VELMORA_COMMON_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${VELMORA_CXX_FLAGS}>)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# velmora_library(NAME SOURCES...): a static library for velmora programs.
function(velmora_library name)
  add_library(${name} STATIC ${ARGN})
  _velmora_flags(${name})
endfunction()

# velmora_program(NAME SOURCES...): a daemon or test program on tessel.
function(velmora_program name)
  add_executable(${name} ${ARGN})
  _velmora_flags(${name})
  target_link_options(${name} PRIVATE -static -nostdlib -no-pie -Wl,--build-id=none)
  target_link_libraries(${name} PRIVATE tessel ${VELMORA_LIBGCC})
endfunction()

# The component whose tests a source directory holds: each test's label (so
# `ctest -L ravelink` runs that component's tests) and the prefix of its name.
# tests/libc-* are all the C library's; tests/virtio checks the host's device model.
function(velmora_component out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  if(top STREQUAL "tests")
    string(REGEX REPLACE "^tests/([^/]*).*" "\\1" name "${rel}")
    string(REGEX REPLACE "-.*" "" name "${name}")
    if(name STREQUAL "virtio")
      set(name host)
    endif()
  elseif(top STREQUAL "")
    set(name velmora)
  else()
    set(name ${top})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# velmora_discover_tests(TARGET [TIMEOUT seconds]): the GoogleTest
# cases of TARGET as CTest tests, named and labelled by their component.
function(velmora_discover_tests target)
  # Discovered tests take their properties through a generated script that splits
  # every list, so a second label would become a property name of its own: a test
  # with another label (soak, long) is registered with add_test instead.
  cmake_parse_arguments(VD "" "TIMEOUT" "" ${ARGN})
  if(VD_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmora_discover_tests(${target}): unknown ${VD_UNPARSED_ARGUMENTS}")
  endif()
  velmora_label_tests()
  velmora_component(component ${CMAKE_CURRENT_SOURCE_DIR})
  set(properties LABELS ${component})
  if(VD_TIMEOUT)
    list(APPEND properties TIMEOUT ${VD_TIMEOUT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${component}."
                       PROPERTIES ${properties})
endfunction()

# Every test the current directory registers with add_test gets its component's
# label too, once the directory has been read to its end.
function(velmora_label_tests)
  get_property(done DIRECTORY PROPERTY VELMORA_LABELS_DEFERRED)
  if(NOT done)
    set_property(DIRECTORY PROPERTY VELMORA_LABELS_DEFERRED TRUE)
    cmake_language(DEFER CALL _velmora_label_directory_tests)
  endif()
endfunction()

function(_velmora_label_directory_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    velmora_component(component ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TEST ${tests} APPEND PROPERTY LABELS ${component})
  endif()
endfunction()

# Host unit test on GoogleTest, registered with CTest.
function(host_test name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  velmora_discover_tests(${name})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# The default machine's file systems for `velmora boot`: the root tree is
# copied from system/root, and programs marked with velmora_initfs_program
# are copied into initfs:bin.
set(VELMORA_SYSTEM_DIR ${CMAKE_BINARY_DIR}/system)
file(COPY ${CMAKE_SOURCE_DIR}/system/root DESTINATION ${VELMORA_SYSTEM_DIR})
# What the repository cannot carry: a shared /tmp, and user 1000's home.
execute_process(COMMAND chmod 1777 ${VELMORA_SYSTEM_DIR}/root/tmp)
execute_process(COMMAND chown -R 1000:1000 ${VELMORA_SYSTEM_DIR}/root/home/user
                ERROR_QUIET)
file(MAKE_DIRECTORY ${VELMORA_SYSTEM_DIR}/initfs/bin)
# The default machine's disk: a sparse 64 MiB image, kept across builds.
if(NOT EXISTS ${VELMORA_SYSTEM_DIR}/disk.img)
  execute_process(COMMAND truncate -s 64M ${VELMORA_SYSTEM_DIR}/disk.img)
endif()

function(velmora_initfs_program target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
            ${VELMORA_SYSTEM_DIR}/initfs/bin/${target}
    VERBATIM)
endfunction()

# C programs on libc. libc's public headers are plain C that gcc and tcc
# both accept; the compiler supplies its own (stdarg.h, stddef.h, float.h,
# stdbool.h). The host's C library headers are never seen.
set(VELMORA_LIBC_INCLUDE ${CMAKE_SOURCE_DIR}/libc/include)
# SHELL: keeps each -isystem with its directory: CMake would otherwise merge the repeated
# -isystem flags into one and hand the second directory to the compiler as an input.
set(VELMORA_C_INCLUDES -nostdinc "SHELL:-isystem ${VELMORA_LIBC_INCLUDE}"
    "SHELL:-isystem ${VELMORA_CC_INCLUDE}")

# velmora_libc_target(NAME): flags for libc's own sources (C++ behind C entry
# points; only libc's headers and the compiler's, no C++ library headers).
function(velmora_libc_target target)
  _velmora_flags(${target})
  target_compile_options(${target} PRIVATE ${VELMORA_C_INCLUDES})
endfunction()

# velmora_c_program(NAME SOURCES... [LIBRARIES LIBS...]): a C program linked against
# libc and its start files, and against LIBS (such as velmora_libm) ahead of libc.
function(velmora_c_program name)
  cmake_parse_arguments(VCP "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} ${VCP_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${VELMORA_C_INCLUDES}
    -fno-stack-protector -fno-pie -fno-pic -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
    ${VELMORA_WARNINGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF LINKER_LANGUAGE C)
  target_link_options(${name} PRIVATE -static -nostdlib -no-pie -Wl,--build-id=none)
  target_link_libraries(${name} PRIVATE ${VCP_LIBRARIES} libc_start libc ${VELMORA_LIBGCC})
endfunction()
