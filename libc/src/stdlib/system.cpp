/*
 * Runs a command through a shell in a forked child, which exits with 127 when neither shell can be
 * started.
 */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int system(const char* command) {
  if (command == nullptr) return 1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execl("initfs:bin/dash", "sh", "-c", command, static_cast<char*>(nullptr));
    execl("initfs:bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  if (waitpid(child, &status, 0) < 0) return -1;
  return status;
}
