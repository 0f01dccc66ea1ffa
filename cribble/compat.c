/* kill and the monotonic clock for a C library that does not have them yet: the
 * kernel's calls made directly. Built only when libc lacks them. */
#include <errno.h>
#include <signal.h>
#include <time.h>



static long call2(long n, long a, long b) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b) : "rcx", "r11", "memory");
  return r;
}

int kill(int pid, int sig) {
  long r = call2(16, pid, sig);
  if (r < 0) {
    errno = (int)-r;
    return -1;
  }
  return 0;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  (void)id;
  long ms = call2(15, 0, 0);
  ts->tv_sec = ms / 1000;
  ts->tv_nsec = (ms % 1000) * 1000000;
  return 0;
}
