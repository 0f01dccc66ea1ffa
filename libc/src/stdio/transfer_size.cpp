// The byte count of an fread or fwrite call.
#include <errno.h>

#include "stdio/file.hpp"

namespace libc::stdio {

bool transfer_size(FILE* f, size_t size, size_t count, size_t* total) {
  // A wrapped product would move some other number of bytes than the caller asked for.
  if (__builtin_mul_overflow(size, count, total)) {
    errno = EOVERFLOW;
    f->err = 1;
    return false;
  }
  return true;
}

}  // namespace libc::stdio
