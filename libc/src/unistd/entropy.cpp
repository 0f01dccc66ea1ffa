/*
 * Fills the buffer from the kernel's rand: scheme, reading again after short reads; a length above
 * 256, a read error or an early end gives EIO.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "internal/syscall.hpp"

extern "C" int getentropy(void* buf, size_t length) {
  if (length > 256) return libc::fail_with(EIO);
  int fd = open("rand:", O_RDONLY);
  if (fd < 0) return -1;
  auto* bytes = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < length) {
    ssize_t n = read(fd, bytes + done, length - done);
    if (n <= 0) {
      close(fd);
      return libc::fail_with(EIO);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return 0;
}
