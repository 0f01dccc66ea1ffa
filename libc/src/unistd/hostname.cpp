// The host name: the first line of /etc/hostname, or the built-in name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "internal/text.hpp"

namespace {

constexpr const char* kDefaultName = "velmora";

bool is_trailing_blank(char c) {
  return c == '\n' || c == ' ';
}

}  // namespace

extern "C" int gethostname(char* name, size_t len) {
  // Not even the terminator fits.
  if (len == 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // A huge length must not turn into a negative read size; no host name is longer.
  size_t limit = len - 1 < HOST_NAME_MAX ? len - 1 : HOST_NAME_MAX;
  int saved_errno = errno;
  int fd = open("/etc/hostname", O_RDONLY);
  if (fd >= 0) {
    ssize_t n = read(fd, name, limit);
    close(fd);
    if (n > 0) {
      // The name is one line; a further line is not part of it.
      for (ssize_t i = 0; i < n; ++i) {
        if (name[i] == '\n') {
          n = i;
          break;
        }
      }
      while (n > 0 && is_trailing_blank(name[n - 1])) --n;
      name[n] = '\0';
      errno = saved_errno;
      return 0;
    }
  }
  errno = saved_errno;
  libc::copy_text(name, len, kDefaultName, libc::text_length(kDefaultName));
  return 0;
}
