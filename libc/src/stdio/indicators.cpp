// The end-of-file and error indicators and the descriptor of a stream.
#include <errno.h>

#include "stdio/file.hpp"

extern "C" {

int feof(FILE* f) {
  return f->eof;
}

int ferror(FILE* f) {
  return f->err;
}

void clearerr(FILE* f) {
  f->eof = f->err = 0;
}

int fileno(FILE* f) {
  if (f->fd < 0) errno = EBADF;
  return f->fd;
}

}  // extern "C"
