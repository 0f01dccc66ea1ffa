// The program's position in a stream: the kernel's offset corrected by what the buffer
// holds.
#include <unistd.h>

#include "stdio/file.hpp"

using namespace libc::stdio;

extern "C" {

off_t ftello(FILE* f) {
  off_t pushed = f->ungot != kNoByte ? 1 : 0;
  if (f->is_mem) return static_cast<off_t>(f->rpos) - pushed;
  if (f->memory_out != nullptr) return memory_position(f);
  // Pending output of an append stream goes to the end, wherever the offset stands now.
  if (f->append && f->wlen > 0) {
    off_t end = lseek(f->fd, 0, SEEK_END);
    return end < 0 ? -1 : end + static_cast<off_t>(f->wlen);
  }
  off_t offset = lseek(f->fd, 0, SEEK_CUR);
  if (offset < 0) return -1;
  return offset + static_cast<off_t>(f->rpos) + static_cast<off_t>(f->wlen) -
         static_cast<off_t>(f->rlen) - pushed;
}

long ftell(FILE* f) {
  return ftello(f);
}

int fgetpos(FILE* __restrict f, fpos_t* __restrict pos) {
  off_t offset = ftello(f);
  if (offset < 0) return -1;
  pos->__pos = offset;
  return 0;
}

}  // extern "C"
