// errno lives in each thread's control block, so threads never see each other's errors.
#include <errno.h>

#include "internal/tls.hpp"

extern "C" {

int* __errno_location(void) {
  return &libc::thread_data().error;
}

}  // extern "C"
