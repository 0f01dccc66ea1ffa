/* The clocks under the host kernel: calendar time against the host's (given as the
 * first argument, in seconds), the monotonic clock, resolutions, sleeping and its
 * argument checks. */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "ctest.h"

/* One pass through main compares the clocks with the host's time, with each other and with the
   length of real sleeps. Intervals are turned into milliseconds by ms_of, which drops any
   fraction, so the bounds are lower limits with generous upper ones for a busy host. */
static long ms_of(const struct timespec* t) {
  return t->tv_sec * 1000 + t->tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  long host_now = argc > 1 ? atol(argv[1]) : 0;

  ctest_case("calendar time");
  time_t stored = 0;
  time_t now = time(&stored);
  CHECK_INT(stored, now);
  /* Five seconds cover the start-up between the driver reading its clock and this call; without an
     argument host_now is 0 and the check fails. */
  CHECK(labs(now - host_now) <= 5);
  struct timespec real;
  CHECK_INT(clock_gettime(CLOCK_REALTIME, &real), 0);
  CHECK(labs(real.tv_sec - now) <= 1);
  CHECK(real.tv_nsec >= 0 && real.tv_nsec < 1000000000);
  struct timeval tv;
  CHECK_INT(gettimeofday(&tv, 0), 0);
  CHECK(labs(tv.tv_sec - now) <= 1);
  CHECK(tv.tv_usec >= 0 && tv.tv_usec < 1000000);
  struct timespec utc;
  CHECK_INT(timespec_get(&utc, TIME_UTC), TIME_UTC);
  CHECK(labs(utc.tv_sec - now) <= 1);
  CHECK_INT(timespec_get(&utc, 2), 0);
  CHECK(difftime(10, 4) == 6.0);
  CHECK(difftime(0, 0x7fffffffffffffffL) < -9.2e18);

  ctest_case("clock ids and resolution");
  struct timespec res = {5, 5};
  CHECK_INT(clock_getres(CLOCK_MONOTONIC, &res), 0);
  CHECK_INT(res.tv_sec, 0);
  CHECK_INT(res.tv_nsec, 1000000);
  CHECK_INT(clock_getres(CLOCK_REALTIME, 0), 0);
  CHECK_FAIL(clock_getres(2, &res), -1, EINVAL);
  CHECK_FAIL(clock_gettime(7, &res), -1, EINVAL);

  ctest_case("monotonic clock and sleeping");
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  clock_t c0 = clock();
  /* The 9s in rem make sure that the zeros checked below were written by nanosleep. */
  struct timespec req = {0, 150000000}, rem = {9, 9};
  CHECK_INT(nanosleep(&req, &rem), 0);
  CHECK_INT(rem.tv_sec, 0);
  CHECK_INT(rem.tv_nsec, 0);
  clock_gettime(CLOCK_MONOTONIC, &b);
  long slept = ms_of(&b) - ms_of(&a);
  CHECK(slept >= 150 && slept < 2000);
  /* Ticks are divided down to milliseconds. clock() has to advance during the sleep, where a count
     of processor time would stay near 0. */
  long clocked = (long)(clock() - c0) / (CLOCKS_PER_SEC / 1000);
  CHECK(clocked >= 150 && clocked < 2000);
  /* A partial millisecond is slept in full. */
  req.tv_nsec = 1;
  clock_gettime(CLOCK_MONOTONIC, &a);
  CHECK_INT(nanosleep(&req, 0), 0);
  clock_gettime(CLOCK_MONOTONIC, &b);
  CHECK(ms_of(&b) - ms_of(&a) >= 1);
  CHECK_INT(sleep(0), 0);

  ctest_case("sleep arguments");
  /* One above the largest valid nanosecond count, 999999999. */
  struct timespec bad = {0, 1000000000};
  CHECK_FAIL(nanosleep(&bad, 0), -1, EINVAL);
  bad.tv_nsec = -1;
  CHECK_FAIL(nanosleep(&bad, 0), -1, EINVAL);
  bad.tv_sec = -1;
  bad.tv_nsec = 0;
  CHECK_FAIL(nanosleep(&bad, 0), -1, EINVAL);
  return ctest_finish();
}
