// Mode strings of fopen, fdopen, freopen and popen.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "stdio/file.hpp"

namespace libc::stdio {

bool parse_mode(const char* text, Mode* mode) {
  switch (text[0]) {
    case 'r':
      *mode = {O_RDONLY, true, false, false};
      break;
    case 'w':
      *mode = {O_WRONLY | O_CREAT | O_TRUNC, false, true, false};
      break;
    case 'a':
      *mode = {O_WRONLY | O_CREAT | O_APPEND, false, true, true};
      break;
    default:
      errno = EINVAL;
      return false;
  }
  // After the first letter only "+" and "x" mean something; "b" and the rest are ignored.
  for (const char* p = text + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      mode->flags = (mode->flags & ~O_ACCMODE) | O_RDWR;
      mode->can_read = mode->can_write = true;
    } else if (*p == 'x') {
      mode->flags |= O_EXCL;
    }
  }
  return true;
}

void set_append(FILE* f, const Mode& mode) {
  f->append = mode.append;
  if (mode.append && !mode.can_read) seek_end_for_append(f);
}

// The kernel cannot be asked to set O_APPEND on a descriptor it has already opened, so the
// stream moves there itself. A descriptor that cannot seek (a pipe) is left alone.
void seek_end_for_append(FILE* f) {
  int saved = errno;
  lseek(f->fd, 0, SEEK_END);
  errno = saved;
}

}  // namespace libc::stdio
