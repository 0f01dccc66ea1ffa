// Setting access and modification times: through a descriptor opened for status only.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"

namespace abi = libc::abi;

namespace {

// A null times is handed on as it is, so callers need no separate path for the current time.
int set_times(const char* path, long extra_flags, const struct timespec* times) {
  long fd = libc::kernel_open(path, abi::OPEN_FOR_STAT | extra_flags);
  if (fd < 0) return libc::fail(fd);
  long r = libc::syscall3(abi::SYS_FUTIMENS, fd, libc::word(times), 0);
  libc::syscall1(abi::SYS_CLOSE, fd);
  // Converted only after the close, so the answer reflects setting the times and not closing the
  // descriptor.
  return static_cast<int>(libc::result(r));
}

// Microsecond times as the kernel's nanosecond pairs; NULL stays "now".
int set_times_from_timeval(const char* path, const struct timeval tv[2], int flags) {
  // Must come before the array is built, since that reads tv[0] and tv[1].
  if (tv == nullptr) return utimensat(AT_FDCWD, path, nullptr, flags);
  // Access time is first, modification time second; 250000 microseconds become 250000000
  // nanoseconds.
  struct timespec times[2] = {{tv[0].tv_sec, tv[0].tv_usec * 1000},
                              {tv[1].tv_sec, tv[1].tv_usec * 1000}};
  return utimensat(AT_FDCWD, path, times, flags);
}

}  // namespace

extern "C" {

int futimens(int fd, const struct timespec times[2]) {
  return static_cast<int>(
      libc::result(libc::syscall3(abi::SYS_FUTIMENS, fd, libc::word(times), 0)));
}

int utimensat(int dir_fd, const char* path, const struct timespec times[2], int flags) {
  // An absolute path does not depend on dir_fd, so any value is accepted with one. A relative path
  // works only from the current directory.
  if (dir_fd != AT_FDCWD && path[0] != '/') return libc::fail_with(ENOSYS);
  long extra = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? abi::OPEN_NO_FOLLOW : 0;
  return set_times(path, extra, times);
}

int utimes(const char* path, const struct timeval times[2]) {
  return set_times_from_timeval(path, times, 0);
}

int lutimes(const char* path, const struct timeval times[2]) {
  return set_times_from_timeval(path, times, AT_SYMLINK_NOFOLLOW);
}

int utime(const char* path, const struct utimbuf* times) {
  if (times == nullptr) return set_times(path, 0, nullptr);
  // utimbuf holds whole seconds, so both nanosecond parts are 0.
  struct timespec pair[2] = {{times->actime, 0}, {times->modtime, 0}};
  return set_times(path, 0, pair);
}

}  // extern "C"
