// File status: the kernel's record converted to struct stat, for descriptors and paths.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

namespace libc {
namespace {

void convert(const abi::StatRecord& record, struct stat* st) {
  // Clearing first leaves every field not assigned below at zero instead of the caller's old
  // contents.
  zero_bytes(st, sizeof *st);
  st->st_ino = record.ino;
  st->st_mode = record.mode;
  st->st_nlink = 1;
  // One identity per process serves as user and group alike.
  st->st_uid = record.uid;
  st->st_gid = record.uid;
  st->st_size = static_cast<off_t>(record.size);
  st->st_blksize = 4096;
  // Rounds up to 512-byte units: sizes 1 and 512 give 1 block, 513 gives 2, and 0 gives 0.
  st->st_blocks = static_cast<blkcnt_t>((record.size + 511) / 512);
  st->st_atim = {static_cast<time_t>(record.atime), static_cast<long>(record.atime_nsec)};
  st->st_mtim = {static_cast<time_t>(record.mtime), static_cast<long>(record.mtime_nsec)};
  st->st_ctim = {static_cast<time_t>(record.ctime), static_cast<long>(record.ctime_nsec)};
}

}  // namespace

// Returns the raw kernel result and leaves errno to the callers, which pass it through
// libc::result. On failure *st is not written.
long read_status(int fd, struct stat* st) {
  abi::StatRecord record;
  long r = syscall3(abi::SYS_FSTAT, fd, word(&record), 0);
  if (r >= 0) convert(record, st);
  return r;
}

long read_path_status(const char* path, long extra_flags, struct stat* st) {
  long fd = kernel_open(path, abi::OPEN_FOR_STAT | extra_flags);
  if (fd < 0) return fd;
  long r = read_status(static_cast<int>(fd), st);
  // The descriptor is closed whether or not the status was read, and r keeps the reading's result
  // for the caller.
  syscall1(abi::SYS_CLOSE, fd);
  return r;
}

}  // namespace libc

extern "C" {

int fstat(int fd, struct stat* st) {
  return static_cast<int>(libc::result(libc::read_status(fd, st)));
}

int stat(const char* __restrict path, struct stat* __restrict st) {
  return static_cast<int>(libc::result(libc::read_path_status(path, 0, st)));
}

int lstat(const char* __restrict path, struct stat* __restrict st) {
  return static_cast<int>(
      libc::result(libc::read_path_status(path, libc::abi::OPEN_NO_FOLLOW, st)));
}

int access(const char* path, int mode) {
  struct stat st;
  // Uses stat, not lstat, so a link is judged by its target. This check comes first because even
  // user 0 gets -1 when the status cannot be read.
  if (stat(path, &st) < 0) return -1;
  if (mode == F_OK) return 0;
  uid_t caller = getuid();
  if (caller == 0) return 0;
  // Group bits are never consulted: the owner's bits, or the bits for others.
  unsigned granted = st.st_uid == caller ? (st.st_mode >> 6) & 7 : st.st_mode & 7;
  // Any requested bit that is not granted refuses the whole request: with mode 0640 the owner is
  // granted 6, so R_OK | W_OK passes, while adding X_OK leaves bit 1 and gives EACCES.
  if ((static_cast<unsigned>(mode) & (R_OK | W_OK | X_OK) & ~granted) != 0) {
    return libc::fail_with(EACCES);
  }
  return 0;
}

}  // extern "C"
