// Plain descriptor operations, one kernel call each, and their emulated relatives.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"

using libc::word;
using libc::abi::SYS_CLOSE;
using libc::abi::SYS_DUP2;
using libc::abi::SYS_FSTAT;
using libc::abi::SYS_LSEEK;
using libc::abi::SYS_PIPE;
using libc::abi::SYS_POLL;
using libc::abi::SYS_READ;
using libc::abi::SYS_WRITE;

namespace {

enum class Transfer { read, write };

// Moves to offset, transfers, and moves back, leaving errno as the transfer left it.
ssize_t transfer_at(Transfer kind, int fd, void* buf, size_t count, off_t offset) {
  long saved = libc::syscall3(SYS_LSEEK, fd, 0, SEEK_CUR);
  if (saved < 0) return libc::fail(saved);
  long moved = libc::syscall3(SYS_LSEEK, fd, offset, SEEK_SET);
  if (moved < 0) return libc::fail(moved);
  long number = kind == Transfer::read ? SYS_READ : SYS_WRITE;
  ssize_t done = libc::result(libc::syscall3(number, fd, word(buf), static_cast<long>(count)));
  int error = errno;
  libc::syscall3(SYS_LSEEK, fd, saved, SEEK_SET);
  errno = error;
  return done;
}

}  // namespace

extern "C" {

int close(int fd) {
  return static_cast<int>(libc::result(libc::syscall1(SYS_CLOSE, fd)));
}

ssize_t read(int fd, void* buf, size_t count) {
  return libc::result(libc::syscall3(SYS_READ, fd, word(buf), static_cast<long>(count)));
}

ssize_t write(int fd, const void* buf, size_t count) {
  return libc::result(libc::syscall3(SYS_WRITE, fd, word(buf), static_cast<long>(count)));
}

off_t lseek(int fd, off_t offset, int whence) {
  return libc::result(libc::syscall3(SYS_LSEEK, fd, offset, whence));
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return transfer_at(Transfer::read, fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  return transfer_at(Transfer::write, fd, const_cast<void*>(buf), count, offset);
}

int dup(int fd) {
  return static_cast<int>(libc::result(libc::duplicate_to_lowest(fd, 0)));
}

int dup2(int old_fd, int new_fd) {
  return static_cast<int>(libc::result(libc::syscall2(SYS_DUP2, old_fd, new_fd)));
}

int pipe(int fds[2]) {
  unsigned long ends[2];
  long r = libc::syscall1(SYS_PIPE, word(ends));
  if (r < 0) return libc::fail(r);
  fds[0] = static_cast<int>(ends[0]);
  fds[1] = static_cast<int>(ends[1]);
  return 0;
}

int fcntl(int fd, int cmd, ...) {
  // The argument is an int or a pointer, depending on cmd: fetched as a full word, and
  // only its low 32 bits used where it is an int.
  va_list args;
  va_start(args, cmd);
  long word_arg = va_arg(args, long);
  va_end(args);
  int arg = static_cast<int>(word_arg);
  libc::abi::StatRecord record;
  long probe = libc::syscall3(SYS_FSTAT, fd, word(&record), 0);
  if (probe == -static_cast<long>(libc::abi::ERR_BADF)) return libc::fail_with(EBADF);
  switch (cmd) {
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
      // Numbers above 63 are never chosen, so a larger floor finds none.
      if (arg > libc::kMaxChosenDescriptor) return libc::fail_with(EMFILE);
      return static_cast<int>(libc::result(libc::duplicate_to_lowest(fd, arg < 0 ? 0 : arg)));
    case F_GETFD:
    case F_SETFD:
    case F_SETFL:
      return 0;  // no close-on-exec state or status flags exist
    case F_GETFL:
      return O_RDWR;
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
      // Advisory record locks, kept by the kernel.
      return static_cast<int>(libc::result(libc::syscall3(libc::abi::SYS_LOCK, fd, cmd, word_arg)));
    default:
      return libc::fail_with(EINVAL);
  }
}

int isatty(int fd) {
  struct stat st;
  if (libc::read_status(fd, &st) >= 0 && S_ISCHR(st.st_mode)) return 1;
  errno = ENOTTY;
  return 0;
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  return static_cast<int>(
      libc::result(libc::syscall3(SYS_POLL, word(fds), static_cast<long>(nfds), timeout)));
}

}  // extern "C"
