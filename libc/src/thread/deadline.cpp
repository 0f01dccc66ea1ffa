#include <limits.h>

#include "thread/thread.hpp"

namespace libc {

long ms_until(clockid_t clock, const struct timespec* deadline) {
  struct timespec now;
  clock_gettime(clock, &now);
  // Whole seconds beyond this are as good as forever (over 24 days).
  constexpr long kFarSeconds = INT_MAX / 1000;
  long seconds = deadline->tv_sec - now.tv_sec;
  if (seconds > kFarSeconds) return static_cast<long>(kFarSeconds) * 1000;
  if (seconds < -kFarSeconds) return -1;
  long ns = seconds * 1000000000L + (deadline->tv_nsec - now.tv_nsec);
  if (ns <= 0) return 0;
  return (ns + 999999) / 1000000;
}

}  // namespace libc
