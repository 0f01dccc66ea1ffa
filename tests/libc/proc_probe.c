/* A program for other tests to start:
 *   proc_probe exit N       exits with status N
 *   proc_probe args A...    prints each argument as "[A]" on a line; exits with argc
 *   proc_probe env          prints the environment, one entry a line
 *   proc_probe ppid         prints its parent's process id
 *   proc_probe signal N     sends itself signal N
 *   proc_probe segv         writes through a null pointer
 *   proc_probe abort        calls abort
 *   proc_probe sleep        sleeps until something ends it */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

static int number(const char* text) {
  int value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

static void send_signal(int sig) {
  long pid = getpid();
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(16L), "D"(pid), "S"((long)sig)
                   : "rcx", "r11", "memory");
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "exit") == 0 && argc > 2) return number(argv[2]);
  if (strcmp(mode, "args") == 0) {
    for (int i = 2; i < argc; ++i) {
      ctest_print("[");
      ctest_print(argv[i]);
      ctest_print("]\n");
    }
    return argc;
  }
  if (strcmp(mode, "env") == 0) {
    for (char** entry = environ; *entry != 0; ++entry) {
      ctest_print(*entry);
      ctest_print("\n");
    }
    return 0;
  }
  if (strcmp(mode, "ppid") == 0) {
    ctest_print_int(getppid());
    ctest_print("\n");
    return 0;
  }
  if (strcmp(mode, "signal") == 0 && argc > 2) send_signal(number(argv[2]));
  if (strcmp(mode, "segv") == 0) *(volatile int*)0 = 1;
  if (strcmp(mode, "abort") == 0) abort();
  if (strcmp(mode, "sleep") == 0) {
    for (;;) sleep(100);
  }
  return 100;
}
