#include <unistd.h>

#include "internal/syscall.hpp"

namespace abi = libc::abi;

extern "C" {

unsigned int sleep(unsigned int seconds) {
  long start = libc::syscall0(abi::SYS_CLOCK_MS);
  if (libc::syscall1(abi::SYS_SLEEP_MS, static_cast<long>(seconds) * 1000) >= 0) return 0;
  // Cut short (by a signal): report the whole seconds still to go.
  long elapsed = (libc::syscall0(abi::SYS_CLOCK_MS) - start) / 1000;
  long left = static_cast<long>(seconds) - elapsed;
  return left > 0 ? static_cast<unsigned int>(left) : 0;
}

int usleep(useconds_t usec) {
  long ms = (static_cast<long>(usec) + 999) / 1000;
  return libc::result(libc::syscall1(abi::SYS_SLEEP_MS, ms)) < 0 ? -1 : 0;
}

}  // extern "C"
