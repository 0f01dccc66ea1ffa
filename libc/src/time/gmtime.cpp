// Breakdown of calendar time. There are no time zones: local time is UTC.
#include <errno.h>
#include <time.h>

#include "time/calendar.hpp"

namespace {

struct tm shared_tm;

struct tm* break_down(const time_t* t, struct tm* out) {
  if (!libc::calendar::break_down(*t, out)) {
    errno = EOVERFLOW;
    return nullptr;
  }
  return out;
}

}  // namespace

extern "C" {

struct tm* gmtime_r(const time_t* __restrict t, struct tm* __restrict out) {
  return break_down(t, out);
}

struct tm* gmtime(const time_t* t) {
  return break_down(t, &shared_tm);
}

struct tm* localtime_r(const time_t* __restrict t, struct tm* __restrict out) {
  return break_down(t, out);
}

struct tm* localtime(const time_t* t) {
  return break_down(t, &shared_tm);
}

}  // extern "C"
