#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "internal/syscall.hpp"
#include "stdio/flush_all.hpp"

extern "C" {

void abort(void) {
  __stdio_flush_all();
  // Signal 6 to this process; should it be caught or ignored, end with 128 + 6 anyway.
  long pid = libc::syscall0(libc::abi::SYS_GETPID);
  libc::syscall2(libc::abi::SYS_KILL, pid, SIGABRT);
  _exit(134);
}

}  // extern "C"
