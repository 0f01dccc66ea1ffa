// Pipes to and from a command run by the shell.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stdio/file.hpp"

namespace {

[[noreturn]] void run_shell(const char* command, int child_end, int target, const int ends[2]) {
  // The pipes of earlier popen streams stay with the parent: a writer's pipe held here
  // would keep its command from ever seeing the end of its input.
  for (FILE* f = libc::stdio::open_list; f != nullptr; f = f->next) {
    if (f->pid > 0 && f->fd >= 0) close(f->fd);
  }
  dup2(child_end, target);
  // A pipe end that already was the target descriptor is the connection itself.
  for (int i = 0; i < 2; ++i) {
    if (ends[i] != target) close(ends[i]);
  }
  execl("initfs:bin/dash", "sh", "-c", command, static_cast<char*>(nullptr));
  execl("initfs:bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

extern "C" {

FILE* popen(const char* command, const char* mode) {
  libc::stdio::Mode parsed;
  if (!libc::stdio::parse_mode(mode, &parsed)) return nullptr;
  bool reading = mode[0] == 'r';
  int ends[2];
  if (pipe(ends) < 0) return nullptr;
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(ends[0]);
    close(ends[1]);
    errno = error;
    return nullptr;
  }
  int child_end = reading ? ends[1] : ends[0];
  int kept_end = reading ? ends[0] : ends[1];
  if (child == 0) run_shell(command, child_end, reading ? 1 : 0, ends);
  close(child_end);
  FILE* f = fdopen(kept_end, reading ? "r" : "w");
  if (f == nullptr) {
    // Without a stream nobody could wait for the child: end the pipe and reap it here.
    int error = errno;
    close(kept_end);
    waitpid(child, nullptr, 0);
    errno = error;
    return nullptr;
  }
  f->pid = child;
  return f;
}

int pclose(FILE* f) {
  pid_t child = f->pid;
  fclose(f);
  // pid 0 would wait for any child at all; a stream that popen did not make has none.
  if (child <= 0) {
    errno = ECHILD;
    return -1;
  }
  int status;
  if (waitpid(child, &status, 0) < 0) return -1;
  return status;
}

}  // extern "C"
