#include "doorbell.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trap {

namespace {

// The child: only calls that are safe after a fork of a threaded process.
[[noreturn]] void ring_loop() {
  // Holding the parent's descriptors would keep its sockets and pipes open.
  syscall(SYS_close_range, 0u, ~0u, 0u);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Terminal signals belong to the host kernel.
  setpgid(0, 0);
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
  raise(SIGSTOP);
  for (;;) pause();
}

}  // namespace

Doorbell::~Doorbell() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, __WALL);
}

bool Doorbell::open(std::string& error) {
  pid_t child = fork();
  if (child < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (child == 0) ring_loop();
  int status = 0;
  // The child ends with its tracer, and is let go from its first stop.
  long options = PTRACE_O_EXITKILL;
  if (waitpid(child, &status, __WALL) != child || !WIFSTOPPED(status) ||
      ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0 ||
      ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0) {
    error = "cannot trace the doorbell";
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, __WALL);
    return false;
  }
  pid_ = child;
  return true;
}

// Asynchronous mode first: a TAP device takes its caller as the owner when it is
// switched on.
bool Doorbell::watch(int fd) const {
  int flags = fcntl(fd, F_GETFL);
  return pid_ >= 0 && flags >= 0 && fcntl(fd, F_SETFL, flags | O_ASYNC) == 0 &&
         fcntl(fd, F_SETOWN, pid_) == 0;
}

// The signal that stopped it is dropped: it has done its work by stopping.
bool Doorbell::rearm() const {
  return pid_ >= 0 && ptrace(PTRACE_CONT, pid_, nullptr, nullptr) == 0;
}

}  // namespace trap
