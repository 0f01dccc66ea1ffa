// open, creat and umask, with the names under /dev/ that the kernel does not know itself.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/stat.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

namespace libc {

long kernel_open(const char* path, long flags) {
  return syscall3(abi::SYS_OPEN, word(path), static_cast<long>(text_length(path)), flags);
}

long kernel_create(const char* path, long flags, mode_t mode) {
  return syscall4(abi::SYS_OPEN, word(path), static_cast<long>(text_length(path)),
                  flags | static_cast<long>(abi::OPEN_MODE_GIVEN), mode & 07777);
}

namespace {

// Numbers from 0 to 63 that a thread has chosen and not yet filled. A thread claims a
// number before it asks whether it is free and gives it up once dup2 has filled it, so
// two threads never fill the same free number (the second dup2 would silently close
// the first thread's new descriptor); no thread waits for another.
unsigned long claimed_numbers = 0;

bool claim(int fd) {
  unsigned long bit = 1UL << fd;
  return (__atomic_fetch_or(&claimed_numbers, bit, __ATOMIC_ACQ_REL) & bit) == 0;
}

void give_up(int fd) {
  __atomic_fetch_and(&claimed_numbers, ~(1UL << fd), __ATOMIC_RELEASE);
}

}  // namespace

long duplicate_to_lowest(int fd, int from) {
  if (from < 0) from = 0;
  abi::StatRecord record;
  for (int target = from; target <= kMaxChosenDescriptor; ++target) {
    if (!claim(target)) continue;
    bool free =
        syscall3(abi::SYS_FSTAT, target, word(&record), 0) == -static_cast<long>(abi::ERR_BADF);
    long r = free ? syscall2(abi::SYS_DUP2, fd, target) : 0;
    give_up(target);
    if (free) return r;
  }
  return -EMFILE;
}

void forget_descriptor_claims() {
  __atomic_store_n(&claimed_numbers, 0, __ATOMIC_RELEASE);
}

namespace {

constexpr int kNotADuplicate = -1;

// "fd/N" with N all decimal digits; the descriptor number, or kNotADuplicate.
int descriptor_name(const char* name) {
  if (!starts_with(name, "fd/") || name[3] < '0' || name[3] > '9') return kNotADuplicate;
  long value = 0;
  for (const char* p = name + 3; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kNotADuplicate;
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) return kNotADuplicate;
  }
  return static_cast<int>(value);
}

// The descriptor that a /dev/ name stands for, or kNotADuplicate.
int standard_stream(const char* name) {
  if (text_equal(name, "stdin")) return 0;
  if (text_equal(name, "stdout")) return 1;
  if (text_equal(name, "stderr")) return 2;
  return descriptor_name(name);
}

// The scheme path of a device the kernel serves under another name, or the path itself.
const char* device_path(const char* name, const char* path) {
  if (text_equal(name, "null")) return "null:";
  if (text_equal(name, "zero")) return "zero:";
  if (text_equal(name, "random") || text_equal(name, "urandom")) return "rand:";
  return path;
}

}  // namespace
}  // namespace libc

extern "C" {

int open(const char* path, int flags, ...) {
  // The mode is there only when the call may create the file.
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (libc::starts_with(path, "/dev/")) {
    const char* name = path + 5;
    int stream = libc::standard_stream(name);
    if (stream != libc::kNotADuplicate) {
      return static_cast<int>(libc::result(libc::duplicate_to_lowest(stream, 0)));
    }
    path = libc::device_path(name, path);
  }
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    long probe = libc::kernel_open(path, libc::abi::OPEN_FOR_STAT);
    if (probe >= 0) {
      libc::syscall1(libc::abi::SYS_CLOSE, probe);
      return libc::fail_with(EEXIST);
    }
  }
  // O_EXCL goes on to the kernel, which creates atomically; the probe above only gives
  // the common case its error without touching the file.
  // The kernel takes the process's creation mask from the mode.
  long kernel_flags = flags & ~(O_NOCTTY | O_CLOEXEC);
  long fd = (flags & O_CREAT) != 0 ? libc::kernel_create(path, kernel_flags, mode)
                                   : libc::kernel_open(path, kernel_flags);
  return static_cast<int>(libc::result(fd));
}

int creat(const char* path, mode_t mode) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

mode_t umask(mode_t mask) {
  return static_cast<mode_t>(libc::syscall1(libc::abi::SYS_UMASK, mask & 0777));
}

}  // extern "C"
