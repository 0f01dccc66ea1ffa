// Memory mappings. Anonymous memory comes from the kernel; a file mapping is a private
// copy of the file's bytes, read once and never written back. Protections change
// through the kernel.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include "internal/syscall.hpp"

namespace abi = libc::abi;

namespace {

void* mapping_failure(int error) {
  errno = error;
  return MAP_FAILED;
}

void* copy_of_file(size_t length, int fd, off_t offset) {
  long memory = libc::syscall1(abi::SYS_MAP_ANON, static_cast<long>(length));
  if (memory < 0) return mapping_failure(static_cast<int>(-memory));
  long saved = libc::syscall3(abi::SYS_LSEEK, fd, 0, SEEK_CUR);
  long moved = saved < 0 ? saved : libc::syscall3(abi::SYS_LSEEK, fd, offset, SEEK_SET);
  if (moved < 0) {
    libc::syscall2(abi::SYS_MUNMAP, memory, static_cast<long>(length));
    return mapping_failure(static_cast<int>(-moved));
  }
  auto* bytes = reinterpret_cast<unsigned char*>(memory);
  size_t done = 0;
  while (done < length) {
    long n = libc::syscall3(abi::SYS_READ, fd, libc::word(bytes + done),
                            static_cast<long>(length - done));
    if (n <= 0) break;  // the rest of the mapping stays zero
    done += static_cast<size_t>(n);
  }
  libc::syscall3(abi::SYS_LSEEK, fd, saved, SEEK_SET);
  return bytes;
}

}  // namespace

extern "C" {

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  (void)addr;
  if ((flags & MAP_FIXED) != 0) return mapping_failure(ENOSYS);
  if ((flags & MAP_ANONYMOUS) != 0) {
    long memory = libc::syscall1(abi::SYS_MAP_ANON, static_cast<long>(length));
    if (memory < 0) return mapping_failure(static_cast<int>(-memory));
    return reinterpret_cast<void*>(memory);
  }
  // Writes through a shared mapping would have to reach the file: not possible here.
  if ((flags & MAP_SHARED) != 0 && (prot & PROT_WRITE) != 0) return mapping_failure(ENOSYS);
  if (fd < 0) return mapping_failure(EBADF);
  if (offset % 4096 != 0) return mapping_failure(EINVAL);
  return copy_of_file(length, fd, offset);
}

int mprotect(void* addr, size_t length, int prot) {
  return static_cast<int>(libc::result(
      libc::syscall3(abi::SYS_MPROTECT, libc::word(addr), static_cast<long>(length), prot)));
}

int munmap(void* addr, size_t length) {
  return static_cast<int>(
      libc::result(libc::syscall2(abi::SYS_MUNMAP, libc::word(addr), static_cast<long>(length))));
}

}  // extern "C"
