// Calls that name a file by its path.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

using libc::word;
namespace abi = libc::abi;

namespace {

constexpr size_t kCwdSize = 4096;

long length_of(const char* path) {
  return static_cast<long>(libc::text_length(path));
}

// The path goes to the kernel as pointer and length, and the unused third argument is 0.
int path_call(long number, const char* path) {
  return static_cast<int>(libc::result(libc::syscall3(number, word(path), length_of(path), 0)));
}

// The owner is changed through the chmod call, so the current mode is read first and sent back
// unchanged. An owner of -1 means "leave it" and succeeds without looking at the path.
int change_owner(const char* path, uid_t owner) {
  if (owner == static_cast<uid_t>(-1)) return 0;
  struct stat st;
  if (stat(path, &st) < 0) return -1;
  // The owner travels plus one, because 0 in that place means no change of owner, as chmod passes
  // it: uid 0 goes as 1, uid 1000 as 1001. Widening to long comes before the addition.
  return static_cast<int>(libc::result(libc::syscall4(abi::SYS_CHMOD, word(path), length_of(path),
                                                      st.st_mode & 07777, long{owner} + 1)));
}

}  // namespace

extern "C" {

int chmod(const char* path, mode_t mode) {
  return static_cast<int>(
      libc::result(libc::syscall4(abi::SYS_CHMOD, word(path), length_of(path), mode & 0777, 0)));
}

// Both follow links: the kernel changes the owner of what the path finally names.
int chown(const char* path, uid_t owner, gid_t group) {
  (void)group;
  return change_owner(path, owner);
}

int lchown(const char* path, uid_t owner, gid_t group) {
  (void)group;
  return change_owner(path, owner);
}

int mkdir(const char* path, mode_t mode) {
  long given = static_cast<long>(abi::MKDIR_MODE_GIVEN | (mode & 07777));
  return static_cast<int>(
      libc::result(libc::syscall3(abi::SYS_MKDIR, word(path), length_of(path), given)));
}

int unlink(const char* path) {
  return path_call(abi::SYS_UNLINK, path);
}

// The kernel's one removal call takes files too: rmdir must never delete a file's data.
int rmdir(const char* path) {
  struct stat st;
  // lstat, not stat, so a link to a directory is refused too. If lstat itself fails, the removal
  // call below is left to report the error.
  if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) return libc::fail_with(ENOTDIR);
  return path_call(abi::SYS_UNLINK, path);
}

// Files and directories go through the same kernel call, so no type check is needed here.
int remove(const char* path) {
  return path_call(abi::SYS_UNLINK, path);
}

int rename(const char* old_path, const char* new_path) {
  return static_cast<int>(libc::result(libc::syscall4(
      abi::SYS_RENAME, word(old_path), length_of(old_path), word(new_path), length_of(new_path))));
}

int chdir(const char* path) {
  return path_call(abi::SYS_CHDIR, path);
}

// With a null buf the result is allocated with malloc and belongs to the caller, who must free it.
char* getcwd(char* buf, size_t size) {
  // One byte beyond the kernel's limit, so a full-length answer still has its NUL.
  char text[kCwdSize + 1];
  long n = libc::syscall3(abi::SYS_GETCWD, word(text), kCwdSize, 0);
  if (n < 0) return static_cast<char*>(libc::fail_null(n));
  // Keeps the NUL written next inside text, whatever count came back.
  if (static_cast<size_t>(n) > kCwdSize) n = kCwdSize;
  text[n] = '\0';
  // "file:/home" is returned as "/home"; a path in another scheme, such as "initfs:bin", keeps its
  // prefix.
  const char* path = libc::starts_with(text, "file:") ? text + 5 : text;
  size_t length = libc::text_length(path);
  if (buf != nullptr) {
    if (size < length + 1) return static_cast<char*>(libc::fail_null_with(ERANGE));
    libc::copy_bytes(buf, path, length + 1);
    return buf;
  }
  // Size 0 asks for an exact fit: "/home" gets 6 bytes. Any other size is allocated as given, and
  // fails with ERANGE below if too small.
  size_t capacity = size == 0 ? length + 1 : size;
  auto* copy = static_cast<char*>(malloc(capacity));
  if (copy == nullptr) return nullptr;
  if (capacity < length + 1) {
    free(copy);
    return static_cast<char*>(libc::fail_null_with(ERANGE));
  }
  libc::copy_bytes(copy, path, length + 1);
  return copy;
}

}  // extern "C"
