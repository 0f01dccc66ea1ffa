// The int result of the printf family from the engine's 64-bit count.
#pragma once

#include <errno.h>
#include <limits.h>
#include <stdint.h>

namespace libc::fmt {

// A count that does not fit an int is reported as an overflow rather than cut to its
// low 32 bits, which could read as a plausible length or as a failure.
inline int count_result(uint64_t count) {
  if (count > INT_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(count);
}

}  // namespace libc::fmt
