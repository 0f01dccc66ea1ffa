// errno lives in each thread's local block, so threads never see each other's errors.
#include <errno.h>

#include "internal/tls.hpp"

extern "C" {

__thread libc::ThreadData __libc_thread_data;

int* __errno_location(void) {
  return &__libc_thread_data.error;
}

}  // extern "C"
