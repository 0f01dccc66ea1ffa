// Processes: creation, waiting, identity and the immediate exit.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

namespace abi = libc::abi;

namespace {

// The kernel reports an exit code (0 or more) or a negated signal number; a number
// beyond the classic 31 is reported as a segmentation fault.
int wait_status(abi::WaitStatus kernel) {
  if (kernel >= 0) return static_cast<int>((kernel << 8) & 0xFFFF);
  if (kernel >= -31) return static_cast<int>(-kernel);
  return SIGSEGV;
}

pid_t wait_for(pid_t pid, int* status, int options) {
  abi::WaitStatus kernel = 0;
  long r =
      libc::syscall3(abi::SYS_WAITPID, pid < 0 ? 0 : pid, libc::word(&kernel), options & WNOHANG);
  if (r < 0) return libc::fail(r);
  if (r > 0 && status != nullptr) *status = wait_status(kernel);
  return static_cast<pid_t>(r);
}

}  // namespace

extern "C" {

pid_t fork(void) {
  long r = libc::syscall0(abi::SYS_FORK);
  // Another thread may have been filling a number when this one forked.
  if (r == 0) libc::forget_descriptor_claims();
  return static_cast<pid_t>(libc::result(r));
}

pid_t vfork(void) {
  return fork();
}

void _exit(int status) {
  for (;;) libc::syscall1(abi::SYS_EXIT, status);
}

void _Exit(int status) {
  _exit(status);
}

pid_t waitpid(pid_t pid, int* status, int options) {
  return wait_for(pid, status, options);
}

pid_t wait(int* status) {
  return wait_for(0, status, 0);
}

pid_t wait3(int* status, int options, struct rusage* usage) {
  if (usage != nullptr) libc::zero_bytes(usage, sizeof *usage);
  return wait_for(0, status, options);
}

pid_t getpid(void) {
  return static_cast<pid_t>(libc::syscall0(abi::SYS_GETPID));
}

pid_t getppid(void) {
  return static_cast<pid_t>(libc::syscall0(abi::SYS_GETPPID));
}

uid_t getuid(void) {
  return static_cast<uid_t>(libc::syscall0(abi::SYS_GETUID));
}

// One identity per process: user, effective user and groups are all the same id.
uid_t geteuid(void) {
  return getuid();
}

gid_t getgid(void) {
  return getuid();
}

gid_t getegid(void) {
  return getuid();
}

int getgroups(int size, gid_t list[]) {
  if (size == 0) return 1;
  if (size < 0) return libc::fail_with(EINVAL);
  list[0] = getuid();
  return 1;
}

int setuid(uid_t uid) {
  return static_cast<int>(libc::result(libc::syscall1(abi::SYS_SETUID, uid)));
}

}  // extern "C"
