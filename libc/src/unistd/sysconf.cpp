/*
 * Answers sysconf from fixed constants without asking the kernel; other names fail with EINVAL.
 */
#include <errno.h>
#include <unistd.h>

#include "internal/syscall.hpp"

extern "C" long sysconf(int name) {
  switch (name) {
    case _SC_ARG_MAX:
      return 5120;
    case _SC_CLK_TCK:
      return 100;
    case _SC_PAGESIZE:
      return 4096;
    default:
      return libc::fail_with(EINVAL);
  }
}
