// Mode strings of fopen, fdopen, freopen and popen.
#include <errno.h>
#include <fcntl.h>

#include "stdio/file.hpp"

namespace libc::stdio {

bool parse_mode(const char* text, Mode* mode) {
  switch (text[0]) {
    case 'r':
      *mode = {O_RDONLY, true, false};
      break;
    case 'w':
      *mode = {O_WRONLY | O_CREAT | O_TRUNC, false, true};
      break;
    case 'a':
      *mode = {O_WRONLY | O_CREAT | O_APPEND, false, true};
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

}  // namespace libc::stdio
