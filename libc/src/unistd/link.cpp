// Symbolic links. The kernel keeps a link as a file whose contents are its target: an
// exclusive no-follow create makes one, a no-follow open reads it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

using libc::word;
namespace abi = libc::abi;

extern "C" {

int symlink(const char* target, const char* link_path) {
  size_t length = libc::text_length(target);
  if (length == 0) return libc::fail_with(ENOENT);
  // O_EXCL makes the open fail on anything already there, so the clean-up below only
  // ever removes the link this call created.
  long fd = libc::kernel_open(link_path, abi::OPEN_NO_FOLLOW | O_CREAT | O_EXCL | O_WRONLY);
  if (fd < 0) return libc::fail(fd);
  long written = libc::syscall3(abi::SYS_WRITE, fd, word(target), static_cast<long>(length));
  libc::syscall1(abi::SYS_CLOSE, fd);
  if (written >= 0 && static_cast<size_t>(written) == length) return 0;
  libc::syscall3(abi::SYS_UNLINK, word(link_path), static_cast<long>(libc::text_length(link_path)),
                 0);
  return written < 0 ? libc::fail(written) : libc::fail_with(EIO);
}

ssize_t readlink(const char* __restrict path, char* __restrict buf, size_t size) {
  long fd = libc::kernel_open(path, abi::OPEN_NO_FOLLOW);
  if (fd < 0) return libc::fail(fd);
  struct stat st;
  long r = libc::read_status(static_cast<int>(fd), &st);
  if (r < 0 || !S_ISLNK(st.st_mode)) {
    libc::syscall1(abi::SYS_CLOSE, fd);
    return r < 0 ? libc::fail(r) : libc::fail_with(EINVAL);
  }
  size_t done = 0;
  while (done < size) {
    long n = libc::syscall3(abi::SYS_READ, fd, word(buf + done), static_cast<long>(size - done));
    if (n < 0) {
      libc::syscall1(abi::SYS_CLOSE, fd);
      return libc::fail(n);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  libc::syscall1(abi::SYS_CLOSE, fd);
  return static_cast<ssize_t>(done);
}

}  // extern "C"
