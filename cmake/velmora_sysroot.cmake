# The installed tree for users' own programs: build/sysroot/usr/include with libc's
# headers, build/sysroot/usr/lib with the start files crt1.o, crti.o and crtn.o and the
# libraries libc.a, libm.a and libpthread.a; and build/bin/velmora-cc, gcc with that tree.
# The default machine's root (build/system/root) gets the same tree as its /usr.
#
# Included at the end of the top-level list, after every library target exists. The math
# library comes from velmora_libm when the tree has it; otherwise libm.a is an empty
# archive, as libpthread.a is (the thread functions live in libc.a), so that -lm and
# -lpthread always link.

set(VELMORA_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
set(sysroot_lib ${VELMORA_SYSROOT}/usr/lib)
set(sysroot_stamp ${CMAKE_BINARY_DIR}/sysroot.stamp)

file(GLOB_RECURSE sysroot_headers CONFIGURE_DEPENDS ${VELMORA_LIBC_INCLUDE}/*.h)

if(TARGET velmora_libm)
  set(libm_install ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velmora_libm> ${sysroot_lib}/libm.a)
  set(libm_target velmora_libm)
else()
  set(libm_install ${CMAKE_COMMAND} -E rm -f ${sysroot_lib}/libm.a
      COMMAND ${CMAKE_AR} rc ${sysroot_lib}/libm.a)
  set(libm_target "")
endif()

add_custom_command(OUTPUT ${sysroot_stamp}
  # Headers are copied afresh, so one removed from the library leaves the tree too.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMORA_SYSROOT}/usr/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_LIBC_INCLUDE} ${VELMORA_SYSROOT}/usr/include
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sysroot_lib}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:libc_start> ${sysroot_lib}/crt1.o
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:libc_crti> ${sysroot_lib}/crti.o
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:libc_crtn> ${sysroot_lib}/crtn.o
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:libc> ${sysroot_lib}/libc.a
  COMMAND ${libm_install}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${sysroot_lib}/libpthread.a
  COMMAND ${CMAKE_AR} rc ${sysroot_lib}/libpthread.a
  # The default machine's root holds the same tree as /usr, for the compiler it runs.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMORA_SYSTEM_DIR}/root/usr/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_SYSROOT}/usr ${VELMORA_SYSTEM_DIR}/root/usr
  COMMAND ${CMAKE_COMMAND} -E touch ${sysroot_stamp}
  DEPENDS libc libc_start libc_crti libc_crtn ${libm_target} ${sysroot_headers}
          $<TARGET_OBJECTS:libc_start> $<TARGET_OBJECTS:libc_crti> $<TARGET_OBJECTS:libc_crtn>
  COMMENT "Installing the velmora tree in ${VELMORA_SYSROOT}"
  VERBATIM)

set(VELMORA_CC ${CMAKE_BINARY_DIR}/bin/velmora-cc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmora-cc.in ${VELMORA_CC} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)

add_custom_target(sysroot ALL DEPENDS ${sysroot_stamp})
