// Flushing one stream or all of them.
#include "stdio/file.hpp"
#include "stdio/flush_all.hpp"

namespace {

void flush_every_stream() {
  // The open list leaves out the standard streams, so these two are flushed by name.
  fflush(stdout);
  fflush(stderr);
  for (FILE* f = libc::stdio::open_list; f != nullptr; f = f->next) {
    if (!f->is_mem) fflush(f);
  }
}

}  // namespace

extern "C" {

int fflush(FILE* f) {
  if (f == nullptr) {
    flush_every_stream();
    return 0;
  }
  if (f->is_mem) return 0;
  // Reading and writing share one buffer: pending output is written, otherwise unread input goes
  // back to the descriptor.
  if (f->wlen > 0) return libc::stdio::flush_out(f);
  libc::stdio::drop_in(f);
  return 0;
}

void __stdio_flush_all(void) {
  flush_every_stream();
}

}  // extern "C"
