// Opening a stream on a path or around an existing descriptor.
#include <fcntl.h>
#include <unistd.h>

#include "stdio/file.hpp"

using libc::stdio::Mode;

extern "C" {

FILE* fopen(const char* __restrict path, const char* __restrict mode) {
  Mode parsed;
  if (!libc::stdio::parse_mode(mode, &parsed)) return nullptr;
  int fd = open(path, parsed.flags, 0666);
  if (fd < 0) return nullptr;
  FILE* f = libc::stdio::new_stream(fd, parsed.can_read, parsed.can_write);
  if (f == nullptr) {
    // No stream took the descriptor over, so it would leak here.
    close(fd);
    return nullptr;
  }
  libc::stdio::set_append(f, parsed);
  return f;
}

// On failure fd stays open and remains the caller's. Of the mode, only the directions and the
// append setting are used; the open flags are not applied to fd.
FILE* fdopen(int fd, const char* mode) {
  Mode parsed;
  if (!libc::stdio::parse_mode(mode, &parsed)) return nullptr;
  FILE* f = libc::stdio::new_stream(fd, parsed.can_read, parsed.can_write);
  if (f != nullptr) libc::stdio::set_append(f, parsed);
  return f;
}

}  // extern "C"
