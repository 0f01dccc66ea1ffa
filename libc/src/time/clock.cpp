// Clocks: the calendar time from the kernel's wall-clock text, elapsed time from its
// millisecond clock, and sleeping.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "internal/syscall.hpp"
#include "time/calendar.hpp"

namespace abi = libc::abi;

namespace {

constexpr long kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000;
constexpr long kNsPerSecond = 1000000000;

long clock_ms() {
  return libc::syscall0(abi::SYS_CLOCK_MS);
}

// The kernel's wall clock as "Y-M-D h:m:s" in UTC; -1 when unreadable.
time_t wall_clock_seconds() {
  int fd = open("sys:time", O_RDONLY);
  if (fd < 0) return -1;
  char text[64] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  int year, month, day, hour, minute, second;
  if (sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    return -1;
  if (month < 1 || month > 12) return -1;
  return libc::calendar::days_from_civil(year, month, day) * libc::calendar::kSecondsPerDay +
         hour * 3600L + minute * 60L + second;
}

bool valid_clock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_MONOTONIC;
}

// A duration in whole milliseconds, rounded up and saturated.
long duration_ms(const struct timespec* t) {
  long ms_of_ns = (t->tv_nsec + kNsPerMs - 1) / kNsPerMs;
  if (t->tv_sec > (LONG_MAX - ms_of_ns) / kMsPerSecond) return LONG_MAX;
  return t->tv_sec * kMsPerSecond + ms_of_ns;
}

}  // namespace

extern "C" {

time_t time(time_t* t) {
  time_t now = wall_clock_seconds();
  if (t != nullptr) *t = now;
  return now;
}

clock_t clock(void) {
  return clock_ms() * 1000;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  if (!valid_clock(id)) return libc::fail_with(EINVAL);
  long ms = clock_ms();
  // The wall clock has whole seconds only: the fraction comes from the monotonic clock.
  ts->tv_sec = id == CLOCK_MONOTONIC ? ms / kMsPerSecond : time(nullptr);
  ts->tv_nsec = ms % kMsPerSecond * kNsPerMs;
  return 0;
}

int clock_getres(clockid_t id, struct timespec* res) {
  if (!valid_clock(id)) return libc::fail_with(EINVAL);
  if (res != nullptr) {
    res->tv_sec = 0;
    res->tv_nsec = kNsPerMs;
  }
  return 0;
}

int gettimeofday(struct timeval* tv, void*) {
  long ms = clock_ms();
  tv->tv_sec = time(nullptr);
  tv->tv_usec = ms % kMsPerSecond * 1000;
  return 0;
}

double difftime(time_t a, time_t b) {
  return static_cast<double>(a) - static_cast<double>(b);
}

int timespec_get(struct timespec* ts, int base) {
  if (base != TIME_UTC || clock_gettime(CLOCK_REALTIME, ts) != 0) return 0;
  return base;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= kNsPerSecond)
    return libc::fail_with(EINVAL);
  long ms = duration_ms(req);
  long start = clock_ms();
  long r = libc::syscall1(abi::SYS_SLEEP_MS, ms);
  if (rem != nullptr) {
    rem->tv_sec = 0;
    rem->tv_nsec = 0;
  }
  if (r >= 0) return 0;
  // Cut short: what is left, so that the caller can sleep on.
  if (r == -EINTR && rem != nullptr) {
    long elapsed = clock_ms() - start;
    long left = ms > elapsed ? ms - elapsed : 0;
    rem->tv_sec = left / kMsPerSecond;
    rem->tv_nsec = left % kMsPerSecond * kNsPerMs;
  }
  return libc::fail(r);
}

}  // extern "C"
